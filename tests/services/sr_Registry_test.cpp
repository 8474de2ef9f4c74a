/*
 * Exercises the service registry TKxServices through fake service classes registered under the
 * real class names, each carrying the flags listed in kFakes. Each test writes INI text to a
 * temporary file and builds a fresh registry bound to a recording view. It then loads, adds,
 * deletes, moves or stops services and checks list order, grid rows, INI contents, log panel lines
 * and the questions sent to the test prompter. Every fake Start is appended to one shared static
 * list, which the fixture clears on construction. Fake factories are registered when the fixture
 * is built and removed only after the registry has been destroyed.
 */
#include "sr_Registry.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "sr_Service.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace kx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// ---- Small service classes standing in for the real ones ----

struct TStartRecord {
    // One Start call: the service's ID and the code of the start source. The defaulted comparison
    // lets ElementsAre match whole records.
    int id;
    int code;
    bool operator==(const TStartRecord&) const = default;
};
// A function-local static shared by every fake across all tests. The fixture constructor clears
// it, so each test sees only its own starts.
std::vector<TStartRecord>& Starts() {
    static std::vector<TStartRecord> starts;
    return starts;
}

// The flags each fake copies onto TService in its constructor. onlyOne, quoteSource, newsSource
// and sourceMode drive the registry's one-only, linking and start-order rules.
struct TFakeKind {
    const char* className;
    bool onlyOne;
    bool quoteSource;
    bool newsSource;
    int sourceMode;
};

// Flags as the real classes set them.
const TFakeKind kFakes[] = {
    {"TsrNetClientFX", true, true, true, 0}, {"TSrRND", false, true, false, 0},
    {"TSrQBase", true, false, false, 1},     {"TSrODBC", false, false, false, 1},
    {"TSrDDEServer", true, false, false, 1}, {"TsrTS", true, false, false, 2},
};

class TFakeService : public TService {
public:
    // The class name is kept so that ClassName returns exactly the registered spelling, which the
    // tests compare against.
    TFakeService(int id, const TFakeKind& kind) : TService(id), m_class(kind.className) {
        OnlyOne = kind.onlyOne;
        IsQuoteSource = kind.quoteSource;
        IsNewsSource = kind.newsSource;
        SourceMode = kind.sourceMode;
    }
    QString ClassName() const override { return m_class; }
    // The start is recorded first and then handed to the base class. The record therefore also
    // shows the order in which the registry started services.
    void Start(const TStartSource& source) override {
        Starts().push_back({ServiceID, source.Code});
        TService::Start(source);
    }
    // A Stubborn fake skips the base Stop, so it stays running. The shutdown test uses this to
    // check how an unstopped service is reported.
    void Stop() override {
        if (!Stubborn) TService::Stop();
    }
    bool Stubborn = false;

private:
    QString m_class;
};

// Each factory captures a reference to an element of the namespace-scope array, so the flags it
// reads remain valid for as long as the factory is registered.
void RegisterFakes() {
    for (const TFakeKind& kind : kFakes)
        RegisterServiceClass(QString::fromLatin1(kind.className),
                             [&kind](int id) -> TService* { return new TFakeService(id, kind); });
}

// TsrPortalClient is not in kFakes, but one test registers it. It is removed here so that the next
// test starts without it.
void UnregisterFakes() {
    for (const TFakeKind& kind : kFakes)
        UnregisterServiceClass(QString::fromLatin1(kind.className));
    UnregisterServiceClass(QStringLiteral("TsrPortalClient"));
}

// Every callback is recorded as a short text line, so tests can check for a call with contains,
// such as "select 2" or "show 2 ''".
class TRecordingView : public IServicesView {
public:
    QStringList calls;
    void SelectRow(int row) override { calls << QStringLiteral("select %1").arg(row); }
    void ShowProperties(TService* s, const QString& page) override {
        calls << QStringLiteral("show %1 '%2'").arg(s->ServiceID).arg(page);
    }
    void RowCountChanged() override { calls << QStringLiteral("rows"); }
    void StopProgramTimers() override { calls << QStringLiteral("timers off"); }
};

bool HasCyrillic(const QString& text) {
    // Ё and ё lie outside the А–я code point range, so they are listed separately to cover the
    // whole Russian alphabet.
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    return text.contains(cyrillic);
}

class RegistryTest : public ::testing::Test {
protected:
    // The panel is attached and the starts are cleared before the fakes are registered, all before
    // any registry exists.
    RegistryTest() {
        env.ctx.LogMode = 2; // debug lines reach the panel
        env.ctx.SetLogPanel(&panel);
        Starts().clear();
        RegisterFakes();
    }
    // The registry and portfolio are destroyed first, while the fake classes are still registered
    // and the panel still attached. Only then are the classes removed and the panel detached.
    ~RegistryTest() override {
        reg.reset();
        portfolio.reset();
        UnregisterFakes();
        env.ctx.SetLogPanel(nullptr);
    }

    // The current INI object is dropped before the file is rewritten, and a new object is then
    // opened on the fresh text. Each Load therefore reads exactly the text it is given.
    void UseIni(const QByteArray& text) {
        env.ctx.Ini.reset();
        test::WriteAll(env.Path("Kestrelix.ini"), text);
        env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path("Kestrelix.ini"));
    }
    TKXIniFile& Ini() { return *env.ctx.Ini; }
    // UpdateFile flushes the in-memory INI to disk, so the raw bytes include every change the
    // registry made.
    QByteArray IniFile() {
        Ini().UpdateFile();
        return test::ReadAll(env.Path("Kestrelix.ini"));
    }

    // The old registry is destroyed before the new one is built. The context's Services slot is
    // taken only by a registry created while it is empty, so building the new one first would
    // leave the slot with the old one.
    TKxServices& Fresh() {
        reg.reset();
        reg = std::make_unique<TKxServices>();
        reg->SetView(&view);
        return *reg;
    }
    // The order matters: the INI is written first, then a fresh registry reads it in LoadService.
    TKxServices& Load(const QByteArray& ini) {
        UseIni(ini);
        TKxServices& r = Fresh();
        r.LoadService();
        return r;
    }

    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const TService* s : reg->ServiceList())
            ids.push_back(s->ServiceID);
        return ids;
    }
    std::vector<int> GridRows() const {
        std::vector<int> rows;
        for (const TService* s : reg->ServiceList())
            rows.push_back(s->GridRow);
        return rows;
    }
    static std::vector<int> IdsOf(const QList<TService*>& list) {
        std::vector<int> ids;
        for (const TService* s : list)
            ids.push_back(s->ServiceID);
        return ids;
    }
    // FindService fills the out parameter. Since it starts as nullptr, an unknown ID returns
    // nullptr, which the delete tests use to confirm removal.
    TService* Service(int id) const {
        TService* s = nullptr;
        reg->FindService(id, s);
        return s;
    }
    int TypeOf(const char* className) const { return reg->TypeIndex(QLatin1String(className)); }

    // The panel's lines without their time stamps.
    QStringList Lines() const {
        QStringList out;
        for (const QString& line : panel.Lines())
            out << line.mid(line.indexOf(QLatin1String("  ")) + 2);
        return out;
    }
    // Matches a whole line exactly, so a shorter message does not count as a longer one that
    // happens to contain it.
    bool Logged(const QString& text) const { return Lines().contains(text); }
    // Converted to std::string so that gmock matchers such as HasSubstr and IsEmpty can be
    // applied.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const QString& line : test::ErrorLines(panel))
            out.push_back(line.toStdString());
        return out;
    }
    // Only the question texts, in the order they were asked. Captions are checked separately where
    // needed.
    QStringList Asked() const {
        QStringList out;
        for (const TMsgDlgRequest& r : env.prompter.asked)
            out << r.text;
        return out;
    }

    TLogPanel panel;
    test::KxTestEnv env;
    TRecordingView view;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TKxServices> reg;
};

// ---- Types and names ----

TEST_F(RegistryTest, ElevenTypesInOrderWithRussianDescriptions) {
    // MakeServiceListCorp fills the type table without reading any INI.
    TKxServices& r = Fresh();
    r.MakeServiceListCorp();
    const auto& types = r.ServiceTypes();
    // The table position is the type index that TypeIndex returns and that AddService and CanAdd
    // accept, so valid indexes run from 0 to 10.
    ASSERT_EQ(types.size(), 11);
    const char* expected[][3] = {
        {"Galvorin Internet Server", "TsrNetClientFX", "TfrmNetClientFX"},
        {"Galvorin History Server", "TsrHistoryServer", "TfrmHistoryServer"},
        {"Portal Server", "TsrPortalServer", "TfrmPortalServer"},
        {"Portal Client", "TsrPortalClient", "TfrmPortalClient"},
        {"Portal Redirector", "TSrRedirectorMS", "TfrmRedirectorMS"},
        {"TradeStation", "TsrTS", "TfrmTS"},
        {"DDE Server", "TSrDDEServer", "TfrmDDEServer"},
        {"ODBC Export", "TSrODBC", "TfrmODBC"},
        {"History Database", "TSrQBase", "TfrmQBase"},
        {"ASCII Maker", "TSrQBaseAscii", "TfrmQBaseAscii"},
        {"Random", "TSrRND", "TfrmRND"},
    };
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(types[i].Title, QLatin1String(expected[i][0]));
        EXPECT_EQ(types[i].ClassName, QLatin1String(expected[i][1]));
        EXPECT_EQ(types[i].FormClassName, QLatin1String(expected[i][2]));
        // Language 0 is the default, so the shown description is the Russian one itself.
        EXPECT_EQ(types[i].Description, types[i].DescriptionRu); // Russian mode
        EXPECT_TRUE(HasCyrillic(types[i].DescriptionRu));
        EXPECT_FALSE(types[i].Present);
    }
    // The first description starts with a Latin "C"; two have a second paragraph.
    EXPECT_EQ(types[0].DescriptionRu.at(0), QChar(u'C'));
    // The second character is checked to be Cyrillic, so only the first letter is Latin.
    EXPECT_EQ(types[0].DescriptionRu.at(1), QChar(u'е'));
    EXPECT_EQ(types[0].DescriptionRu.count(QStringLiteral("\r\n\r\n")), 1);
    EXPECT_EQ(types[3].DescriptionRu.count(QStringLiteral("\r\n\r\n")), 1);
    EXPECT_EQ(types[10].DescriptionRu, QStringLiteral("Генератор случайных чисел."));
    // Factories only for the classes built (here: the stand-ins).
    EXPECT_TRUE(types[0].Factory);
    // TsrNetClientFX is among the fakes and gets a factory. TsrHistoryServer and TsrPortalClient
    // are not registered here.
    EXPECT_FALSE(types[1].Factory);
    EXPECT_FALSE(types[3].Factory);
}

TEST_F(RegistryTest, EnglishDescriptionsComeFromTheShippedDictionary) {
    // The dictionary is loaded from the test binary's directory. Language 1 then makes Description
    // a translation, while DescriptionRu keeps the Russian text.
    ASSERT_TRUE(env.ctx.Tr().Load(QCoreApplication::applicationDirPath() + "/Kestrelix.mld"));
    env.ctx.Language = 1;
    TKxServices& r = Fresh();
    r.MakeServiceListCorp();
    for (const TmkService& t : r.ServiceTypes()) {
        SCOPED_TRACE(t.Title.toStdString());
        EXPECT_FALSE(HasCyrillic(t.Description)) << t.Description.toStdString();
        // The translation must keep the same number of blank-line paragraph breaks as the Russian
        // text.
        EXPECT_EQ(t.Description.count(QStringLiteral("\r\n\r\n")),
                  t.DescriptionRu.count(QStringLiteral("\r\n\r\n")));
        EXPECT_TRUE(HasCyrillic(t.DescriptionRu));
    }
    // Changing the language alone does not update the table. RetranslateTypes has to run before
    // Description matches the Russian text again.
    env.ctx.Language = 0;
    r.RetranslateTypes();
    EXPECT_EQ(r.ServiceTypes()[0].Description, r.ServiceTypes()[0].DescriptionRu);
}

TEST_F(RegistryTest, ClassNamesAreNormalised) {
    // The cases follow these rules: trim, upper-case, prefix a missing T, and turn a FRM prefix
    // into SR when something follows it. For example, "tfrmodbc" becomes "TFRMODBC" and then
    // "TSRODBC", "TFRM" is kept as it is, and "" becomes "T".
    const std::pair<const char*, const char*> cases[] = {
        {"TsrNetClientFX", "TSRNETCLIENTFX"},
        {"srODBC", "TSRODBC"},
        {"TfrmODBC", "TSRODBC"}, // a window class gives its service class
        {"frmODBC", "TSRODBC"},
        {"tfrmodbc", "TSRODBC"},
        {"TFRM", "TFRM"}, // nothing after the prefix: kept
        {"FRM", "TFRM"},
        {" TSrODBC ", "TSRODBC"},
        {"", "T"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TKxServices::NormaliseClassName(QLatin1String(in)), QLatin1String(out)) << in;
}

TEST_F(RegistryTest, CreateServiceAcceptsAnySpellingOfAKnownClass) {
    TKxServices& r = Fresh();
    // "TfrmODBC" normalises to TSRODBC and so finds the factory registered as "TSrODBC". The fake
    // then reports that registered spelling.
    std::unique_ptr<TService> a(r.CreateService(QStringLiteral("TfrmODBC"), 4));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ClassName(), QStringLiteral("TSrODBC"));
    EXPECT_EQ(a->ServiceID, 4);
    std::unique_ptr<TService> b(r.CreateService(QStringLiteral("srodbc"), 5));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ServiceID, 5);
    // Unknown names give nothing, and say nothing.
    EXPECT_EQ(r.CreateService(QStringLiteral("TSrNothing"), 6), nullptr);
    EXPECT_EQ(r.CreateService(QStringLiteral("TfrmNothing"), 6), nullptr);
    EXPECT_THAT(Errors(), IsEmpty());
    EXPECT_FALSE(Lines().join('\n').contains(QStringLiteral("TSrNothing")));
}

TEST_F(RegistryTest, ClassNotBuiltIsReportedNotAvailable) {
    TKxServices& r = Fresh();
    // The type is listed in the table but has no factory. This is logged as a plain line rather
    // than an error.
    EXPECT_EQ(r.CreateService(QStringLiteral("TsrPortalClient"), 3), nullptr);
    EXPECT_TRUE(
        Logged(QStringLiteral("Сервис TsrPortalClient недоступен в этой версии программы")));
    EXPECT_THAT(Errors(), IsEmpty());
    // The availability check normalises the name too, so the lower-case window spelling "tfrmodbc"
    // is found.
    EXPECT_FALSE(IsServiceClassAvailable(QStringLiteral("TsrPortalClient")));
    EXPECT_TRUE(IsServiceClassAvailable(QStringLiteral("tfrmodbc")));
}

// ---- Loading ----

TEST_F(RegistryTest, LoadWritesItsStepsAndKeepsTheStoredNames) {
    // The stored Name "  Feed  " comes back trimmed. The NetClient and QBase pointers are set from
    // the class of each loaded service, and a window-class spelling in Class is accepted.
    TKxServices& r = Load("[Main]\nServiceID=3\n"
                          "[Service_1]\nClass=TsrQBase\nName=Base\n"
                          "[Service_2]\nClass=TsrNetClientFX\nName=  Feed  \n"
                          "[Service_3]\nClass=TfrmODBC\nName=Export\n");
    EXPECT_THAT(Ids(), ElementsAre(1, 2, 3));
    EXPECT_THAT(GridRows(), ElementsAre(1, 2, 3));
    EXPECT_EQ(Service(2)->Name, QStringLiteral("Feed"));
    EXPECT_EQ(r.NetClient, Service(2));
    EXPECT_EQ(r.QBase, Service(1));
    QStringList expected = {
        "Загрузка сервиса Base/TsrQBase",
        "Загрузка сервиса Feed/TsrNetClientFX",
        "Загрузка сервиса Export/TfrmODBC",
        "Подключение qClientList",
        "Подключение nClientList",
        "Сортировка сервисов",
        "Запуск источников данных",
        "Запуск клиентов",
        "Инициализация интерфейса списка сервисов",
        "Загрузка сервисов завершена",
    };
    // Only the known step lines are kept, so other log output between them does not affect the
    // order check.
    QStringList steps;
    for (const QString& line : Lines())
        if (expected.contains(line)) steps << line;
    EXPECT_EQ(steps, expected);
    EXPECT_THAT(Errors(), IsEmpty());
    EXPECT_TRUE(r.Loaded());
    // The registry already reports Loaded, so this call must not read the sections a second time.
    r.LoadService(); // once only
    EXPECT_THAT(Ids(), ElementsAre(1, 2, 3));
}

TEST_F(RegistryTest, SecondServiceOfAOneOnlyClassIsNotCreated) {
    // TsrNetClientFX is one-only, so Service_2 is skipped without an error. ID 2 is simply missing
    // from the list, while TSrRND may still be created again.
    TKxServices& r = Load("[Main]\nServiceID=4\n"
                          "[Service_1]\nClass=TsrNetClientFX\n"
                          "[Service_2]\nClass=TsrNetClientFX\n"
                          "[Service_3]\nClass=TSrQBase\n"
                          "[Service_4]\nClass=TSrRND\n");
    EXPECT_THAT(Ids(), ElementsAre(1, 3, 4));
    EXPECT_EQ(r.NetClient, Service(1));
    EXPECT_TRUE(r.ServiceTypes()[0].Present);
    EXPECT_THAT(Errors(), IsEmpty());
    // A class that is not one-only may come twice.
    std::unique_ptr<TService> second(r.CreateService(QStringLiteral("TSrRND"), 9));
    EXPECT_TRUE(second);
}

TEST_F(RegistryTest, SectionsBeyondTheCounterOrWithoutClassAreSkipped) {
    // The counter is 3, so Service_4 is never read. Service_2 lacks Class, Service_3 names an
    // unknown class, and Service_x is not numbered, which leaves only ID 1.
    Load("[Main]\nServiceID=3\n"
         "[Service_1]\nClass=TSrQBase\n"
         "[Service_2]\nName=Half made\n"
         "[Service_3]\nClass=TSrUnknown\n"
         "[Service_4]\nClass=TSrODBC\n"
         "[Service_x]\nClass=TSrODBC\n");
    EXPECT_THAT(Ids(), ElementsAre(1));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(RegistryTest, SlSortOrdersListedServicesFirst) {
    // Listed IDs come first in listed order, repeats and unknown IDs are dropped, and the rest
    // follow in ID order. For example, Count=4 listing 5, 5, 9 and 2 gives 5 and 2, then the
    // remaining 1. Count=0 ignores any keys. Grid rows are always 1 to n in list order.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"[SlSort]\nCount=2\n0=5\n1=2\n", {5, 2, 1}},
        {"[SlSort]\nCount=4\n0=5\n1=5\n2=9\n3=2\n", {5, 2, 1}}, // repeated and unknown IDs
        {"[SlSort]\nCount=0\n0=5\n", {1, 2, 5}},
        {"", {1, 2, 5}},
    };
    for (const auto& [slSort, order] : cases) {
        SCOPED_TRACE(slSort);
        Load(QByteArray("[Main]\nServiceID=5\n"
                        "[Service_1]\nClass=TSrQBase\n"
                        "[Service_2]\nClass=TSrODBC\n"
                        "[Service_5]\nClass=TSrRND\n") +
             slSort);
        EXPECT_EQ(Ids(), order);
        EXPECT_THAT(GridRows(), ElementsAre(1, 2, 3));
    }
}

TEST_F(RegistryTest, WrittenOrderIsReadBack) {
    // Count=9 with a key 8 left over from an earlier write, to show that rewriting removes it.
    TKxServices& r = Load("[Main]\nServiceID=3\n"
                          "[Service_1]\nClass=TSrQBase\n"
                          "[Service_2]\nClass=TSrODBC\n"
                          "[Service_3]\nClass=TSrRND\n"
                          "[SlSort]\nCount=9\n0=1\n1=2\n2=3\n8=1\n");
    // Moving row 3 up onto row 1 places service 3 before service 1.
    r.MoveService(3, 1);
    // The section is rewritten as Count plus keys 0 to n-1 in list order. Every other key,
    // including 8, is removed.
    r.WriteSlSort();
    EXPECT_EQ(Ini().ReadInteger("SlSort", "Count", 0), 3);
    EXPECT_EQ(Ini().ReadInteger("SlSort", "0", 0), 3);
    EXPECT_EQ(Ini().ReadInteger("SlSort", "1", 0), 1);
    EXPECT_EQ(Ini().ReadInteger("SlSort", "2", 0), 2);
    EXPECT_FALSE(Ini().ValueExists("SlSort", "8")); // no stale keys
    Fresh().LoadService();
    EXPECT_THAT(Ids(), ElementsAre(3, 1, 2));
}

// In this layout, Client keys in a consumer's section name its sources. Service 2 reads from 3, so
// 2 ends up in service 3's qClientList. SlSort puts 2 and 4 first, and service 5 does not
// autostart.
const char kStartIni[] = "[Main]\nServiceID=5\n"
                         "[Service_1]\nClass=TSrQBase\nAutoStart=1\n"
                         "[Service_2]\nClass=TSrODBC\nAutoStart=1\nClientCount=1\nClient1=3\n"
                         "[Service_3]\nClass=TSrRND\nName=Random\nAutoStart=1\n"
                         "[Service_4]\nClass=TsrNetClientFX\nName=Feed\nAutoStart=1\n"
                         "[Service_5]\nClass=TSrDDEServer\nAutoStart=0\n"
                         "[SlSort]\nCount=2\n0=2\n1=4\n";

TEST_F(RegistryTest, AutoStartStartsSourcesFirstThenConsumers) {
    Load(kStartIni);
    // Quote sources 4 and 3 start before consumers 2 and 1, each group in list order. Service 5 is
    // never started.
    EXPECT_THAT(Ids(), ElementsAre(2, 4, 1, 3, 5));
    // Each group in display order; sources with 6, consumers with 7.
    EXPECT_THAT(Starts(), ElementsAre(TStartRecord{4, 6}, TStartRecord{3, 6}, TStartRecord{2, 7},
                                      TStartRecord{1, 7}));
    EXPECT_TRUE(Service(2)->IsRunning());
    EXPECT_TRUE(Service(5)->IsStopped());
    const QStringList lines = Lines();
    const auto at = [&](const char* text) { return lines.indexOf(QString::fromUtf8(text)); };
    EXPECT_LT(at("Запуск источников данных"), at("Запуск: Feed"));
    EXPECT_LT(at("Запуск: Feed"), at("Запуск: Random"));
    EXPECT_LT(at("Запуск: Random"), at("Запуск клиентов"));
    EXPECT_FALSE(Logged(QStringLiteral("Пропуск запуска источников данных")));
}

TEST_F(RegistryTest, NoAutoStartLoadsAndLinksButStartsNothing) {
    // With NoAutoStart, loading and linking still happen but no Start is called.
    env.ctx.NoAutoStart = true;
    Load(kStartIni);
    EXPECT_THAT(Ids(), ElementsAre(2, 4, 1, 3, 5));
    EXPECT_THAT(Starts(), IsEmpty());
    for (const TService* s : reg->ServiceList())
        EXPECT_TRUE(s->IsStopped());
    EXPECT_THAT(IdsOf(Service(3)->qClientList), ElementsAre(2));
    EXPECT_TRUE(Logged(QStringLiteral("Пропуск запуска источников данных")));
    EXPECT_FALSE(Logged(QStringLiteral("Запуск источников данных")));
}

TEST_F(RegistryTest, LinkingFollowsClientKeysAndSkipsSelfLinks) {
    env.ctx.NoAutoStart = true;
    Load("[Main]\nServiceID=7\n"
         "[Service_1]\nClass=TSrQBase\nClientCount=1\nClient1=3\n"
         // twice the same source: linked twice
         "[Service_2]\nClass=TSrODBC\nClientCount=2\nClient1=3\nClient2=3\n"
         "nClientCount=1\nnClient1=6\n"
         // no consumer: its client keys mean nothing
         "[Service_3]\nClass=TSrRND\nClientCount=1\nClient1=6\n"
         // itself, a zero, a missing ID, a source, a key past the count
         "[Service_4]\nClass=TSrODBC\nName=Loop\nClientCount=4\nClient1=4\n"
         "Client2=0\nClient3=99\nClient4=3\nClient5=6\n"
         // a damaged count; only the keys written as the program writes them
         "[Service_5]\nClass=TSrDDEServer\nClientCount=2000000000\n"
         "Client7=6\nClient07=3\n"
         // news from itself and from service 4
         "[Service_6]\nClass=TsrNetClientFX\nName=Feed\n"
         "nClientCount=2\nnClient1=6\nnClient2=4\n");
    // Service 3 collects 1, 2 twice, and 4 through Client4. The self link, the zero, the unknown
    // 99 and the key past the count are all dropped. Service_5's huge count only lets Client7 link
    // it to 6, and Client07 is ignored. Service_3 is a source, so its Client1=6 creates no link.
    // Service 6 skips its own nClient1 and joins service 4's news list.
    EXPECT_THAT(IdsOf(Service(3)->qClientList), ElementsAre(1, 2, 2, 4));
    EXPECT_THAT(IdsOf(Service(6)->qClientList), ElementsAre(5));
    EXPECT_THAT(IdsOf(Service(6)->nClientList), ElementsAre(2));
    EXPECT_THAT(IdsOf(Service(4)->nClientList), ElementsAre(6));
    EXPECT_THAT(IdsOf(Service(4)->qClientList), IsEmpty());
    EXPECT_TRUE(Logged(
        QStringLiteral("Сервис Loop указан источником самого себя (Client1), связь пропущена")));
    EXPECT_TRUE(Logged(
        QStringLiteral("Сервис Feed указан источником самого себя (nClient1), связь пропущена")));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(RegistryTest, DuplicateLinkDeliversEveryQuoteTwice) {
    env.ctx.NoAutoStart = true;
    // The portfolio holds EUR before any quote is posted.
    portfolio = std::make_unique<TKxPortfolio>();
    auto* eur = new TSymbol;
    eur->ID = 1;
    eur->SetName(QStringLiteral("EUR"));
    ASSERT_TRUE(portfolio->AddSymbol(eur));
    Load("[Main]\nServiceID=3\n"
         "[Service_1]\nClass=TSrQBase\n"
         "[Service_2]\nClass=TSrODBC\nClientCount=2\nClient1=3\nClient2=3\n"
         "[Service_3]\nClass=TSrRND\n");
    TService* source = Service(3);
    TService* consumer = Service(2);
    // Both are started by hand, because NoAutoStart kept loading from starting anything.
    source->Start(TStartSource::FromCode(3));
    consumer->Start(TStartSource::FromCode(3));
    std::unique_ptr<TQuote> q = source->NewQuote();
    q->Name = QStringLiteral("EUR");
    q->Bid = 1.2f;
    q->Ask = 1.2005f;
    // Posting delivers a copy to each entry of the source's qClientList. The doubled link
    // therefore queues two quotes, while service 1, which is not linked, gets none.
    source->QuotePost(q);
    ASSERT_EQ(consumer->InQueue.size(), 2u);
    EXPECT_FLOAT_EQ(consumer->InQueue[0]->Bid, 1.2f);
    EXPECT_FLOAT_EQ(consumer->InQueue[1]->Bid, 1.2f);
    EXPECT_TRUE(Service(1)->InQueue.empty());
}

// ---- The history database guarantee ----

TEST_F(RegistryTest, EmptySettingsWithoutHistoryDatabaseClassCreateNothing) {
    // Without the history database class, empty settings create nothing. The missing class is
    // logged as a plain line and no counter or section is written.
    UnregisterServiceClass(QStringLiteral("TSrQBase"));
    TKxServices& r = Load("");
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(r.QBase, nullptr);
    EXPECT_TRUE(Logged(QStringLiteral("Сервис TsrQBase недоступен в этой версии программы")));
    EXPECT_THAT(Errors(), IsEmpty());
    // An empty list still reports 2 grid rows, the same value as after deleting the last service.
    EXPECT_EQ(r.GridRowCount(), 2);
    EXPECT_FALSE(Ini().ValueExists(QStringLiteral("Main"), QStringLiteral("ServiceID")));
    EXPECT_FALSE(IniFile().contains("Service_"));
    EXPECT_TRUE(Logged(QStringLiteral("Загрузка сервисов завершена")));
}

TEST_F(RegistryTest, EmptySettingsGetAHistoryDatabaseWithIdOne) {
    // With the class registered, empty settings produce one service with ID 1. Its name and type
    // are the type's title, and the counter and section are written with the class spelled
    // "TsrQBase".
    TKxServices& r = Load("");
    ASSERT_THAT(Ids(), ElementsAre(1));
    TService* base = Service(1);
    EXPECT_EQ(r.QBase, base);
    EXPECT_EQ(base->Name, QStringLiteral("History Database"));
    EXPECT_EQ(base->ServiceType, QStringLiteral("History Database"));
    EXPECT_EQ(base->GridRow, 1);
    EXPECT_EQ(Ini().ReadInteger("Main", "ServiceID", 0), 1);
    EXPECT_EQ(Ini().ReadString("Service_1", "Class", ""), QStringLiteral("TsrQBase"));
    EXPECT_EQ(Ini().ReadString("Service_1", "Name", ""), QStringLiteral("History Database"));
    EXPECT_EQ(Ini().ReadString("Service_1", "ServiceType", ""), QStringLiteral("History Database"));
    // The next start finds it.
    Fresh().LoadService();
    EXPECT_THAT(Ids(), ElementsAre(1));
}

TEST_F(RegistryTest, HistoryDatabaseIsAddedAfterTheExistingServices) {
    // The only section is Service_2, yet the counter is 4. The history database therefore takes
    // counter+1 = 5, is appended after service 2, and the counter becomes 5.
    Load("[Main]\nServiceID=4\n[Service_2]\nClass=TSrRND\n");
    EXPECT_THAT(Ids(), ElementsAre(2, 5));
    EXPECT_EQ(Ini().ReadInteger("Main", "ServiceID", 0), 5);
}

TEST_F(RegistryTest, FirstRunShowsTheGeneralPageOnce) {
    // FirstRun=1 sets ShowMainTab on every loaded service and is then saved as false. The next
    // load leaves ShowMainTab off.
    Load("[Main]\nServiceID=2\nFirstRun=1\n"
         "[Service_1]\nClass=TSrQBase\n[Service_2]\nClass=TSrRND\n");
    for (const TService* s : reg->ServiceList())
        EXPECT_TRUE(s->ShowMainTab);
    EXPECT_FALSE(Ini().ReadBool("Main", "FirstRun", true));
    Fresh().LoadService();
    for (const TService* s : reg->ServiceList())
        EXPECT_FALSE(s->ShowMainTab);
}

// ---- Adding ----

TEST_F(RegistryTest, AddedServiceNeverGetsIdOne) {
    // The new ID is the larger of the counter and 1, plus 1. Empty, 0, -3 and 1 all give 2, while
    // 7 gives 8. The counter is saved as the new ID.
    const std::pair<const char*, int> cases[] = {
        {"", 2},
        {"[Main]\nServiceID=0\n", 2},
        {"[Main]\nServiceID=-3\n", 2},
        {"[Main]\nServiceID=1\n", 2},
        {"[Main]\nServiceID=7\n", 8},
    };
    // Without a history database class the loading takes no ID itself.
    UnregisterServiceClass(QStringLiteral("TSrQBase"));
    for (const auto& [ini, id] : cases) {
        SCOPED_TRACE(ini);
        env.ctx.NoAutoStart = true;
        TKxServices& r = Load(ini);
        const int before = static_cast<int>(r.ServiceList().size());
        TService* s = r.AddService(TypeOf("TSrODBC"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ServiceID, id);
        EXPECT_EQ(Ini().ReadInteger("Main", "ServiceID", 0), id);
        EXPECT_EQ(r.ServiceList().size(), before + 1);
        // A new service is appended, so its grid row is the old list size plus one.
        EXPECT_EQ(s->GridRow, before + 1);
    }
}

TEST_F(RegistryTest, AddServiceWritesItsSectionAndOpensItsWindowStopped) {
    env.ctx.NoAutoStart = true;
    // Counter 1 means the new service gets ID 2 and section Service_2. Its name and type default
    // to the type's title.
    TKxServices& r = Load("[Main]\nServiceID=1\n[Service_1]\nClass=TsrQBase\n");
    view.calls.clear();
    TService* s = r.AddService(TypeOf("TSrODBC"));
    ASSERT_NE(s, nullptr);
    const QString section = QStringLiteral("Service_2");
    EXPECT_EQ(Ini().ReadString(section, "Class", ""), QStringLiteral("TSrODBC"));
    EXPECT_EQ(Ini().ReadString(section, "Name", ""), QStringLiteral("ODBC Export"));
    EXPECT_EQ(Ini().ReadString(section, "ServiceType", ""), QStringLiteral("ODBC Export"));
    EXPECT_EQ(s->Name, QStringLiteral("ODBC Export"));
    EXPECT_EQ(s->ServiceType, QStringLiteral("ODBC Export"));
    EXPECT_TRUE(s->IsStopped());
    EXPECT_THAT(Starts(), IsEmpty());
    // The properties window opens with an empty page name and the new row is selected. The service
    // stays stopped and no Start is recorded.
    EXPECT_TRUE(view.calls.contains(QStringLiteral("show 2 ''")));
    EXPECT_TRUE(view.calls.contains(QStringLiteral("select 2")));
}

TEST_F(RegistryTest, AddDialogWarningsAndRefusals) {
    // TsrPortalClient is registered here, so the refusal checked is the automatic-add warning
    // rather than the not-available one.
    RegisterServiceClass(QStringLiteral("TsrPortalClient"), [](int id) -> TService* {
        static const TFakeKind kind{"TsrPortalClient", false, false, false, 1};
        return new TFakeService(id, kind);
    });
    TKxServices& r = Load("[Main]\nServiceID=1\n[Service_1]\nClass=TsrQBase\n");
    // RefreshPresent marks the history database type as present from the loaded list, which the
    // one-only warning needs.
    r.RefreshPresent();
    const int base = TypeOf("TSrQBase");
    EXPECT_TRUE(r.ServiceTypes()[base].Present);
    // Warnings are checked per case: a one-only type already present, a type added automatically,
    // and a type without a factory. An ordinary type gets an empty warning.
    EXPECT_EQ(r.AddWarning(base),
              QStringLiteral(
                  "Только один сервис данного типа может быть установлен и он у Вас уже есть!"));
    EXPECT_EQ(r.AddWarning(TypeOf("TsrPortalClient")),
              QStringLiteral("Сервис добавляется автоматически."));
    EXPECT_EQ(r.AddWarning(TypeOf("TsrHistoryServer")),
              QStringLiteral("Сервис данного типа недоступен в этой версии программы."));
    EXPECT_EQ(r.AddWarning(TypeOf("TSrODBC")), QString());
    EXPECT_TRUE(r.CanAdd(TypeOf("TSrODBC")));
    // -1 and 11 lie outside the 11 type indexes, so both are refused.
    EXPECT_FALSE(r.CanAdd(-1));
    EXPECT_FALSE(r.CanAdd(11));
    // None of the refused ones takes an ID.
    for (const char* cls : {"TSrQBase", "TsrPortalClient", "TsrHistoryServer"}) {
        EXPECT_EQ(r.AddService(TypeOf(cls)), nullptr) << cls;
        // The counter stays 1 after each refusal, so no ID is used up.
        EXPECT_EQ(Ini().ReadInteger("Main", "ServiceID", 0), 1) << cls;
    }
    EXPECT_EQ(r.AddService(-1), nullptr);
    EXPECT_EQ(r.AddService(11), nullptr);
    EXPECT_TRUE(
        Logged(QStringLiteral("Сервис TsrHistoryServer недоступен в этой версии программы")));
    EXPECT_THAT(IdsOf(r.ServiceList()), ElementsAre(1));
    // In English the warnings come from the shipped dictionary.
    ASSERT_TRUE(env.ctx.Tr().Load(QCoreApplication::applicationDirPath() + "/Kestrelix.mld"));
    env.ctx.Language = 1;
    // With the dictionary loaded and language 1, each of the three warnings is non-empty and
    // contains no Cyrillic.
    for (const char* cls : {"TSrQBase", "TsrPortalClient", "TsrHistoryServer"}) {
        const QString w = r.AddWarning(TypeOf(cls));
        EXPECT_FALSE(w.isEmpty()) << cls;
        EXPECT_FALSE(HasCyrillic(w)) << w.toStdString();
    }
}

TEST_F(RegistryTest, SingleSourceServiceGetsTheInternetSourceOrTheFirstQuoteSource) {
    env.ctx.NoAutoStart = true;
    struct Case {
        const char* ini;
        int source;
    };
    // TsrTS has sourceMode 2 and gets one source. A TsrNetClientFX is preferred even when an
    // earlier quote source exists (3 over 2). Otherwise the first quote source in list order is
    // used (2), and with none at all, 0 means no link.
    const Case cases[] = {
        {"[Main]\nServiceID=3\n[Service_1]\nClass=TSrQBase\n[Service_2]\nClass=TSrRND\n"
         "[Service_3]\nClass=TsrNetClientFX\n",
         3},
        {"[Main]\nServiceID=3\n[Service_1]\nClass=TSrQBase\n[Service_2]\nClass=TSrRND\n"
         "[Service_3]\nClass=TSrRND\n",
         2},
        {"[Main]\nServiceID=1\n[Service_1]\nClass=TSrQBase\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        TKxServices& r = Load(c.ini);
        TService* ts = r.AddService(TypeOf("TsrTS"));
        ASSERT_NE(ts, nullptr);
        if (c.source == 0) {
            EXPECT_FALSE(Ini().ValueExists(ts->Section, QStringLiteral("Client1")));
            continue;
        }
        // The link is written to the new section as ClientCount=1 and Client1, and the new service
        // is added to that source's qClientList.
        EXPECT_EQ(Ini().ReadInteger(ts->Section, "Client1", 0), c.source);
        EXPECT_EQ(Ini().ReadInteger(ts->Section, "ClientCount", 0), 1);
        EXPECT_THAT(IdsOf(Service(c.source)->qClientList), ElementsAre(ts->ServiceID));
        // Checking again does not link it twice.
        r.CheckServiceSource(ts);
        EXPECT_THAT(IdsOf(Service(c.source)->qClientList), ElementsAre(ts->ServiceID));
    }
}

TEST_F(RegistryTest, TradeStationOffer) {
    struct Case {
        const char* name;
        const char* ini;
        bool available;
        QList<int> answers;
        bool asked;
        bool created;
        const char* tsCheckAfter; // "" = not written
    };
    // TSCheck is "0" after any case where the class is built, whether the offer was answered,
    // skipped because TSCheck was already "0", or skipped because a TsrTS already exists. With the
    // class not built, nothing is written.
    const Case cases[] = {
        {"yes", "", true, {mrYes}, true, true, "0"},
        {"no", "", true, {mrNo}, true, false, "0"},
        {"already offered", "[Main]\nTSCheck=0\n", true, {mrYes}, false, false, "0"},
        {"class not built", "", false, {mrYes}, false, false, ""},
        {"service exists",
         "[Main]\nServiceID=2\n[Service_2]\nClass=TsrTS\n",
         true,
         {mrYes},
         false,
         false,
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The class is removed only for the not-built case. RegisterFakes at the end of the loop
        // restores the registrations before the next case.
        if (!c.available) UnregisterServiceClass(QStringLiteral("TsrTS"));
        env.ctx.NoAutoStart = true;
        TKxServices& r = Load(c.ini);
        // Everything recorded during loading is cleared, so the checks see only what TSAutoMake
        // did.
        Starts().clear();
        view.calls.clear();
        env.prompter.asked.clear();
        env.prompter.answers = c.answers;
        const int before = static_cast<int>(r.ServiceList().size());
        r.TSAutoMake();
        EXPECT_EQ(env.prompter.asked.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(env.prompter.asked[0].text,
                      QStringLiteral("Данная версия Kestrelix поддерживает работу с TradeStation "
                                     "9.1.\r\n\r\nДобавить сервис TradeStation, обеспечивающий "
                                     "передачу котировок и истории в TradeStation 9.1?"));
        }
        EXPECT_EQ(Ini().ReadString("Main", "TSCheck", ""), QLatin1String(c.tsCheckAfter));
        EXPECT_EQ(r.ServiceList().size(), before + (c.created ? 1 : 0));
        if (c.created) {
            TService* ts = r.ServiceList().last();
            EXPECT_GE(ts->ServiceID, 2);
            EXPECT_EQ(ts->Name, QStringLiteral("TradeStation"));
            EXPECT_EQ(ts->ServiceType, QStringLiteral("TradeStation"));
            // An accepted offer starts the new service with code 2 even though NoAutoStart is set.
            // AutoStart is also saved in its section.
            EXPECT_TRUE(ts->AutoStart);
            EXPECT_TRUE(ts->IsRunning());
            EXPECT_THAT(Starts(), ElementsAre(TStartRecord{ts->ServiceID, 2}));
            EXPECT_EQ(Ini().ReadString(ts->Section, "Class", ""), QStringLiteral("TsrTS"));
            EXPECT_EQ(Ini().ReadString(ts->Section, "Name", ""), QStringLiteral("TradeStation"));
            EXPECT_TRUE(Ini().ReadBool(ts->Section, "AutoStart", false));
            EXPECT_TRUE(
                view.calls.contains(QStringLiteral("show %1 'TradeStation'").arg(ts->ServiceID)));
        } else {
            EXPECT_THAT(Starts(), IsEmpty());
        }
        RegisterFakes();
    }
}

// ---- Deleting ----

const char kDeleteIni[] = "[Main]\nServiceID=5\n"
                          "[Service_1]\nClass=TSrQBase\n"
                          "[Service_2]\nClass=TsrNetClientFX\n"
                          "[Service_3]\nClass=TSrRND\n"
                          "[Service_4]\nClass=TSrODBC\nClientCount=1\nClient1=3\n"
                          "[Service_5]\nClass=TSrODBC\nCanDelete=0\n";

TEST_F(RegistryTest, DeleteAsksAndRefuses) {
    const QString reallyDelete = QStringLiteral("Вы действительно хотите удалить сервис?");
    const QString needed = QStringLiteral(
        "Сервис не может быть удален, т.к. необходим для полноценного функционирования программы.");
    const QString locked = QStringLiteral(
        "Сервис не может быть удален, пока включена опция \"Сервис нельзя удалять\" в настройках "
        "сервиса на закладке Общие.");
    struct Case {
        int id;
        bool confirm;
        QList<int> answers;
        bool deleted;
        QStringList asked;
    };
    // With ConfDelService the confirmation comes first, and no answer counts as No. Service 1 is
    // confirmed and then refused as needed, and service 2 is refused as needed without a question.
    // CanDelete=0 on service 5 gives the locked message. Service 3 is answered No.
    const Case cases[] = {
        {4, true, {mrNo}, false, {reallyDelete}},
        {4, true, {}, false, {reallyDelete}}, // closing the question is No
        {4, true, {mrYes}, true, {reallyDelete}},
        {4, false, {}, true, {}},
        {1, true, {mrYes}, false, {reallyDelete, needed}},
        {2, false, {}, false, {needed}},
        {5, false, {}, false, {locked}},
        {3, true, {mrNo}, false, {reallyDelete}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        env.ctx.NoAutoStart = true;
        env.ctx.ConfDelService = c.confirm;
        TKxServices& r = Load(kDeleteIni);
        env.prompter.asked.clear();
        env.prompter.answers = c.answers;
        EXPECT_EQ(r.DeleteService(Service(c.id)), c.deleted);
        EXPECT_EQ(Asked(), c.asked);
        // A deleted service can no longer be found, and its section is removed only when the
        // deletion happened.
        EXPECT_EQ(Service(c.id) == nullptr, c.deleted);
        EXPECT_EQ(Ini().SectionExists(QStringLiteral("Service_%1").arg(c.id)), !c.deleted);
        // The needed-service message is shown with the application name as its caption.
        if (c.asked.contains(needed)) {
            EXPECT_EQ(env.prompter.asked.last().caption, QStringLiteral("Kestrelix"));
        }
    }
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(RegistryTest, DeleteStopsFreesAndUnlinksTheService) {
    env.ctx.ConfDelService = false;
    TKxServices& r = Load(kDeleteIni);
    TService* consumer = Service(4);
    TService* source = Service(3);
    // Service 4 is started, so deleting it has to stop it.
    consumer->Start(TStartSource::FromCode(3));
    // A news link is added by hand so that unlinking from nClientList is checked as well as from
    // qClientList.
    source->nClientList.append(consumer);
    view.calls.clear();
    ASSERT_TRUE(r.DeleteService(consumer));
    EXPECT_THAT(Ids(), ElementsAre(1, 2, 3, 5));
    // The remaining services are renumbered 1 to 4 with no gap.
    EXPECT_THAT(GridRows(), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(IdsOf(source->qClientList), IsEmpty());
    EXPECT_THAT(IdsOf(source->nClientList), IsEmpty());
    EXPECT_FALSE(Ini().SectionExists(QStringLiteral("Service_4")));
    EXPECT_TRUE(view.calls.contains(QStringLiteral("rows")));
    // Four services give 5 grid rows. The empty-list and one-service cases both give 2, that is
    // the list size plus one, with at least one data row.
    EXPECT_EQ(r.GridRowCount(), 5);
    // Not in the list: nothing happens.
    EXPECT_FALSE(r.DeleteService(nullptr));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(RegistryTest, DeletingTheQuoteFileIsAsked) {
    struct Case {
        const char* folder;
        int answer;
        bool fileLeft;
    };
    // The file is named Base plus the three-digit ID plus .kxb, so deleting service 4 asks only
    // about Base004. Base003 must survive.
    const Case cases[] = {{"Database", mrYes, false},
                          {"Database", mrNo, true},
                          {"DataBase", mrYes, false}}; // found ignoring case
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.answer));
        env.ctx.ConfDelService = false;
        TKxServices& r = Load(kDeleteIni);
        // Both spellings are removed first, so each case sees only the folder it creates.
        QDir(env.Path("Database")).removeRecursively();
        QDir(env.Path("DataBase")).removeRecursively();
        QDir().mkpath(env.Path(c.folder));
        const QString file = env.Path(QStringLiteral("%1/Base004.kxb").arg(c.folder));
        test::WriteAll(file, "x");
        test::WriteAll(env.Path(QStringLiteral("%1/Base003.kxb").arg(c.folder)), "y");
        env.prompter.asked.clear();
        env.prompter.answers = {c.answer};
        ASSERT_TRUE(r.DeleteService(Service(4)));
        ASSERT_EQ(env.prompter.asked.size(), 1);
        EXPECT_EQ(env.prompter.asked[0].text,
                  QStringLiteral("Удалить файл базы котировок %1 ?").arg(file));
        EXPECT_EQ(QFile::exists(file), c.fileLeft);
        EXPECT_TRUE(QFile::exists(env.Path(QStringLiteral("%1/Base003.kxb").arg(c.folder))));
    }
}

TEST_F(RegistryTest, DeletingTheLastServiceLeavesOneEmptyRow) {
    env.ctx.ConfDelService = false;
    UnregisterServiceClass(QStringLiteral("TSrQBase"));
    TKxServices& r = Load("[Main]\nServiceID=2\n[Service_2]\nClass=TSrODBC\n");
    ASSERT_THAT(Ids(), ElementsAre(2));
    EXPECT_EQ(r.GridRowCount(), 2);
    ASSERT_TRUE(r.DeleteService(Service(2)));
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(r.GridRowCount(), 2);
}

TEST_F(RegistryTest, QuestionsAreTranslatedInEnglish) {
    ASSERT_TRUE(env.ctx.Tr().Load(QCoreApplication::applicationDirPath() + "/Kestrelix.mld"));
    // Seven questions are asked in English: two per delete and one offer. Each must contain no
    // Cyrillic.
    env.ctx.Language = 1;
    TKxServices& r = Load(kDeleteIni);
    QDir().mkpath(env.Path("Database"));
    test::WriteAll(env.Path("Database/Base004.kxb"), "x");
    env.prompter.answers = {mrYes, mrYes, mrYes, mrYes, mrYes, mrNo};
    r.DeleteService(Service(1)); // asked, refused
    r.DeleteService(Service(5)); // asked, refused
    r.DeleteService(Service(4)); // asked, deleted, the file asked
    r.TSAutoMake();
    ASSERT_EQ(env.prompter.asked.size(), 7);
    for (const TMsgDlgRequest& q : env.prompter.asked)
        EXPECT_FALSE(HasCyrillic(q.text)) << q.text.toStdString();
    EXPECT_THAT(env.prompter.asked[6].text.toStdString(), HasSubstr("TradeStation 9.1?"));
}

// ---- Moving ----

TEST_F(RegistryTest, MoveServiceDropsOnTheTargetRow) {
    struct Case {
        int from, to;
        std::vector<int> order;
    };
    // Rows are moved, not IDs. Moving down lands after the target and moving up lands before it.
    // Moving onto the same row or using a row outside 1 to 4 changes nothing.
    const Case cases[] = {
        {1, 3, {2, 3, 1, 4}},                                             // down: after the target
        {4, 2, {1, 4, 2, 3}},                                             // up: before it
        {1, 4, {2, 3, 4, 1}}, {2, 1, {2, 1, 3, 4}}, {2, 2, {1, 2, 3, 4}}, // onto itself
        {0, 2, {1, 2, 3, 4}}, {2, 5, {1, 2, 3, 4}}, {-1, 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        env.ctx.NoAutoStart = true;
        TKxServices& r = Load("[Main]\nServiceID=4\n[Service_1]\nClass=TSrQBase\n"
                              "[Service_2]\nClass=TSrRND\n[Service_3]\nClass=TSrODBC\n"
                              "[Service_4]\nClass=TSrRND\n");
        view.calls.clear();
        r.MoveService(c.from, c.to);
        EXPECT_EQ(Ids(), c.order);
        EXPECT_THAT(GridRows(), ElementsAre(1, 2, 3, 4));
        const bool moved = c.order != std::vector<int>{1, 2, 3, 4};
        // The target row is selected only when the order actually changed.
        EXPECT_EQ(view.calls.contains(QStringLiteral("select %1").arg(c.to)), moved);
    }
}

// ---- Shutdown ----

TEST_F(RegistryTest, StopAllStopsRunningServicesAndNamesTheStubbornOne) {
    TKxServices& r = Load("[Main]\nServiceID=3\n"
                          "[Service_1]\nClass=TSrQBase\nName=Base\nAutoStart=1\n"
                          "[Service_2]\nClass=TSrRND\nName=Stubborn\nAutoStart=1\n"
                          "[Service_3]\nClass=TSrODBC\nName=Idle\n");
    // A stubborn service ignores Stop and stays running, so StopAll must report it.
    static_cast<TFakeService*>(Service(2))->Stubborn = true;
    view.calls.clear();
    // StopAll switches the view's timers off and stops only running services. Idle never ran, so
    // it gets no stop line. One error names the service still running, with the log's build
    // suffix.
    r.StopAll();
    EXPECT_TRUE(view.calls.contains(QStringLiteral("timers off")));
    EXPECT_TRUE(Service(1)->IsStopped());
    EXPECT_TRUE(Service(2)->IsRunning());
    EXPECT_TRUE(Logged(QStringLiteral("Остановка сервисов")));
    EXPECT_TRUE(Logged(QStringLiteral("Остановка сервиса Base")));
    EXPECT_TRUE(Logged(QStringLiteral("Остановка сервиса Stubborn")));
    EXPECT_FALSE(Logged(QStringLiteral("Остановка сервиса Idle")));
    EXPECT_TRUE(Logged(QStringLiteral("Сервисы остановлены")));
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // The text starts with a Latin "C".
    EXPECT_THAT(errors[0], HasSubstr("ERROR: Cервис Stubborn не остановлен | build 1000"));
    EXPECT_THAT(Ids(), ElementsAre(1, 2, 3));

    // FreeAll stops the stubborn service again, frees every service in list order, empties the
    // list and clears QBase and NetClient.
    r.FreeAll();
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(r.QBase, nullptr);
    EXPECT_EQ(r.NetClient, nullptr);
    EXPECT_TRUE(Logged(QStringLiteral("Удаление сервисов")));
    EXPECT_TRUE(Logged(QStringLiteral("Повторная остановка: Stubborn")));
    EXPECT_FALSE(Logged(QStringLiteral("Повторная остановка: Base")));
    for (const char* name : {"Base.Free", "Stubborn.Free", "Idle.Free"})
        EXPECT_TRUE(Logged(QString::fromUtf8(name))) << name;
    const QStringList lines = Lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("Base.Free")),
              lines.indexOf(QStringLiteral("Stubborn.Free")));
}

TEST_F(RegistryTest, RegistryLeavesTheContextWhenDestroyed) {
    // Only a registry created while the slot is empty takes it. The slot is cleared when that
    // registry is destroyed, whatever else still exists.
    EXPECT_EQ(env.ctx.Services, nullptr);
    {
        TKxServices outer;
        EXPECT_EQ(env.ctx.Services, &outer);
        TKxServices inner; // a second one does not take the slot
        EXPECT_EQ(env.ctx.Services, &outer);
    }
    EXPECT_EQ(env.ctx.Services, nullptr);
}

TEST_F(RegistryTest, SharedClassStateLivesWithTheRegistry) {
    TKxServices& r = Fresh();
    // State is keyed by name and default-constructed on first access. Each registry holds its own,
    // so a fresh one starts empty.
    r.ClassState<std::vector<int>>(QStringLiteral("k")).push_back(7);
    EXPECT_THAT(r.ClassState<std::vector<int>>(QStringLiteral("k")), ElementsAre(7));
    EXPECT_THAT(Fresh().ClassState<std::vector<int>>(QStringLiteral("k")), IsEmpty());
}

} // namespace
} // namespace kx

namespace kx {
namespace {

// A consumer whose first creation links it to the internet source.
class TDefaultingService : public TService {
public:
    // SourceMode 1, with Default called in the constructor. The test shows that on load this links
    // the service to the TsrNetClientFX service and writes Client1=1.
    explicit TDefaultingService(int id) : TService(id) {
        SourceMode = 1;
        Default(QStringLiteral("GALVORIN"), QString());
    }
    QString ClassName() const override { return QStringLiteral("TSrODBC"); }
};

TEST_F(RegistryTest, FirstCreationDefaultsLinkOnceToTheInternetSource) {
    // Replaces the TSrODBC fake factory for this test only. The fixture destructor removes it by
    // name.
    RegisterServiceClass(QStringLiteral("TSrODBC"),
                         [](int id) -> TService* { return new TDefaultingService(id); });
    TKxServices& r = Load("[Main]\nServiceID=2\n"
                          "[Service_1]\nClass=TsrNetClientFX\n"
                          "[Service_2]\nClass=TSrODBC\n");
    ASSERT_NE(r.NetClient, nullptr);
    // Exactly one entry, so the default is applied only once even though loading reads the
    // section.
    EXPECT_EQ(r.NetClient->qClientList, QList<TService*>{Service(2)});
    EXPECT_EQ(Ini().ReadInteger(QStringLiteral("Service_2"), QStringLiteral("Client1"), 0), 1);
}

} // namespace
} // namespace kx
