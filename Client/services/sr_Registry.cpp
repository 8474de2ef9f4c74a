/*
 * Keeps the program's service registry: a static table of service factories keyed by normalised
 * class name, the eleven built-in type entries in m_types that the add dialog lists, and the live
 * services in m_list that the grid shows one row each. LoadService runs once per registry. It
 * builds the types, creates a service for each Service_<id> section up to the ServiceID counter,
 * makes sure a history database exists, links clients to their sources from the numbered keys,
 * applies the saved order and starts sources before their consumers. AddService and TSAutoMake
 * draw a fresh ID, create the service and write its section. DeleteService and FreeAll take a
 * service out of every client list and out of m_list before deleting it. NetClient and QBase point
 * at the first service of those two classes and are cleared when that service leaves.
 */
#include "sr_Registry.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_Service.h"
#include "ws_FileUtils.h"
#include "ws_Utils.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <climits>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace kx {
namespace {

// Settings names. "Main" holds the ServiceID counter and the FirstRun and TSCheck flags, SlSort
// holds the user's row order, and each service has its own Service_<id> section.
const QString kMain = QStringLiteral("Main");
const QString kServiceIdKey = QStringLiteral("ServiceID");
const QString kSlSort = QStringLiteral("SlSort");
const QString kSectionPrefix = QStringLiteral("Service_");
// Paragraphs of a description are joined with a blank line so TranslatedDescription can split them
// again and translate each one on its own.
const QString kParagraphGap = QStringLiteral("\r\n\r\n");

// Classes the registry itself names.
const QString kNetClientClass = QStringLiteral("TSRNETCLIENTFX");
// Compared against NormaliseClassName results, so these names are uppercase and start with T:
// "TsrQBase" normalises to kQBaseClass.
const QString kQBaseClass = QStringLiteral("TSRQBASE");
const QString kTSClass = QStringLiteral("TSRTS");
const QString kPortalClientClass = QStringLiteral("TSRPORTALCLIENT");

// Used as both the name and the service type of the history database that LoadService creates on
// its own.
const QString kHistoryDatabase = QStringLiteral("History Database");
const QString kTradeStation = QStringLiteral("TradeStation");

// Kept out of T(QStringLiteral(...)) because of the quotes inside.
const QString kCannotDeleteOption =
    QStringLiteral("Сервис не может быть удален, пока включена опция \"Сервис нельзя удалять\" в "
                   "настройках сервиса на закладке Общие.");

// A function-local static, so the table exists on first use, including registrations made while
// other files' static objects are initialised.
QHash<QString, TServiceFactory>& Factories() {
    static QHash<QString, TServiceFactory> factories;
    return factories;
}

// QHash::value returns a default-constructed factory for an unregistered class, which tests false
// in IsServiceClassAvailable and CreateService.
TServiceFactory FactoryFor(const QString& className) {
    return Factories().value(TKxServices::NormaliseClassName(className));
}

// Throws instead of returning null, so callers' try/catch blocks log that the settings file is not
// open rather than dereferencing nothing.
TKXIniFile& Ini() {
    TKXIniFile* ini = Kx().Ini.get();
    if (!ini) throw std::runtime_error("the settings file is not open");
    return *ini;
}

// For example, id 7 gives "Service_7".
QString SectionOf(int id) {
    return kSectionPrefix + QString::number(id);
}

// Lets timers and sockets run during long steps, as the window messages did.
void ProcessMessages() {
    // Re-entrant: timers and sockets run here and may change m_list. That is why StopAll, FreeAll
    // and the linkers walk copies or check membership again. Without an application object the
    // call does nothing.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// The values of keys prefix + k (k = 1 .. count) that exist in the section,
// in order of k. Only keys that exist are visited, so a damaged count costs
// nothing.
QList<std::pair<QString, qint64>> NumberedKeys(TKXIniFile& ini, const QString& section,
                                               const QString& prefix, qint64 count) {
    // The map keeps the indexes in ascending order, and emplace keeps only the first key for a
    // given k. So "client3" and "Client3" count once.
    std::map<qint64, QString> byIndex;
    for (const QString& key : ini.ReadSection(section)) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive)) continue;
        bool ok = false;
        const qint64 k = key.mid(prefix.size()).toLongLong(&ok);
        // Indexes outside 1..count are ignored. With count 2, "Client5" is never read.
        if (!ok || k < 1 || k > count) continue;
        // Only the spelling the program writes ("Client7", not "Client07").
        const QString exact = prefix + QString::number(k);
        // "Client07" parses to 7 but does not match "Client7" ignoring case, so it is skipped. The
        // value is then read under the program's own spelling.
        if (key.compare(exact, Qt::CaseInsensitive) != 0) continue;
        byIndex.emplace(k, exact);
    }
    QList<std::pair<QString, qint64>> out;
    for (const auto& [k, key] : byIndex)
        out.append({key, ini.ReadInteger(section, key, 0)});
    return out;
}

// One built-in type as constant UTF-16 literals. MakeServiceListCorp turns them into QStrings each
// time it rebuilds m_types.
struct TTypeDef {
    const char16_t* title;
    const char16_t* serviceClass;
    const char16_t* formClass;
    std::initializer_list<const char16_t*> paragraphs;
};

// The eleven types in the order the add dialog lists them. The first
// description starts with a Latin "C", as it always has.
const TTypeDef kTypes[] = {
    {u"Galvorin Internet Server",
     u"TsrNetClientFX",
     u"TfrmNetClientFX",
     {u"Cервис позволяет получать через интернет с сервера компании Galvorin котировки основных "
      u"валют и кроссов, новости, прогнозы и аналитические статьи на русском языке.",
      u"Данные, пропущенные когда программа была отключена от сервера, докачиваются "
      u"автоматически."}},
    {u"Galvorin History Server",
     u"TsrHistoryServer",
     u"TfrmHistoryServer",
     {u"Сервис позволяет докачивать историю в форматах GlobalServer, MetaStock Ascii с сервера "
      u"компании Galvorin. Также сервис позволяет организовывать архивы истории, которые могут "
      u"быть использованы другими пользователями Kestrelix."}},
    {u"Portal Server",
     u"TsrPortalServer",
     u"TfrmPortalServer",
     {u"Сервис позволяет автоматически подключать для приема котировок и новостей такие "
      u"программы технического анализа как Signal, ProSuite, MetaStock и другие. Он "
      u"автоматически устанавливает сервис Portal Client, который и занимается обслуживанием "
      u"программ технического анализа."}},
    {u"Portal Client",
     u"TsrPortalClient",
     u"TfrmPortalClient",
     {u"Сервис занимается обслуживанием программ технического анализа. Он автоматически "
      u"устанавливается сервисом Portal Server и его лучше не устанавливать вручную. Для работы "
      u"сервисов этого типа у Вас должен быть установлен и запущен сервис Portal Server.",
      u"Данные, пропущенные когда программа была отключена от сервера, докачиваются "
      u"автоматически."}},
    {u"Portal Redirector",
     u"TSrRedirectorMS",
     u"TfrmRedirectorMS",
     {u"Перенаправление MetaStock для получения данных с другого компьютера."}},
    {u"TradeStation", u"TsrTS", u"TfrmTS", {u"Источник данных для TradeStation 9.x."}},
    {u"DDE Server",
     u"TSrDDEServer",
     u"TfrmDDEServer",
     {u"Сервис позволяет передавать данные в Microsoft Excel или любую другую программу, "
      u"поддерживающую DDE."}},
    {u"ODBC Export", u"TSrODBC", u"TfrmODBC", {u"Экспорт котировок в базы данных через ODBC."}},
    {u"History Database", u"TSrQBase", u"TfrmQBase", {u"База данных Kestrelix."}},
    {u"ASCII Maker",
     u"TSrQBaseAscii",
     u"TfrmQBaseAscii",
     {u"Экспорт истории в текстовые файлы (ASCII)."}},
    {u"Random", u"TSrRND", u"TfrmRND", {u"Генератор случайных чисел."}},
};

// Each paragraph is translated on its own: "A\r\n\r\nB" becomes T("A"), a blank line, then T("B").
// A text without the gap is translated whole.
QString TranslatedDescription(const QString& russian) {
    QStringList parts = russian.split(kParagraphGap);
    for (QString& p : parts)
        p = T(p);
    return parts.join(kParagraphGap);
}

} // namespace

// ---- Class registrations ----

void RegisterServiceClass(const QString& className, TServiceFactory factory) {
    // An empty factory removes the registration, so registering nothing is the same as
    // unregistering.
    if (factory)
        Factories().insert(TKxServices::NormaliseClassName(className), std::move(factory));
    else
        UnregisterServiceClass(className);
}

void UnregisterServiceClass(const QString& className) {
    // Names are normalised, so "TfrmQBase", "srqbase" and "TSRQBASE" all remove the same entry.
    Factories().remove(TKxServices::NormaliseClassName(className));
}

bool IsServiceClassAvailable(const QString& className) {
    return static_cast<bool>(FactoryFor(className));
}

// ---- The registry ----

TKxServices::TKxServices(QObject* parent) : QObject(parent), m_ctx(&Kx()) {
    // Only the first registry becomes the context's Services; later ones leave the existing
    // pointer alone.
    if (!m_ctx->Services) m_ctx->Services = this;
}

// Frees any services still listed. It clears the context's pointer only if it still names this
// registry.
TKxServices::~TKxServices() {
    if (!m_list.isEmpty()) FreeAll();
    if (m_ctx->Services == this) m_ctx->Services = nullptr;
}

void TKxServices::SetView(IServicesView* view) {
    m_view = view;
}

// Only logs the missing class; no dialog is shown.
void TKxServices::ReportNotAvailable(const QString& className) {
    LogInfo(QStringLiteral("Сервис ") + className +
            QStringLiteral(" недоступен в этой версии программы"));
}

// Trimmed, uppercased, T-prefixed, and a form name mapped to its service name. " frmODBC " becomes
// "TFRMODBC", then "TSRODBC". A bare "TFRM" is left as it is because nothing follows the prefix.
QString TKxServices::NormaliseClassName(const QString& className) {
    QString name = className.trimmed().toUpper();
    if (!name.startsWith(QLatin1Char('T'))) name.prepend(QLatin1Char('T'));
    if (name.size() > 4 && name.startsWith(QLatin1String("TFRM")))
        name = QStringLiteral("TSR") + name.mid(4);
    return name;
}

// The factory found here may go stale if registrations change later; CreateService looks it up
// again. The Russian text is kept so RetranslateTypes can translate it again.
void TKxServices::RegService(const QString& title, const QString& serviceClass,
                             const QString& formClass, const QStringList& paragraphs) {
    KxGuard(QStringLiteral("RegService: "), [&] {
        TmkService entry;
        entry.Title = title;
        entry.ClassName = serviceClass;
        entry.FormClassName = formClass;
        entry.DescriptionRu = paragraphs.join(kParagraphGap);
        entry.Description = TranslatedDescription(entry.DescriptionRu);
        entry.Factory = FactoryFor(serviceClass);
        m_types.append(std::move(entry));
    });
}

// Rebuilds m_types from scratch, so a type index always follows the order of kTypes.
void TKxServices::MakeServiceListCorp() {
    KxGuard(QStringLiteral("MakeServiceListCorp: "), [&] {
        m_types.clear();
        for (const TTypeDef& def : kTypes) {
            QStringList paragraphs;
            for (const char16_t* p : def.paragraphs)
                paragraphs << QString::fromUtf16(p);
            RegService(QString::fromUtf16(def.title), QString::fromUtf16(def.serviceClass),
                       QString::fromUtf16(def.formClass), paragraphs);
        }
    });
}

void TKxServices::RetranslateTypes() {
    for (TmkService& entry : m_types)
        entry.Description = TranslatedDescription(entry.DescriptionRu);
}

// The out parameter is reset first, so a false result always leaves it null. Null list entries are
// skipped and the first matching ID wins.
bool TKxServices::FindService(int id, TService*& service) const {
    service = nullptr;
    try {
        for (TService* s : m_list) {
            if (s && s->ServiceID == id) {
                service = s;
                return true;
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FindService: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("FindService: ") + UnknownExceptionText());
    }
    return false;
}

// Compares the uppercased table class with the normalised name. Returns -1 for a class the table
// does not know.
int TKxServices::TypeIndex(const QString& className) const {
    const QString name = NormaliseClassName(className);
    for (int i = 0; i < m_types.size(); ++i)
        if (m_types[i].ClassName.toUpper() == name) return i;
    return -1;
}

// With onlyOneOnly set, only services whose OnlyOne flag is true count, which blocks a second
// instance of a single-instance class. Without it, any service of the class counts.
bool TKxServices::HasServiceOfClass(const QString& normalisedClass, bool onlyOneOnly) const {
    for (TService* s : m_list)
        if (s && (!onlyOneOnly || s->OnlyOne) &&
            NormaliseClassName(s->ClassName()) == normalisedClass)
            return true;
    return false;
}

// Returns null for an unknown class, a class without a factory (logged), an OnlyOne class that
// already has a service (the type is marked Present), or a factory that yields nothing. The
// service is not appended here; each caller appends it.
TService* TKxServices::CreateService(const QString& className, int serviceId) {
    try {
        if (m_types.isEmpty()) MakeServiceListCorp();
        const QString name = NormaliseClassName(className);
        const int index = TypeIndex(name);
        if (index < 0) return nullptr;
        TmkService& entry = m_types[index];
        // Looked up again because classes can be registered or removed after the type list was
        // built.
        entry.Factory = FactoryFor(entry.ClassName);
        if (!entry.Factory) {
            ReportNotAvailable(entry.ClassName);
            return nullptr;
        }
        if (HasServiceOfClass(name, true)) {
            entry.Present = true;
            return nullptr;
        }
        TService* service = entry.Factory(serviceId);
        if (!service) return nullptr;
        // Only the first service of each of these classes is remembered; RemoveFromClientLists
        // clears the pointer when that service leaves.
        if (name == kNetClientClass && !NetClient) NetClient = service;
        if (name == kQBaseClass && !QBase) QBase = service;
        return service;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CreateService ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("CreateService ") + UnknownExceptionText());
    }
    return nullptr;
}

// GridRow is the new size, so the first service appended gets row 1.
void TKxServices::Append(TService* service) {
    m_list.append(service);
    service->GridRow = static_cast<int>(m_list.size());
    if (m_view) m_view->RowCountChanged();
}

// An empty list still reports two rows; otherwise the count is one more than the number of
// services.
int TKxServices::GridRowCount() const {
    return m_list.isEmpty() ? 2 : static_cast<int>(m_list.size()) + 1;
}

void TKxServices::RenumberGridRows() {
    for (int i = 0; i < m_list.size(); ++i)
        m_list[i]->GridRow = i + 1;
}

// A result of 0 means failure. Callers also reject 1, so a new service never takes ID 1.
int TKxServices::NewServiceId() {
    try {
        TKXIniFile& ini = Ini();
        // A counter below 1 would give ID 1 (the history database's) or fail.
        if (ini.ReadInteger(kMain, kServiceIdKey, 0) < 1) ini.WriteInteger(kMain, kServiceIdKey, 1);
        return GetID(ini, kServiceIdKey);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewServiceId: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("NewServiceId: ") + UnknownExceptionText());
    }
    return 0;
}

// Rebuilds one kind of link: quote links from Client<k>/ClientCount, or news links from
// nClient<k>/nClientCount. Each key names the source the section's service receives from. For
// example, ClientCount=2 with Client1=5 and Client3=9 links only to service 5.
void TKxServices::LinkClients(TKXIniFile& ini, bool news) {
    const QString prefix = news ? QStringLiteral("nClient") : QStringLiteral("Client");
    const QString countKey = prefix + QStringLiteral("Count");
    const QList<TService*> services = m_list;
    // The keys are the whole truth at loading: a first creation's defaults
    // have already written theirs, and linking them twice would deliver
    // every quote twice.
    for (TService* s : services)
        (news ? s->nClientList : s->qClientList).clear();
    for (int i = 0; i < services.size(); ++i) {
        KxGuard(QStringLiteral("LinkService ") + QString::number(i) + QStringLiteral(" "), [&] {
            TService* client = services[i];
            // A service with SourceMode 0 takes no quote links, though it may still take news
            // links.
            if (!news && client->SourceMode == 0) return;
            const qint64 count = ini.ReadInteger(client->Section, countKey, 0);
            if (count <= 0) return;
            for (const auto& [key, id] : NumberedKeys(ini, client->Section, prefix, count)) {
                if (id == 0) continue;
                // A service named as its own source is logged and skipped, so it can never feed
                // itself.
                if (id == client->ServiceID) {
                    LogInfo(QStringLiteral("Сервис ") + client->Name +
                            QStringLiteral(" указан источником самого себя (") + key +
                            QStringLiteral("), связь пропущена"));
                    continue;
                }
                TService* source = nullptr;
                // The 64-bit value is range-checked before narrowing, so a huge stored number
                // cannot wrap round to a real service ID.
                if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max() ||
                    !FindService(static_cast<int>(id), source))
                    continue;
                if (news)
                    source->AddNewsClient(client);
                else
                    source->AddQuoteClient(client);
            }
        });
    }
}

// Two passes over a copy of the list. First every auto-starting quote or news source is started
// with code 6, then every other auto-starting service with code 7, so consumers start only after
// all sources have been asked to start.
void TKxServices::StartAutoStart() {
    const QList<TService*> services = m_list;
    auto isSource = [](const TService* s) { return s->IsQuoteSource || s->IsNewsSource; };
    LogDebug(QStringLiteral("Запуск источников данных"));
    for (int i = 0; i < services.size(); ++i) {
        TService* s = services[i];
        if (!isSource(s) || !s->AutoStart) continue;
        KxGuard(QStringLiteral("Start server ") + QString::number(i) + QStringLiteral(" "), [&] {
            LogDebug(QStringLiteral("Запуск: ") + s->Name);
            s->Start(TStartSource::FromCode(6));
        });
    }
    LogDebug(QStringLiteral("Запуск клиентов"));
    for (int i = 0; i < services.size(); ++i) {
        TService* s = services[i];
        if (isSource(s) || !s->AutoStart) continue;
        KxGuard(QStringLiteral("Start client ") + QString::number(i) + QStringLiteral(" "),
                [&] { s->Start(TStartSource::FromCode(7)); });
    }
}

void TKxServices::LoadService() {
    // Set before any work, so a second call does nothing, even when the first failed partway
    // through.
    if (m_loaded) return;
    m_loaded = true;
    KxGuard(QStringLiteral("LoadService: "), [&] {
        TKXIniFile& ini = Ini();
        if (m_view) m_view->Progress(T(QStringLiteral("Загрузка сервисов")));

        // 1. The types.
        MakeServiceListCorp();

        // 2. Every service section up to the ID counter, in ID order. Only
        // the sections that exist are visited.
        const qint64 maxId = ini.ReadInteger(kMain, kServiceIdKey, 0);
        // The set orders the IDs and removes duplicates. "Service_3" and "service_03" both give 3,
        // and the section is then read as "Service_3".
        std::set<int> ids;
        for (const QString& section : ini.ReadSections()) {
            if (!section.startsWith(kSectionPrefix, Qt::CaseInsensitive)) continue;
            bool ok = false;
            const int id = section.mid(kSectionPrefix.size()).toInt(&ok);
            // Sections above the counter are ignored: with a counter of 5, Service_9 is never
            // loaded.
            if (ok && id >= 1 && id <= maxId) ids.insert(id);
        }
        // The progress maximum is clamped because the counter is 64-bit while the view takes an
        // int.
        const int progressMax = static_cast<int>(std::min<qint64>(maxId, INT_MAX));
        for (const int id : ids) {
            KxGuard(
                QStringLiteral("LoadService ") + QString::number(id) + QStringLiteral(" "), [&] {
                    if (m_view) m_view->ProgressPosition(id, progressMax);
                    const QString section = SectionOf(id);
                    const QString className = ini.ReadString(section, QStringLiteral("Class"), {});
                    // A section without a Class is skipped and gets no service.
                    if (className.isEmpty()) return;
                    const QString name = ini.ReadString(section, QStringLiteral("Name"), {});
                    if (m_view) m_view->Progress(name);
                    LogDebug(QStringLiteral("Загрузка сервиса") + QStringLiteral(" ") + name +
                             QStringLiteral("/") + className);
                    TService* service = CreateService(className, id);
                    if (!service) return;
                    // The stored name wins over the class's default name, trimmed of spaces.
                    service->Name =
                        ini.ReadString(section, QStringLiteral("Name"), service->Name).trimmed();
                    Append(service);
                    ProcessMessages();
                });
        }

        // 3. There is always a history database.
        if (!HasServiceOfClass(kQBaseClass, false)) {
            int id = 0;
            const QString prefix = QStringLiteral("LoadService.QBaseAutoCreate ");
            try {
                if (!IsServiceClassAvailable(kQBaseClass)) {
                    // Nothing is written for a class this build cannot make.
                    ReportNotAvailable(QStringLiteral("TsrQBase"));
                } else if ((id = GetID(ini, kServiceIdKey)) > 0) {
                    if (TService* service = CreateService(QStringLiteral("TsrQBase"), id)) {
                        service->Name = kHistoryDatabase;
                        service->ServiceType = kHistoryDatabase;
                        const QString section = SectionOf(id);
                        ini.WriteString(section, QStringLiteral("Class"),
                                        QStringLiteral("TsrQBase"));
                        ini.WriteString(section, QStringLiteral("Name"), kHistoryDatabase);
                        ini.WriteString(section, QStringLiteral("ServiceType"), kHistoryDatabase);
                        Append(service);
                        ProcessMessages();
                    }
                }
            } catch (const std::exception& e) {
                ErrorLog(prefix + QString::number(id) + QStringLiteral(" ") + ExceptionText(e));
            } catch (...) {
                ErrorLog(prefix + QString::number(id) + QStringLiteral(" ") +
                         UnknownExceptionText());
            }
        }

        // 4., 5. Clients to their sources.
        LogDebug(QStringLiteral("Подключение qClientList"));
        // Quote links come before news links. Both read only the settings, so the order does not
        // change the result.
        LinkClients(ini, false);
        LogDebug(QStringLiteral("Подключение nClientList"));
        LinkClients(ini, true);

        // 6. The user's order.
        LogDebug(QStringLiteral("Сортировка сервисов"));
        KxGuard(QStringLiteral("Order.SL "), [&] {
            // The saved order is applied only when SlSort has a positive Count. IDOrder gets the
            // list and the way to read each service's ID.
            if (ini.ReadInteger(kSlSort, QStringLiteral("Count"), 0) > 0)
                IDOrder(
                    m_list, [](const TService* s) { return s->ServiceID; }, ini, kSlSort);
        });

        // 7. The first run after installation opens every window on its
        // general page.
        const bool firstRun = ini.ReadBool(kMain, QStringLiteral("FirstRun"), false);
        // Cleared before use, so the first-run behaviour happens on one load only.
        if (firstRun) ini.WriteBool(kMain, QStringLiteral("FirstRun"), false);
        // Rows are renumbered after the reorder, so GridRow matches each service's new position.
        RenumberGridRows();
        if (firstRun)
            for (TService* s : m_list)
                s->ShowMainTab = true;

        // 8. Sources first, then their consumers.
        if (Kx().NoAutoStart) {
            LogDebug(QStringLiteral("Пропуск запуска источников данных"));
        } else {
            // Skipped entirely when the context's NoAutoStart is set; services then stay stopped
            // until started by hand.
            KxGuard(QStringLiteral("Start client end: "), [&] {
                if (m_view) m_view->Progress(T(QStringLiteral("Запуск сервисов")));
                StartAutoStart();
            });
        }

        // 9. The grid.
        LogDebug(QStringLiteral("Инициализация интерфейса списка сервисов"));
        // The grid is told the final row count only now, after loading, linking and sorting are
        // all done.
        if (m_view) {
            m_view->RowCountChanged();
            m_view->SelectRow(1);
            m_view->Repaint();
            m_view->RefreshButtons();
            m_view->ProgressClose();
        }
        LogDebug(QStringLiteral("Загрузка сервисов завершена"));
    });
}

// Only for SourceMode 2. The source is NetClient unless that is the service itself, otherwise the
// first other quote source. Client1 and ClientCount=1 are written, so the next load's LinkClients
// rebuilds the same link.
void TKxServices::CheckServiceSource(TService* service) {
    KxGuard(QStringLiteral("CheckServiceSource: "), [&] {
        if (!service || service->SourceMode != 2) return;
        TService* source = NetClient && NetClient != service ? NetClient : nullptr;
        if (!source)
            for (TService* s : m_list)
                if (s && s != service && s->IsQuoteSource) {
                    source = s;
                    break;
                }
        if (!source) return;
        TKXIniFile& ini = Ini();
        ini.WriteInteger(service->Section, QStringLiteral("Client1"), source->ServiceID);
        ini.WriteInteger(service->Section, QStringLiteral("ClientCount"), 1);
        // The class's own defaults may have linked it already.
        if (!source->qClientList.contains(service)) source->AddQuoteClient(service);
    });
}

// ---- Adding ----

void TKxServices::RefreshPresent() {
    // A type is Present when an OnlyOne service of its class exists, which feeds AddWarning and
    // CanAdd.
    if (m_types.isEmpty()) MakeServiceListCorp();
    for (TmkService& entry : m_types)
        entry.Present = HasServiceOfClass(entry.ClassName.toUpper(), true);
}

// Checks in order: class unavailable, single instance already present, then the portal client
// type, which is added automatically. An empty text means the type may be added; an index out of
// range also gives an empty text, so CanAdd checks the range itself.
QString TKxServices::AddWarning(int typeIndex) const {
    if (typeIndex < 0 || typeIndex >= m_types.size()) return {};
    const TmkService& entry = m_types[typeIndex];
    if (!IsServiceClassAvailable(entry.ClassName))
        return T(QStringLiteral("Сервис данного типа недоступен в этой версии программы."));
    if (entry.Present)
        return T(QStringLiteral(
            "Только один сервис данного типа может быть установлен и он у Вас уже есть!"));
    if (entry.ClassName.toUpper() == kPortalClientClass)
        return T(QStringLiteral("Сервис добавляется автоматически."));
    return {};
}

bool TKxServices::CanAdd(int typeIndex) const {
    return typeIndex >= 0 && typeIndex < m_types.size() && AddWarning(typeIndex).isEmpty();
}

// Refreshes Present first so the single-instance check is current. An ID below 2 aborts, as does a
// failed creation. The section is written with the type's own class spelling and title, then the
// properties view opens and the new row is selected.
TService* TKxServices::AddService(int typeIndex) {
    try {
        RefreshPresent();
        if (typeIndex < 0 || typeIndex >= m_types.size()) return nullptr;
        const TmkService entry = m_types[typeIndex];
        if (!CanAdd(typeIndex)) {
            if (!IsServiceClassAvailable(entry.ClassName)) ReportNotAvailable(entry.ClassName);
            return nullptr;
        }
        const int id = NewServiceId();
        if (id < 2) return nullptr;
        TService* service = CreateService(entry.ClassName, id);
        if (!service) return nullptr;
        CheckServiceSource(service);
        Append(service);
        TKXIniFile& ini = Ini();
        ini.WriteString(service->Section, QStringLiteral("Class"), entry.ClassName);
        ini.WriteString(service->Section, QStringLiteral("Name"), entry.Title);
        ini.WriteString(service->Section, QStringLiteral("ServiceType"), entry.Title);
        service->ServiceType = entry.Title;
        service->Name = entry.Title;
        RenumberGridRows();
        if (m_view) {
            m_view->ShowProperties(service, QString());
            m_view->SelectRow(service->GridRow);
            m_view->Repaint();
        }
        return service;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Ok: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Ok: ") + UnknownExceptionText());
    }
    return nullptr;
}

// Asks at most once per settings file in a build that has the class. TSCheck defaults to true and
// is cleared before the existing-service check and before the question, so declining is final too.
// An accepted service is saved as auto-starting and started at once with code 2.
void TKxServices::TSAutoMake() {
    KxGuard(QStringLiteral("TSAutoMake: "), [&] {
        TKXIniFile& ini = Ini();
        if (!ini.ReadBool(kMain, QStringLiteral("TSCheck"), true)) return;
        // The offer waits for a build that can make the service.
        if (!IsServiceClassAvailable(kTSClass)) return;
        ini.WriteBool(kMain, QStringLiteral("TSCheck"), false);
        if (HasServiceOfClass(kTSClass, false)) return;
        const QString version = QStringLiteral("9.1");
        const QString question =
            T(QStringLiteral("Данная версия Kestrelix поддерживает работу с TradeStation "
                             "%s.\r\n\r\nДобавить сервис TradeStation, обеспечивающий передачу "
                             "котировок и истории в TradeStation %s?"))
                .replace(QStringLiteral("%s"), version);
        if (MessageDlg2(question, TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
        const int id = NewServiceId();
        if (id < 2) return;
        TService* service = CreateService(QStringLiteral("TsrTS"), id);
        if (!service) return;
        CheckServiceSource(service);
        Append(service);
        ini.WriteString(service->Section, QStringLiteral("Class"), QStringLiteral("TsrTS"));
        ini.WriteString(service->Section, QStringLiteral("Name"), kTradeStation);
        ini.WriteString(service->Section, QStringLiteral("ServiceType"), kTradeStation);
        ini.WriteBool(service->Section, QStringLiteral("AutoStart"), true);
        service->Name = kTradeStation;
        service->ServiceType = kTradeStation;
        service->AutoStart = true;
        if (m_view) m_view->ShowProperties(service, kTradeStation);
        RenumberGridRows();
        if (m_view) {
            m_view->SelectRow(service->GridRow);
            m_view->Repaint();
        }
        service->Start(TStartSource::FromCode(2));
    });
}

// ---- Deleting and moving ----

void TKxServices::RemoveFromClientLists(TService* service) {
    if (!service) return;
    for (TService* s : m_list) {
        if (!s || s == service) continue;
        s->qClientList.removeAll(service);
        s->nClientList.removeAll(service);
        s->ReserveClients.removeAll(service);
    }
    if (m_list.removeAll(service) > 0) RenumberGridRows();
    if (NetClient == service) NetClient = nullptr;
    if (QBase == service) QBase = nullptr;
}

// Steps in order: optional confirmation, refusal for the two required classes, refusal when
// CanDelete is off, stop, pump events, unlink, delete. After that the database file is offered for
// deletion and the settings section is erased. ID, name and section are copied first because the
// object is gone by then.
bool TKxServices::DeleteService(TService* service) {
    if (!service || !m_list.contains(service)) return false;
    try {
        if (Kx().ConfDelService &&
            MessageDlg2(T(QStringLiteral("Вы действительно хотите удалить сервис?")),
                        TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return false;
        const QString className = NormaliseClassName(service->ClassName());
        if (className == kQBaseClass || className == kNetClientClass) {
            MessageDlg2(T(QStringLiteral("Сервис не может быть удален, т.к. необходим для "
                                         "полноценного функционирования программы.")),
                        TMsgDlgType::Information, mbOK, {}, true, QStringLiteral("Kestrelix"));
            return false;
        }
        if (!service->CanDelete) {
            MessageDlg2(T(kCannotDeleteOption), TMsgDlgType::Information, mbOK);
            return false;
        }
        const int id = service->ServiceID;
        const QString name = service->Name;
        const QString section = service->Section;
        if (service->IsRunning())
            KxGuard(name + QStringLiteral(".Stop: "), [&] { service->Stop(); });
        ProcessMessages();
        // Out of every list first, so nothing reaches it while it goes.
        RemoveFromClientLists(service);
        KxGuard(name + QStringLiteral(".Free: "), [&] { delete service; });

        const QString relative =
            QStringLiteral("Database/Base%1.kxb").arg(id, 3, 10, QLatin1Char('0'));
        const QString path = FindPathIgnoringCase(Kx().ProgramDir, relative);
        if (QFileInfo(path).isFile()) {
            const QString question = T(QStringLiteral("Удалить файл базы котировок %s ?"))
                                         .replace(QStringLiteral("%s"), path);
            if (MessageDlg2(question, TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes)
                DeleteFileCheck(path, true);
        }
        // The section is erased whether or not the user kept the database file.
        Ini().EraseSection(section);
        RenumberGridRows();
        if (m_view) {
            m_view->RowCountChanged();
            m_view->Repaint();
            m_view->RefreshButtons();
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Service.Delete: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Service.Delete: ") + UnknownExceptionText());
    }
    return false;
}

// Rows are 1-based list positions. Out-of-range or equal rows do nothing. With [A,B,C,D], moving
// row 1 to row 3 gives [B,C,A,D], and row 3 is selected.
void TKxServices::MoveService(int fromRow, int toRow) {
    const int count = static_cast<int>(m_list.size());
    if (fromRow < 1 || toRow < 1 || fromRow > count || toRow > count || fromRow == toRow) return;
    KxGuard(QStringLiteral("sgDragDrop: "), [&] {
        // Down: after the target; up: before it.
        m_list.move(fromRow - 1, toRow - 1);
        RenumberGridRows();
        if (m_view) {
            m_view->SelectRow(toRow);
            m_view->Repaint();
        }
    });
}

// ---- Shutdown ----

void TKxServices::WriteSlSort() {
    KxGuard(QStringLiteral("WriteSlSort: "), [&] {
        TKXIniFile& ini = Ini();
        ini.EraseSection(kSlSort);
        ini.WriteInteger(kSlSort, QStringLiteral("Count"), m_list.size());
        for (int i = 0; i < m_list.size(); ++i)
            ini.WriteInteger(kSlSort, QString::number(i), m_list[i]->ServiceID);
    });
}

// Walks a copy, because stopping pumps events that may remove services. Each service is checked
// for membership again, and one still running after Stop and one round of events is logged.
void TKxServices::StopAll() {
    KxGuard(QStringLiteral("StopAll: "), [&] {
        if (m_view) {
            m_view->StopProgramTimers();
            m_view->Progress(T(QStringLiteral("Остановка сервисов")));
        }
        LogDebug(QStringLiteral("Остановка сервисов"));
        const QList<TService*> services = m_list;
        for (TService* s : services) {
            if (!m_list.contains(s) || !s->IsRunning()) continue;
            const QString name = s->Name;
            KxGuard(name + QStringLiteral(".Stop: "), [&] {
                LogDebug(QStringLiteral("Остановка сервиса ") + name);
                s->Stop();
                ProcessMessages();
                if (m_list.contains(s) && s->IsRunning())
                    ErrorLog(QStringLiteral("Cервис %1 не остановлен").arg(name));
            });
        }
        LogDebug(QStringLiteral("Сервисы остановлены"));
    });
}

// Always takes the first entry. It is removed only if it is still first after the stop, so a
// service already removed by event handlers does not cost another service its removal. Null
// entries are dropped without further work.
void TKxServices::FreeAll() {
    KxGuard(QStringLiteral("FreeAll: "), [&] {
        if (m_view) m_view->Progress(T(QStringLiteral("Удаление сервисов")));
        LogDebug(QStringLiteral("Удаление сервисов"));
        while (!m_list.isEmpty()) {
            TService* s = m_list.first();
            const QString name = s ? s->Name : QString();
            KxGuard(QStringLiteral("FreeAll: ") + name + QStringLiteral(" "), [&] {
                if (s && s->IsRunning()) {
                    LogDebug(QStringLiteral("Повторная остановка:") + QStringLiteral(" ") + name);
                    s->Stop();
                    ProcessMessages();
                }
            });
            // Taken out before it goes, whatever happened above.
            if (!m_list.isEmpty() && m_list.first() == s) m_list.removeFirst();
            if (!s) continue;
            RemoveFromClientLists(s);
            // Set before deletion so the service's form is freed when it closes.
            s->FreeFormOnClose = true;
            LogDebug(name + QStringLiteral(".Free"));
            KxGuard(QStringLiteral("FreeAll: ") + name + QStringLiteral(" "), [&] { delete s; });
        }
        // Cleared even though RemoveFromClientLists normally clears them, covering any pointer
        // left behind.
        NetClient = nullptr;
        QBase = nullptr;
        if (m_view) m_view->RowCountChanged();
    });
}

} // namespace kx
