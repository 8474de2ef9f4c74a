/*
 * Implements the common service object: it reads its settings from its ini section when
 * constructed, keeps its client lists, carries quotes from a source to its consumers, starts and
 * stops, and writes its log. A quote enters through QuotePost. That method drops it unless the
 * service is running, resolves its symbol and name through the service's synonym or the portfolio,
 * passes it to the portfolio with QouteProcess, then queues a renamed copy for each running client
 * through Deliver. Each client's QueueTimer drains that queue in QTimerEvent, calling QuoteProcess
 * per quote and giving the quote back to a per-thread free-list. Views and client lists are
 * reached through the registry in Kx().Services, and log file names are cached per service pointer
 * until the destructor removes the entry.
 */
#include "sr_Service.h"
#include "sr_ServicePrivate.h"

#include "mn_LogBatch.h"

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Sound.h"
#include "sr_Registry.h"
#include "ws_FileUtils.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include "kx_Cp1251.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx {

using namespace service_detail;

namespace {

// A service's log file name and header with the settings they were built
// from (see TService::Log).
struct TLogNames {
    // The first two and id/language are the settings the cached file name and header were built
    // from; Log compares them on every call and rebuilds file and header when any differs.
    QString logFile, name;
    // id and language start at -1 so a fresh entry differs from a service with a non-negative ID
    // and language, which makes the first Log build the names.
    qint32 id = -1;
    int language = -1;
    QString file, header;
};

// Keyed by object address; the destructor removes its entry, so a later service allocated at the
// same address starts with a fresh entry instead of inheriting stale names.
QHash<const TService*, TLogNames>& LogNamesCache() {
    static QHash<const TService*, TLogNames> cache;
    return cache;
}

// ---- Quote free-list ----
// Every quote a source posts becomes one copy per consumer, and every copy
// is freed after its QuoteProcess; recycling them keeps the allocator off
// the quote path. One list per thread, so a quote never changes hands
// between threads through it.
constexpr std::size_t kQuotePoolMax = 4096;

// thread_local: each thread has its own list, filled by FreeQuote and emptied by NewQuote and
// CopyQuote.
std::vector<std::unique_ptr<TQuote>>& QuotePool() {
    thread_local std::vector<std::unique_ptr<TQuote>> pool;
    return pool;
}

// Leaves q empty in both branches, either moved into the pool or deleted once the pool holds
// kQuotePoolMax quotes; a null q is ignored.
void FreeQuote(std::unique_ptr<TQuote>& q) {
    if (!q) return;
    auto& pool = QuotePool();
    if (pool.size() < kQuotePoolMax)
        pool.push_back(std::move(q));
    else
        q.reset();
}

// A copy of the fields a consumer receives, named name, the stream as
// SetStream leaves it. Field by field, so the source's name is never copied
// only to be replaced.
std::unique_ptr<TQuote> CopyQuote(const TQuote& src, const QString& name) {
    std::unique_ptr<TQuote> q;
    auto& pool = QuotePool();
    // An empty pool means a fresh allocation; otherwise the last pooled quote is reused and every
    // delivered field is assigned over its old contents.
    if (pool.empty()) {
        // Copy-constructed: the default constructor would read the clock.
        q = std::make_unique<TQuote>(src);
        q->Name = name;
    } else {
        q = std::move(pool.back());
        pool.pop_back();
        q->Symbol = src.Symbol;
        q->Name = name;
        q->SymbolID = src.SymbolID;
        q->ServiceID = src.ServiceID;
        q->Time = src.Time;
        q->Flags = src.Flags;
        q->Bid = src.Bid;
        q->Ask = src.Ask;
        q->Stream = src.Stream;
        q->Expire = src.Expire;
        q->Expire2 = src.Expire2;
        q->ExpireDT = src.ExpireDT;
    }
    // When the source's stream holds the field separator, SetStream parses it again on the copy,
    // and Expire is written back afterwards so the source's value wins over what SetStream leaves.
    const QString& sep = Kx().FieldSeparator;
    if (!q->Stream.isEmpty() && !sep.isEmpty() && q->Stream.contains(sep)) {
        q->SetStream(src.Stream);
        q->Expire = src.Expire;
    }
    return q;
}

// Logged on every 500th quote and once more at Stop when any quote arrived.
const QString kCountText = QStringLiteral("Поступило котировок после запуска сервиса: %1");

} // namespace

// ---- Construction ----

TService::TService(int serviceId, QObject* parent)
    : QObject(parent), ServiceID(serviceId),
      Section(QStringLiteral("Service_") + QString::number(serviceId)) {
    // Set before the try block so the catch handlers below have a name to report even if the ini
    // reads throw.
    Name = QStringLiteral("Service") + QString::number(serviceId);
    try {
        // With no ini the Debug, CanDelete and day-interval reads fall back to their defaults or
        // are skipped.
        TKXIniFile* ini = Ini();
        Form = nullptr;
        svStr(Name, QStringLiteral("Name"), QStringLiteral("Service") + QString::number(ServiceID));
        SetDebug(ini ? ini->ReadBool(Section, QStringLiteral("Debug"), false) : false);
        ReserveUsers = ReserveID = 0;
        FreeFormOnClose = true;
        SetHaveData(false);
        State = 0;
        SourceMode = 0;
        // Trimmed after reading, so stored leading or trailing spaces never reach the grid or the
        // log header.
        Name = Name.trimmed();
        const QString defLog =
            QStringLiteral("Service") + QString::number(ServiceID) + QStringLiteral(".log");
        svStr(LogFile, QStringLiteral("LogFile"), defLog);
        // A stored path must not send the log outside the log folder.
        LogFile = LogFileNamePart(LogFile, defLog);
        svStr(ProtoFilter, QStringLiteral("ProtoFilter"), QString());
        CanDelete = ini ? ini->ReadBool(Section, QStringLiteral("CanDelete"), true) : true;
        svBool(AutoStart, QStringLiteral("AutoStart"), false);
        svBool(NeedNews, QStringLiteral("NeedNews"), true);
        svInt(NewsHist, QStringLiteral("NewsHist"), 3);
        svInt(NewsLive, QStringLiteral("NewsLive"), 3);
        svBool(NewsTop, QStringLiteral("NewsTop"), true);
        svBool(NewsPlay, QStringLiteral("NewsPlay"), true);
        svBool(NewsLast, QStringLiteral("NewsLast"), true);
        // Starts equal to NewsLast, so no change is pending right after construction.
        NewsLastApplied = NewsLast;
        svStr(StreamName, QStringLiteral("StreamName"), QString());
        svStr(ServiceType, QStringLiteral("ServiceType"), QString());
        svCombo(SynonymID, QStringLiteral("SynonymID"), true, 0);
        // The stored ID is resolved to the synonym object here; Default may replace both later.
        FindSynonym(SynonymID, Synonym);
        svBool(cntConnect, QStringLiteral("cntConnect"), true);
        svInt(cntCTime, QStringLiteral("cntCTime"), 15);
        // Read after cntCTime because its default is the value just read: with no cntCTimeAlt key,
        // both equal cntCTime (15 when neither key exists).
        svInt(cntCTimeAlt, QStringLiteral("cntCTimeAlt"), cntCTime);
        svBool(cntData, QStringLiteral("cntData"), true);
        svInt(cntDelta1, QStringLiteral("cntDelta1"), 30);
        svInt(cntDelta1alt, QStringLiteral("cntDelta1alt"), 120);
        svInt(cntDelta2, QStringLiteral("cntDelta2"), 60);
        svInt(cntDelta2alt, QStringLiteral("cntDelta2alt"), 180);
        svInt(cntDelta3, QStringLiteral("cntDelta3"), 300);
        svStr(cntSym24x7, QStringLiteral("cntSym24x7"), QString());
        svBool(cntSound, QStringLiteral("cntSound"), true);
        svBool(cntAlert, QStringLiteral("cntAlert"), true);
        svBool(cntUp, QStringLiteral("cntUp"), true);
        svBool(cntSms, QStringLiteral("cntSms"), false);
        svBool(cntWinPopup, QStringLiteral("cntWinPopup"), false);
        svBool(cntService, QStringLiteral("cntService"), false);
        svCombo(cntServiceID, QStringLiteral("cntServiceID"), true, 0);

        // The day interval is stored in GMT and held as local time of day.
        if (ini) {
            // The work week supplies the defaults when the interval has never been stored.
            const TKxWorkWeek week = TKxWorkWeek::Read(*ini);
            const double def1 = Gmt1ToGmt(week.startTime);
            const double def2 = Gmt1ToGmt(week.endTime);
            const QString k1 = QStringLiteral("cntTime1"), k2 = QStringLiteral("cntTime2");
            double t1 = 0, t2 = 0;
            // A set TranslateTimeToGmt marks the stored cntTime1/cntTime2 as GMT values, so they
            // are read as they stand.
            if (ini->ReadBool(Section, QStringLiteral("TranslateTimeToGmt"), false)) {
                t1 = ini->ReadDateTime(Section, k1, def1);
                t2 = ini->ReadDateTime(Section, k2, def2);
            } else {
                // Written before the interval was kept in GMT: local values.
                ini->WriteBool(Section, QStringLiteral("TranslateTimeToGmt"), true);
                t1 = ini->ReadDateTime(Section, k1, 0);
                t2 = ini->ReadDateTime(Section, k2, 0);
                t1 = t1 != 0 ? LocalToGmt(t1) : def1;
                t2 = t2 != 0 ? LocalToGmt(t2) : def2;
            }
            // Written back in both branches, so after a conversion the section holds GMT values
            // and the next start takes the first branch.
            ini->WriteDateTime(Section, k1, t1);
            ini->WriteDateTime(Section, k2, t2);
            // Held as local time of day, while the ini holds GMT.
            cntTime1 = TimeOfDay(GmtToLocal(t1));
            cntTime2 = TimeOfDay(GmtToLocal(t2));
            cntServiceID =
                static_cast<qint32>(ini->ReadInteger(Section, QStringLiteral("cntServiceID"), 0));
        }
        OrderControlTimes();

        // ControlTimer calls TimerCall once a second once Start runs it for a quote source;
        // QueueTimer is started by Deliver and stops itself after draining InQueue.
        ControlTimer.setInterval(1000);
        ControlTimer.stop();
        connect(&ControlTimer, &QTimer::timeout, this, &TService::TimerCall);
        QueueTimer.setInterval(1);
        QueueTimer.stop();
        connect(&QueueTimer, &QTimer::timeout, this, &TService::QTimerEvent);
    } catch (const std::exception& e) {
        // The constructor swallows its failure, so the object exists with the fields read up to
        // the throw and the rest at their member defaults.
        ServiceError(Name + QStringLiteral(".#Create ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".#Create ") + UnknownExceptionText());
    }
}

TService::~TService() {
    // Nothing may reach the service from here on.
    Destroying = true;
    LogNamesCache().remove(this);
    // Both timers stopped so neither TimerCall nor QTimerEvent runs on a half-destroyed object.
    QueueTimer.stop();
    ControlTimer.stop();
    try {
        // Out of every other service's lists (and the registry's) first, so
        // no source queues to it while it goes.
        if (TKxServices* services = Kx().Services) {
            // Null entries and this service itself are skipped; the registry call then clears the
            // lists again and also the service list and NetClient/QBase.
            for (TService* s : services->ServiceList()) {
                if (!s || s == this) continue;
                s->qClientList.removeAll(this);
                s->nClientList.removeAll(this);
                s->ReserveClients.removeAll(this);
            }
            services->RemoveFromClientLists(this);
        }
        // Debug is the one setting written back at destruction.
        if (TKXIniFile* ini = Ini()) ini->WriteBool(Section, QStringLiteral("Debug"), Debug);
        if (Form) {
            try {
                FreeFormOnClose = true;
                // Form is cleared before CloseWindow, so any log line written while the window
                // closes finds no window to append to.
                IServiceWindow* form = Form;
                Form = nullptr;
                form->CloseWindow();
                // Lets the close and any events it posted run while the service still exists.
                if (QCoreApplication::instance()) QCoreApplication::processEvents();
            } catch (const std::exception& e) {
                ServiceError(Name + QStringLiteral(".#Destroy.FreeForm: ") + ExceptionText(e));
            }
        }
        m_props.clear();
        Destroyed = true;
        ReserveClients.clear();
        qClientList.clear();
        nClientList.clear();
        InQueue.clear();
    } catch (const std::exception& e) {
        // Only the error log here, not ServiceError, which would also go through Log.
        ErrorLog(Name + QStringLiteral(".#Destroy ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(Name + QStringLiteral(".#Destroy ") + UnknownExceptionText());
    }
}

// ---- First creation ----

void TService::Default(const QString& synonymName, const QString& streamName) {
    // Runs once per section: the ServiceCreate flag is set on the first call, and later calls, or
    // calls without an ini, do nothing.
    Trap(this, QStringLiteral(".Default: "), [&] {
        TKXIniFile* ini = Ini();
        if (!ini || ini->ReadBool(Section, QStringLiteral("ServiceCreate"), false)) return;
        ini->WriteBool(Section, QStringLiteral("ServiceCreate"), true);
        // An empty stream name keeps the one read at construction.
        if (!streamName.isEmpty()) {
            StreamName = streamName;
            ini->WriteString(Section, QStringLiteral("StreamName"), StreamName);
        }
        if (TKxPortfolio* pf = Kx().Portfolio) {
            // The first synonym whose upper-case name matches wins; with no match SynonymID and
            // Synonym stay as read.
            const QString upper = KxUpperName(synonymName);
            for (TSynonym* s : pf->SynonymList()) {
                if (s && s->UpperName == upper) {
                    SynonymID = s->ID;
                    Synonym = s;
                    ini->WriteInteger(Section, QStringLiteral("SynonymID"), SynonymID);
                    break;
                }
            }
        }
        // As the loading would link it: only a service that takes data
        // becomes a client of the internet source.
        TKxServices* services = Kx().Services;
        TService* net = services ? services->NetClient : nullptr;
        // Only a service with a non-zero SourceMode is linked, never to itself and never twice;
        // the ini records one client, NetClient, with ClientCount 1.
        if (SourceMode != 0 && net && net != this && !net->qClientList.contains(this)) {
            ini->WriteInteger(Section, QStringLiteral("Client1"), net->ServiceID);
            ini->WriteInteger(Section, QStringLiteral("ClientCount"), 1);
            net->AddQuoteClient(this);
        }
    });
}

// ---- Client links ----

bool TService::AddClient(QList<TService*>& list, TService* client, const char* listName) {
    // Null and self-links are refused, self-links with an error line; duplicates are not checked,
    // so a client added twice appears twice in the list.
    if (!client) return false;
    if (client == this) {
        ServiceError(Name + QStringLiteral(".AddClient: ") +
                     QStringLiteral("Сервис не может быть клиентом самого себя (") +
                     QLatin1String(listName) + QLatin1Char(')'));
        return false;
    }
    list.append(client);
    return true;
}

bool TService::AddQuoteClient(TService* client) {
    return AddClient(qClientList, client, "qClientList");
}

bool TService::AddNewsClient(TService* client) {
    return AddClient(nClientList, client, "nClientList");
}

bool TService::AddReserveClient(TService* client) {
    return AddClient(ReserveClients, client, "ReserveClients");
}

// With shortName a longer name is cut to def's length: def "----" and name "NetClient" give
// "NetC"; a null service gives def.
QString TService::GetServiceName(const TService* service, const QString& def, bool shortName) {
    if (!service) return def;
    if (shortName && service->Name.size() > def.size()) return service->Name.left(def.size());
    return service->Name;
}

// ---- Quotes ----

std::unique_ptr<TQuote> TService::NewQuote() {
    std::unique_ptr<TQuote> q;
    auto& pool = QuotePool();
    // A reused quote is reset to a default TQuote first, so nothing of its last use survives.
    if (pool.empty()) {
        q = std::make_unique<TQuote>();
    } else {
        q = std::move(pool.back());
        pool.pop_back();
        *q = TQuote();
    }
    // Stamped with this service's ID, which is what makes QuotePost treat the quote as the
    // service's own.
    q->ServiceID = ServiceID;
    q->SetStream(StreamName);
    return q;
}

void TService::Deliver(TService* receiver, const TQuote& quote) {
    static const QString kNone;
    // With a synonym on the receiver, the copy carries the receiver's name for the symbol, or an
    // empty name when the synonym has no link for that ID; the caller guarantees Symbol is set.
    const QString* name = &quote.Symbol->Name;
    if (receiver->Synonym) {
        const TSymLink* link = receiver->Synonym->LinkToID(quote.SymbolID);
        name = link ? &link->Name : &kNone;
    }
    receiver->InQueue.push_back(CopyQuote(quote, *name));
    // Only started when idle; QTimerEvent stops it once the queue is empty.
    if (!receiver->QueueTimer.isActive()) receiver->QueueTimer.start();
}

// Takes the quote whatever happens: each path ends in FreeQuote, so the caller's pointer is empty
// afterwards.
void TService::QuotePost(std::unique_ptr<TQuote>& quote) {
    if (!quote) return;
    try {
        TKxContext& c = Kx();
        TQuote& q = *quote;
        // A quote with neither an ID nor a name cannot be resolved and is dropped at once, as is
        // any quote arriving while the program closes or the service is not running (State 1).
        if (c.Closing || State != 1 || Destroying || (q.SymbolID == 0 && q.Name.isEmpty())) {
            FreeQuote(quote);
            return;
        }
        // The tray animates once per accepted quote when ConfAni is set.
        if (c.ConfAni)
            if (IServicesView* v = View()) v->AnimateTray();
        // Only quotes this service produced count as its data; relayed ones keep their source's
        // ServiceID.
        const bool own = q.ServiceID == ServiceID;
        if (own) {
            HaveData();
            SetHaveData(true);
        }
        // Upper-cased so it compares with the UpperName fields used below.
        q.Name = KxUpperName(q.Name);

        // The symbol, in this service's naming.
        TKxPortfolio* pf = c.Portfolio;
        // An ID of 0 means the source sent only a name: it is looked up through the synonym's
        // links when there is a synonym, otherwise in the portfolio; a deleted first match leads
        // to a scan for a live one of the same name.
        if (q.SymbolID == 0) {
            TSymbolBasic* s = nullptr;
            if (Synonym) {
                s = Synonym->FindLink(q.Name);
                if (s && s->Deleted) {
                    // The first link by name is dead; a later one may not be.
                    s = nullptr;
                    for (const TSymLink* link : Synonym->Links)
                        if (link->Symbol && !link->Symbol->Deleted && link->UpperName == q.Name) {
                            s = link->Symbol;
                            break;
                        }
                }
            } else if (pf) {
                pf->FindSymbol(nullptr, q.Name, s);
                if (s && s->Deleted) {
                    s = nullptr;
                    for (TSymbolBasic* sym : pf->SymbolList())
                        if (!sym->Deleted && sym->UpperName == q.Name) {
                            s = sym;
                            break;
                        }
                }
            }
            if (s) {
                q.SymbolID = s->ID;
                q.Symbol = s;
            }
        }
        // The reverse case: an ID but no name takes the name from the synonym link or the live
        // portfolio symbol.
        if (q.Name.isEmpty()) {
            if (Synonym) {
                if (const TSymLink* link = Synonym->LinkToID(q.SymbolID)) q.Name = link->UpperName;
            } else if (TSymbolBasic* s = pf ? pf->GetSymbolByID(q.SymbolID) : nullptr;
                       s && !s->Deleted) {
                q.Name = s->UpperName;
            }
        }
        if (!q.Symbol) {
            TSymbolBasic* s = pf ? pf->GetSymbolByID(q.SymbolID) : nullptr;
            if (s && !s->Deleted) q.Symbol = s;
        }
        // A quote still lacking a positive ID, a live symbol or a name is dropped here.
        if (q.SymbolID <= 0 || !q.Symbol || q.Name.isEmpty() || q.Symbol->Deleted) {
            FreeQuote(quote);
            return;
        }

        // The first quote after Start is logged, then every 500th with the running count.
        if (QuoteCount++ == 0) Log(QStringLiteral("Поступила первая котировка"));
        if (QuoteCount % 500 == 0) Log(kCountText.arg(QuoteCount));

        if (own && c.ConfViewData) {
            const TSymbolBasic& s = *q.Symbol;
            // 80 bytes for each price plus the slash and one spare; the status reads like "EURUSD
            // bid/ask", rounded by the symbol's Round.
            char buf[2 * 80 + 1];
            int n = f2s(s.Round, q.Bid, buf, 80);
            buf[n++] = '/';
            n += f2s(s.Round, q.Ask, buf + n, 80);
            QString status;
            status.reserve(s.Name.size() + 1 + n);
            status.append(s.Name).append(QLatin1Char(' ')).append(QLatin1String(buf, n));
            SetStatus(status);
        }

        // The portfolio sees the quote under this service's name before any consumer receives it.
        QouteProcess(q);

        // Plain clients and reserve clients receive the same quote; a receiver that is stopped,
        // being destroyed or is the quote's own source is skipped.
        for (const QList<TService*>* list : {&qClientList, &ReserveClients}) {
            for (TService* r : *list) {
                // Never back to the producer: a self-link or a loop of links
                // would relay the same quote for ever.
                if (!r || r == this || r->State != 1 || r->Destroying ||
                    r->ServiceID == q.ServiceID)
                    continue;
                Deliver(r, q);
            }
        }
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".QuotePost: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".QuotePost: ") + UnknownExceptionText());
    }
    // Also reached after a caught failure, so the quote returns to the pool on that path too.
    FreeQuote(quote);
}

void TService::QTimerEvent() {
    // Guards against re-entry: a QuoteProcess that runs an event loop (as Stop does) could fire
    // this timer again while the queue is being drained.
    if (QueueBusy) return;
    QueueBusy = true;
    try {
        while (!InQueue.empty()) {
            std::unique_ptr<TQuote> q = std::move(InQueue.front());
            InQueue.pop_front();
            if (!q) continue;
            // Each quote has its own try block, so one failing quote is logged and the rest of the
            // queue is still processed.
            try {
                QuoteProcess(*q);
            } catch (const std::exception& e) {
                ServiceError(Name + QStringLiteral(".QTimerEvent.QuoteProcess: ") +
                             ExceptionText(e));
            } catch (...) {
                ServiceError(Name + QStringLiteral(".QTimerEvent.QuoteProcess: ") +
                             UnknownExceptionText());
            }
            try {
                FreeQuote(q);
            } catch (...) {
            }
        }
    } catch (...) {
    }
    // The queue is empty here unless the outer catch fired; the timer stops and Deliver starts it
    // again on the next quote.
    QueueBusy = false;
    QueueTimer.stop();
}

// The base handling posts a copy through this service's QuotePost; its ServiceID stays the
// source's, so it is not counted as own data and the relay skips the source.
void TService::QuoteProcess(TQuote& quote) {
    Trap(this, QStringLiteral(".#QuoteProcess "), [&] {
        std::unique_ptr<TQuote> copy = CopyQuote(quote, quote.Name);
        QuotePost(copy);
    });
}

void TService::QouteProcess(const TQuote& quote) {
    if (TKxPortfolio* pf = Kx().Portfolio) pf->QouteProcess(quote, Name);
}

// ---- Start and stop ----

void TService::Start(const TStartSource& source) {
    // Any failure while building the start-source line is swallowed so it cannot stop the start.
    Trap(this, QStringLiteral(".Start "), [&] {
        try {
            const QString prefix = QStringLiteral("Источник запуска: ");
            QString text;
            // Code -1 with a service names that service (or "self"); other known codes map to
            // fixed texts, and an unknown code is logged as "#" plus its number.
            if (source.Code == -1 && source.Service == this) {
                text = QStringLiteral("сам сервис (self)");
            } else if (source.Code == -1 && source.Service) {
                text = source.Service->Name;
            } else {
                switch (source.Code) {
                case 0:
                case -1:
                    text = QStringLiteral("nil");
                    break;
                case 2:
                    text = QStringLiteral("автозапуск созданного сервиса TradeStation.");
                    break;
                case 3:
                    text = QStringLiteral("ручной запуск.");
                    break;
                case 4:
                    text = QStringLiteral("запуск srNetClientFX после изменения настроек символа.");
                    break;
                case 5:
                    text = QStringLiteral("запуск по включению автозапуска сервиса.");
                    break;
                case 6:
                    text = QStringLiteral("запуск во время загрузки KX.");
                    break;
                case 7:
                    text = QStringLiteral("запуск из LoadService.");
                    break;
                case 8:
                    text = QStringLiteral("запуск из InitCharts.");
                    break;
                case 9:
                    text = QStringLiteral("AfterSendErrorReport.");
                    break;
                default:
                    text = QStringLiteral("#") + QString::number(source.Code);
                }
            }
            Log(prefix + text);
        } catch (...) {
        }
        StopPending = StopSeen = false;
        State = 1;
        // SelfStarted is true only when no service is using this one as a reserve.
        SelfStarted = ReserveUsers == 0;
        RepaintCell(1);
        if (IServicesView* v = View()) v->RefreshButtons();
        // The watchdog timer runs only for quote sources.
        if (IsQuoteSource) ControlTimer.start();
        const qint64 now = NowMs();
        ConnectStart = LastDataRestart = now;
        SetConnected(false);
        // During a restart the alert bases are kept, so alert timing carries on across the
        // restart.
        if (!Restarting) LastDataAlert = ConnectAlertBase = now;
        LogLevel(QStringLiteral("Сервис запущен"), 0);
        StartTime = LocalNowValue();
        QuoteCount = 0;
        DataCheckOff = false;
        // QuoteCount restarts at 0, so the first-quote line and the 500-quote lines count from
        // this start.
        StartTick = Kx().Seconds;
    });
}

void TService::Stop() {
    Trap(this, QStringLiteral(".Stop "), [&] {
        State = 0;
        if (IServicesView* v = View()) {
            if (GridRow > 0) v->RepaintRow(GridRow);
            v->RefreshButtons();
        }
        SetHaveData(false);
        // With StopPending set, the watchdog is run at zero interval and this Stop waits in a
        // local event loop until StopSeen, or until StopWaitMs passes.
        if (StopPending) {
            // Let the watchdog run once and see the stopped state; at once,
            // not after its period.
            const int interval = ControlTimer.interval();
            ControlTimer.setInterval(0);
            ControlTimer.start();
            if (!StopSeen && QCoreApplication::instance()) {
                QEventLoop loop;
                QTimer deadline;
                deadline.setSingleShot(true);
                connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
                deadline.start(StopWaitMs);
                // m_stopLoop holds the innermost waiting loop; saving and restoring it around exec
                // chains nested Stops.
                QEventLoop* outer = m_stopLoop;
                m_stopLoop = &loop;
                loop.exec();
                m_stopLoop = outer;
                // A Stop waiting further out has its answer too.
                if (outer && StopSeen) outer->quit();
            }
            ControlTimer.stop();
            // The original interval returns, so a later Start runs the watchdog at its normal
            // period.
            ControlTimer.setInterval(interval);
            StopPending = false;
        }
        if (QuoteCount > 0) Log(kCountText.arg(QuoteCount));
        LogLevel(QStringLiteral("Сервис остановлен"), 0);
        SetStatus(QString());
        SelfStarted = false;
        // A restart keeps the reserve state; a real stop clears ReserveUsers and, when ReserveID
        // is positive, releases the reserve.
        if (!Restarting) {
            ReserveUsers = 0;
            if (ReserveID > 0) {
                LogLevel(QStringLiteral("Остановка резервного сервиса"), 0);
                ReleaseReserve();
            }
        }
    });
}

// ---- State ----

void TService::SetConnected(bool flag) {
    // Logs only on the change from disconnected to connected, and each connect restarts both
    // connection timestamps.
    if (flag && !Connected) LogMessage(QStringLiteral("Связь установлена"));
    Connected = flag;
    if (flag) ConnectStart = ConnectAlertBase = NowMs();
}

void TService::SetHaveData(bool flag) {
    // HaveDataTicks restarts on every call, even when the mark is unchanged.
    const bool changed = HaveDataMark != flag;
    HaveDataMark = flag;
    HaveDataTicks = 0;
    // Every own quote sets the mark; only a change needs painting.
    if (changed) RepaintCell(2);
}

void TService::SetStatus(const QString& text) {
    QString t = LogText(text);
    // Compared after LogText, so an unchanged status neither repaints nor reallocates.
    if (t == Status) return;
    Status = std::move(t);
    RepaintCell(4);
}

void TService::HaveData() {
    Trap(this, QStringLiteral(".HaveData: "), [&] {
        // Fresh data resets both data timestamps, so neither the restart check nor the alert
        // fires, and releases any reserve in use.
        LastDataRestart = LastDataAlert = NowMs();
        ReleaseReserve();
    });
}

bool TService::LogEnabled() const {
    // LogMode 0 turns off LogLevel output; Log itself does not check it.
    return Kx().LogMode != 0;
}

IServicesView* TService::View() {
    TKxServices* services = Kx().Services;
    return services ? services->View() : nullptr;
}

qint64 TService::NowMs() {
    const auto& clock = Kx().MonotonicMs;
    // Without a clock every timestamp is 0.
    return clock ? clock() : 0;
}

void TService::RepaintCell(int column) {
    // A GridRow of 0 or less means the service has no grid row, so nothing is painted.
    if (GridRow <= 0) return;
    if (IServicesView* v = View()) v->RepaintCell(GridRow, column);
}

// Negative input gives 00:00:00 and hours do not wrap: 3723500 ms gives "01:02:03", 100 hours
// gives "100:00:00".
QString TService::TimeText(qint64 ms) {
    const qint64 total = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString TService::LogFileNamePart(const QString& stored, const QString& def) {
    QString s = stored;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes count as separators, so Windows and Unix paths both lose their folders; "." and
    // ".." are refused like an empty name.
    s = s.mid(s.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return def;
    return s;
}

// ---- Log family ----

bool TService::PassesProtoFilter(const QString& text) const {
    // An empty filter passes everything; otherwise any of up to 100 space-separated words found in
    // the text, ignoring case, passes it; an empty word from a doubled space ends the scan.
    if (ProtoFilter.isEmpty()) return true;
    int taken = 0;
    for (QStringView word : QStringView(ProtoFilter).split(QLatin1Char(' '))) {
        if (word.isEmpty() || ++taken > 100) break;
        if (text.contains(word, Qt::CaseInsensitive)) return true;
    }
    return false;
}

void TService::LogToWindow(const QString& line) {
    if (!Form) return;
    // The window keeps at most about 1500 lines: on passing that it is cut back to the last 1000.
    if (Form->LogLineCount() > 1500) Form->KeepLastLogLines(1000);
    Form->AppendLog(line);
}

void TService::Log(const QString& text) {
    try {
        const QString t = LogText(text);
        if (!PassesProtoFilter(t)) return;
        const QDateTime now = LogNow();
        // The window line has the time of day; the file line is built by LogLine from the same
        // moment.
        if (Form)
            LogToWindow(now.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" | ") + t);
        // The file name and header follow the settings; built again only
        // when those change (a quote burst logs thousands of lines).
        TLogNames& n = LogNamesCache()[this];
        if (n.id != ServiceID || n.language != Kx().Language || n.logFile != LogFile ||
            n.name != Name) {
            n.logFile = LogFile;
            n.name = Name;
            n.id = ServiceID;
            n.language = Kx().Language;
            n.file =
                LogFileNamePart(LogFile, QStringLiteral("Service") + QString::number(ServiceID) +
                                             QStringLiteral(".log"));
            n.header = LogText(QStringLiteral("Log файл относится к сервису: ") + Name +
                               QStringLiteral(" ID ") + QString::number(ServiceID));
        }
        WriteLogFile(LogLine(now, t), n.file, n.header, false, Kx().MainLogFirstWrite);
    } catch (...) {
    }
}

void TService::LogForm(const QString& text) {
    // LogMode 2 sends window messages to the file as well through Log; in other modes they go to
    // the window only.
    if (Kx().LogMode == 2) {
        Log(text);
        return;
    }
    try {
        LogToWindow(LogText(text));
    } catch (...) {
    }
}

void TService::LogMessage(const QString& text) {
    LogForm(text);
    SetStatus(text);
}

void TService::LogLevel(const QString& text, int level) {
    // Level 0 logs whenever LogMode is non-zero; a higher level needs LogMode at least that high.
    if (Kx().LogMode >= level && LogEnabled()) Log(text);
}

void TService::LogStatus(const QString& text) {
    Log(text);
    SetStatus(text);
}

void TService::LogLevelStatus(const QString& text) {
    LogLevel(text, 0);
    SetStatus(text);
}

void TService::lgh(const QString& title, const char* buffer, int length) {
    try {
        // A null buffer or negative length still logs the header, with size 0.
        if (!buffer || length < 0) length = 0;
        const QDateTime now = Kx().LocalNow();
        Log(title + QStringLiteral(" size ") + QString::number(length) + QLatin1Char(' ') +
            now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
            now.toString(QStringLiteral("HH:mm:ss")));
        static const char kHex[] = "0123456789ABCDEF";
        // Sixteen bytes per line: a 48-column hex part padded with spaces, then the characters,
        // with bytes below 32 shown as '.' and the rest decoded from CP1251; bytes 41 0A give "41
        // 0A" and "A.".
        for (int off = 0; off < length; off += 16) {
            const int n = std::min(16, length - off);
            QByteArray hex(48, ' ');
            QByteArray chars(n, '.');
            for (int i = 0; i < n; ++i) {
                const auto b = static_cast<unsigned char>(buffer[off + i]);
                hex[i * 3] = kHex[b >> 4];
                hex[i * 3 + 1] = kHex[b & 15];
                if (b >= 32) chars[i] = static_cast<char>(b);
            }
            Log(QString::fromLatin1(hex) + QStringLiteral("  ") + Cp1251ToString(chars));
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("lgh: ") + title + QStringLiteral(": ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("lgh: ") + title + QStringLiteral(": ") + UnknownExceptionText());
    }
}

void TService::ServiceError(const QString& text) {
    try {
        // Goes to both the program's error log and this service's own log; failures of either are
        // swallowed.
        ErrorLog(text);
        Log(text);
    } catch (...) {
    }
}

} // namespace kx
