/*
 * Tests the quote service base class through a recording subclass. A source resolves each posted
 * quote to a portfolio symbol, applies it, and queues a copy for every running consumer; each
 * consumer delivers its copies when its own queue timer event runs. The fixture routes the
 * context's monotonic clock to the mono field, so Tick can move watchdog time forward without
 * waiting. It also registers the test class so the registry can create services that FindService
 * can reach. Fake window, control and sound classes receive the service's window log, property
 * bindings and alerts, and LogOf reads back the service's log file. Tests create services with
 * Make or Add, link them, and call Start before posting, because a stopped service drops
 * everything.
 */
#include "sr_Service.h"

#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Sound.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kx {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Class name under which the fixture registers its factory; TTestService returns it from ClassName
// so the registry's TypeIndex lookup finds the test type.
const QString kTestClass = QStringLiteral("TSrODBC");

// A text holding sub.
MATCHER_P(HasSubstr, sub, "") {
    // Both sides become QString, so the matcher accepts QString and char text alike; the needle is
    // read as UTF-8 so Cyrillic fragments match, and the comparison is case-sensitive.
    return QString(arg).contains(QString::fromUtf8(sub));
}

// A service of the tests: records what reaches its hooks.
class TTestService : public TService {
public:
    explicit TTestService(int id) : TService(id) {}
    QString ClassName() const override { return kTestClass; }

    // Every delivered quote is copied into Got before the optional hook runs; only with Relay set
    // does the base QuoteProcess see it, which tests use to make a service pass quotes on to its
    // own consumers.
    void QuoteProcess(TQuote& quote) override {
        Got.push_back(quote);
        if (OnQuote) OnQuote(quote);
        if (Relay) TService::QuoteProcess(quote);
    }
    // Counts each watchdog run before the hook; clearing BaseTimer keeps the base gTimer from
    // running, which the stop test uses for a watchdog that never acknowledges a stop.
    void gTimer() override {
        ++Ticks;
        if (OnTick) OnTick();
        if (BaseTimer) TService::gTimer();
    }

    std::vector<TQuote> Got;
    std::function<void(TQuote&)> OnQuote;
    std::function<void()> OnTick;
    bool Relay = false;
    int Ticks = 0;
    bool BaseTimer = true;
};

// A property window's log page.
class TFakeWindow : public IServiceWindow {
public:
    // Lines are stored verbatim, so tests compare the exact text the service formats for its
    // window, time prefix included.
    void AppendLog(const QString& line) override { Lines << line; }
    int LogLineCount() const override { return static_cast<int>(Lines.size()); }
    // Keeps only the last n lines, the call the service makes to bound its window log.
    void KeepLastLogLines(int n) override { Lines = Lines.mid(Lines.size() - n); }
    void CloseWindow() override { ++Closed; }
    QStringList Lines;
    int Closed = 0;
};

// A window control as the binding sees it.
class TFakeControl : public IPropControl {
public:
    TFakeControl(QString name, QString cls) : m_name(std::move(name)), m_class(std::move(cls)) {}
    QString ControlName() const override { return m_name; }
    QString ClassName() const override { return m_class; }
    bool Checked() const override { return checked; }
    void SetChecked(bool v) override { checked = v; }
    QString Text() const override { return text; }
    void SetText(const QString& v) override { text = v; }
    int ItemCount() const override { return static_cast<int>(objects.size()); }
    qint64 ItemObject(int i) const override { return objects.at(i); }
    int ItemIndex() const override { return index; }
    void SetItemIndex(int i) override { index = i; }

    bool checked = false;
    QString text;
    QList<qint64> objects;
    // -2 lets a test tell an untouched control from one the binding set to -1 for no selection.
    int index = -2; // not set
private:
    QString m_name, m_class;
};

class TRecordingPlayer : public ISoundPlayer {
public:
    // Records each requested sound number; IsPlaying always answers false so no call waits on
    // playback.
    void Play(int n) override { Played.push_back(n); }
    bool IsPlaying(int) const override { return false; }
    std::vector<int> Played;
};

class ServiceTest : public ::testing::Test {
protected:
    // The context reads time through MonotonicMs, here the mono field, so tests move the
    // watchdog's clock by changing mono; the factory registration lets the registry build
    // TTestService objects by class name.
    ServiceTest() {
        env.ctx.SetLogPanel(&panel);
        env.ctx.MonotonicMs = [this] { return mono; };
        portfolio = std::make_unique<TKxPortfolio>();
        RegisterServiceClass(kTestClass, [](int id) { return new TTestService(id); });
    }
    ~ServiceTest() override {
        // Registry services and fixture-owned services are destroyed before the portfolio whose
        // symbols and synonyms they point to, then the class is unregistered and the context's
        // panel and sound pointers are cleared.
        services.reset();
        owned.clear();
        portfolio.reset();
        UnregisterServiceClass(kTestClass);
        env.ctx.SetLogPanel(nullptr);
        env.ctx.SetSound(nullptr);
    }

    // A service outside the registry.
    TTestService* Make(int id) {
        // The fixture keeps ownership, so these services live until the fixture ends unless a test
        // deletes one itself.
        owned.push_back(std::make_unique<TTestService>(id));
        return owned.back().get();
    }
    // A service in the registry's list (FindService reaches it).
    TTestService* Add(const QString& name) {
        // The registry is built on first use only, so every Add in one test shares one service
        // list.
        if (!services) {
            services = std::make_unique<TKxServices>();
            services->MakeServiceListCorp();
        }
        // The cast holds because the factory registered for kTestClass makes TTestService objects;
        // a null result fails the test but is still returned.
        auto* s = static_cast<TTestService*>(services->AddService(services->TypeIndex(kTestClass)));
        EXPECT_NE(s, nullptr);
        if (s) s->Name = name;
        return s;
    }
    TSymbolBasic* Sym(int id, const QString& name, int round = 4) {
        return test::AddSymbol(*portfolio, id, name, round);
    }
    TSynonym* Syn(int id, const QString& name,
                  const std::vector<std::pair<QString, TSymbolBasic*>>& links) {
        // AddSynonym takes the new synonym; the upper-case name is set beside the display name,
        // and links keep their order with repeated names included, which the duplicate-link row
        // relies on.
        auto* y = new TSynonym();
        y->ID = id;
        y->Name = name;
        y->UpperName = KxUpperName(name);
        for (const auto& [n, s] : links)
            y->AddLink(n, s);
        portfolio->AddSynonym(y);
        return y;
    }
    static void UseSynonym(TService* s, TSynonym* y) {
        // Pointer and ID are set together so they never disagree; null clears the ID to 0.
        s->Synonym = y;
        s->SynonymID = y ? y->ID : 0;
    }
    void Post(TService* s, const QString& name, int id = 0, float bid = 1.25f, float ask = 1.26f,
              double time = 0) {
        // NewQuote returns a quote prepared by the service; a zero time argument keeps whatever
        // time it set.
        std::unique_ptr<TQuote> q = s->NewQuote();
        q->Name = name;
        q->SymbolID = id;
        q->Bid = bid;
        q->Ask = ask;
        if (time != 0) q->Time = time;
        // QuotePost takes the quote out of the pointer whether it is applied or dropped, so the
        // pointer must come back null.
        s->QuotePost(q);
        EXPECT_EQ(q, nullptr);
    }
    // The lines of the service's log file, without their date and time.
    QStringList LogOf(const TService& s) {
        // The service's log file lives under Log/ in the test directory.
        const QString text =
            QString::fromUtf8(test::ReadAll(env.Path(QStringLiteral("Log/") + s.LogFile)));
        QStringList out;
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (line.size() >= 21 && line.at(2) == u'.' && line.at(5) == u'.') out << line.mid(21);
        return out;
    }
    int CountIn(const QStringList& lines, const QString& text) {
        // Counts whole-line matches only, not substrings.
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    static double At(int h, int m, int s, int ms) {
        // A fixed day plus a time of day, so quote times compare by value.
        return EncodeDate(2026, 12, 14) + EncodeTime(h, m, s, ms);
    }
    void Tick(TService* s, int seconds = 1) {
        // Advances the clock by the whole span and then runs the timer once: Tick(s, 15) is a
        // single watchdog run that sees 15 seconds pass, not fifteen runs.
        mono += seconds * 1000;
        s->TimerCall();
    }

    test::KxTestEnv env;
    TLogPanel panel;
    qint64 mono = 5'000'000;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TKxServices> services;
    std::vector<std::unique_ptr<TTestService>> owned;
};

// ---- Quotes: resolution, renaming and distribution ----

TEST_F(ServiceTest, QuotePostResolvesThroughTheSourceSynonymAndRenamesForEachConsumer) {
    TSymbolBasic* eur = Sym(1, "EURUSD");
    TSymbolBasic* gbp = Sym(2, "GBPUSD");
    TSymbolBasic* chf = Sym(3, "USDCHF");
    // A deleted symbol must never receive or pass on a quote, whether it is reached by name, by ID
    // or through a synonym link.
    chf->Deleted = true;
    TSymbolBasic* jpy = Sym(4, "USDJPY", 2);
    // The two DUP links map one name first to a deleted symbol and then to a live one.
    TSynonym* feed =
        Syn(11, "FEED",
            {{"Eur/Usd", eur}, {"GBP/USD", gbp}, {"CHF/X", chf}, {"DUP", chf}, {"DUP", jpy}});
    // The named consumer renames quotes through this synonym, so only EURUSD and USDJPY have names
    // for it.
    TSynonym* out = Syn(12, "OUT", {{"eurusd.x", eur}, {"jpy.x", jpy}});

    TTestService* src = Make(2);
    TTestService* plain = Make(3);
    TTestService* named = Make(4);
    UseSynonym(named, out);
    src->AddQuoteClient(plain);
    src->AddQuoteClient(named);
    // All three must run: a stopped source drops quotes and a stopped consumer queues nothing.
    for (TService* s : {static_cast<TService*>(src), static_cast<TService*>(plain),
                        static_cast<TService*>(named)})
        s->Start(TStartSource::FromCode(3));

    struct Row {
        const char* what;
        bool sourceSynonym;
        QString name;
        int id;
        int expectId; // 0: dropped
        QString toPlain, toNamed;
    };
    // Traced example: 'eur/usd' with the feed synonym matches the link 'Eur/Usd' regardless of
    // case and resolves to ID 1. It reaches plain as 'EURUSD' and named as 'eurusd.x'. 'EURUSD'
    // with the same synonym is dropped, because the synonym has no such link and resolution does
    // not fall back to portfolio names.
    const Row rows[] = {
        {"name in the source's synonym", true, "eur/usd", 0, 1, "EURUSD", "eurusd.x"},
        {"portfolio name unknown to the synonym", true, "EURUSD", 0, 0, "", ""},
        {"consumer's synonym lacks the symbol", true, "gbp/usd", 0, 2, "GBPUSD", ""},
        {"no source synonym", false, "eurusd", 0, 1, "EURUSD", "eurusd.x"},
        {"deleted portfolio symbol", false, "usdchf", 0, 0, "", ""},
        {"synonym link to a deleted symbol", true, "chf/x", 0, 0, "", ""},
        {"first link dead, a later one alive", true, "dup", 0, 4, "USDJPY", "jpy.x"},
        {"by ID only, no synonym", false, "", 2, 2, "GBPUSD", ""},
        {"by ID only, with synonym", true, "", 1, 1, "EURUSD", "eurusd.x"},
        {"by ID of a deleted symbol", false, "", 3, 0, "", ""},
        {"unknown ID", false, "", 99, 0, "", ""},
        {"unknown name", false, "XAUUSD", 0, 0, "", ""},
        {"neither ID nor name", false, "", 0, 0, "", ""},
    };
    float bid = 1.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UseSynonym(src, row.sourceSynonym ? feed : nullptr);
        plain->Got.clear();
        named->Got.clear();
        const int before = src->QuoteCount;
        // A fresh bid per row makes each delivered copy, and the symbol's updated bid, traceable
        // to this row.
        bid += 0.5f;
        Post(src, row.name, row.id, bid);
        // Consumers never run inside their source's QuotePost.
        EXPECT_TRUE(plain->Got.empty());
        // Consumers see quotes only when their own queue event runs.
        plain->QTimerEvent();
        named->QTimerEvent();
        // A dropped quote reaches no consumer and leaves the source's QuoteCount unchanged.
        if (row.expectId == 0) {
            EXPECT_TRUE(plain->Got.empty());
            EXPECT_TRUE(named->Got.empty());
            EXPECT_EQ(src->QuoteCount, before);
            continue;
        }
        EXPECT_EQ(src->QuoteCount, before + 1);
        ASSERT_EQ(plain->Got.size(), 1u);
        ASSERT_EQ(named->Got.size(), 1u);
        // Both copies carry the resolved ID and symbol, the source's ServiceID and the posted bid;
        // only Name differs per consumer.
        for (const TQuote& q : {plain->Got[0], named->Got[0]}) {
            EXPECT_EQ(q.SymbolID, row.expectId);
            EXPECT_EQ(q.Symbol, portfolio->GetSymbolByID(row.expectId));
            EXPECT_EQ(q.ServiceID, src->ServiceID);
            EXPECT_FLOAT_EQ(q.Bid, bid);
        }
        // An empty expected name means the consumer's synonym has no link to that symbol, yet the
        // quote is still delivered.
        EXPECT_EQ(plain->Got[0].Name, row.toPlain);
        EXPECT_EQ(named->Got[0].Name, row.toNamed);
        // The source also writes the bid into the portfolio symbol itself.
        EXPECT_FLOAT_EQ(portfolio->GetSymbolByID(row.expectId)->Bid, bid);
    }
}

TEST_F(ServiceTest, CopiesCarryEveryFieldAndTheQueueTimerRunsOnlyWhileQuotesWait) {
    Sym(1, "EURUSD");
    TTestService* src = Make(2);
    TTestService* a = Make(3);
    TTestService* reserveUser = Make(4);
    src->AddQuoteClient(a);
    // A reserve client gets a copy too, just as a quote client does.
    src->AddReserveClient(reserveUser);
    src->Start(TStartSource::FromCode(3));
    a->Start(TStartSource::FromCode(3));
    reserveUser->Start(TStartSource::FromCode(3));

    std::unique_ptr<TQuote> q = src->NewQuote();
    q->Name = QStringLiteral("eurusd");
    // The stream text is split at '^': the part before becomes Stream and the part after becomes
    // Expire, as the copies show.
    q->SetStream(QStringLiteral("LIVE^X1"));
    q->Expire2 = QStringLiteral("E2");
    q->ExpireDT = 46000.5;
    q->Flags = 7;
    q->Time = At(10, 0, 0, 1);
    q->Bid = 1.5f;
    q->Ask = 1.6f;
    // The consumer's queue timer starts only when a quote is queued and stops once the queue is
    // empty.
    EXPECT_FALSE(a->QueueTimer.isActive());
    src->QuotePost(q);
    EXPECT_EQ(q, nullptr);
    EXPECT_TRUE(a->QueueTimer.isActive());
    EXPECT_EQ(a->InQueue.size(), 1u);
    EXPECT_EQ(reserveUser->InQueue.size(), 1u);

    a->QTimerEvent();
    reserveUser->QTimerEvent();
    EXPECT_FALSE(a->QueueTimer.isActive());
    EXPECT_TRUE(a->InQueue.empty());
    for (TTestService* s : {a, reserveUser}) {
        ASSERT_EQ(s->Got.size(), 1u);
        const TQuote& c = s->Got[0];
        EXPECT_EQ(c.Stream, "LIVE");
        EXPECT_EQ(c.Expire, "X1");
        EXPECT_EQ(c.Expire2, "E2");
        EXPECT_DOUBLE_EQ(c.ExpireDT, 46000.5);
        EXPECT_EQ(c.Flags, 7);
        EXPECT_DOUBLE_EQ(c.Time, At(10, 0, 0, 1));
        EXPECT_FLOAT_EQ(c.Ask, 1.6f);
        EXPECT_EQ(c.ServiceID, 2);
    }
}

TEST_F(ServiceTest, NothingHappensForStoppedClosingOrDestroyingServices) {
    TSymbolBasic* eur = Sym(1, "EURUSD");
    TTestService* src = Make(2);
    TTestService* a = Make(3);
    src->AddQuoteClient(a);
    a->Start(TStartSource::FromCode(3));

    // With the source not started, the quote neither reaches a nor updates the symbol.
    Post(src, "EURUSD"); // the source is stopped
    EXPECT_TRUE(a->InQueue.empty());
    EXPECT_EQ(eur->Bid, 0);

    src->Start(TStartSource::FromCode(3));
    // The context's Closing flag and the source's Destroying flag each block posting on a running
    // source, including the QuoteCount increment.
    env.ctx.Closing = true;
    Post(src, "EURUSD");
    env.ctx.Closing = false;
    src->Destroying = true;
    Post(src, "EURUSD");
    src->Destroying = false;
    EXPECT_TRUE(a->InQueue.empty());
    EXPECT_EQ(src->QuoteCount, 0);

    // Stopping the consumer does not stop the source: the bid still lands on the symbol while a's
    // queue stays empty.
    a->Stop(); // a stopped consumer gets nothing, the source still applies the quote
    Post(src, "EURUSD");
    EXPECT_TRUE(a->InQueue.empty());
    EXPECT_FLOAT_EQ(eur->Bid, 1.25f);
}

TEST_F(ServiceTest, OwnQuotesMarkDataAndShowTheLastQuoteInTheStatus) {
    Sym(1, "EURUSD", 4);
    TTestService* src = Make(2);
    TTestService* relay = Make(3);
    relay->Relay = true;
    src->AddQuoteClient(relay);
    src->Start(TStartSource::FromCode(3));
    relay->Start(TStartSource::FromCode(3));

    // The clock moves before posting, so the data-mark times must equal the new mono value rather
    // than the start value.
    mono += 7000;
    Post(src, "EURUSD", 0, 1.2345f, 1.23471f);
    // The ask 1.23471 is shown with the symbol's four digits as 1.2347.
    EXPECT_EQ(src->Status, "EURUSD 1.2345/1.2347");
    EXPECT_TRUE(src->HaveDataMark);
    EXPECT_EQ(src->LastDataRestart, mono);
    EXPECT_EQ(src->LastDataAlert, mono);

    // A relayed quote is not the relay's own data.
    relay->QTimerEvent();
    // The relay counts the quote, but because it came from src, the relay neither shows it in its
    // status nor marks it as its own data.
    EXPECT_EQ(relay->QuoteCount, 1);
    EXPECT_EQ(relay->Status, "");
    EXPECT_FALSE(relay->HaveDataMark);

    // With ConfViewData off, quotes no longer update the status, which keeps its previous text.
    env.ctx.ConfViewData = false;
    Post(src, "EURUSD", 0, 1.5f, 1.6f);
    EXPECT_EQ(src->Status, "EURUSD 1.2345/1.2347");
}

TEST_F(ServiceTest, QuoteCountIsLoggedAtTheFirstAndEvery500thQuoteAndAtStop) {
    Sym(1, "EURUSD");
    TTestService* src = Make(2);
    src->Start(TStartSource::FromCode(3));
    const QString first = QStringLiteral("Поступила первая котировка");
    const QString at500 = QStringLiteral("Поступило котировок после запуска сервиса: 500");
    // After 499 quotes only the first-quote line exists; the 500th quote adds the count line.
    for (int i = 0; i < 499; ++i)
        Post(src, "EURUSD");
    EXPECT_EQ(CountIn(LogOf(*src), first), 1);
    EXPECT_EQ(CountIn(LogOf(*src), at500), 0);
    Post(src, "EURUSD");
    EXPECT_EQ(CountIn(LogOf(*src), at500), 1);
    for (int i = 0; i < 250; ++i)
        Post(src, "EURUSD");
    // Stop logs the running total, 750, once, beside the single 500 line.
    src->Stop();
    const QStringList log = LogOf(*src);
    EXPECT_EQ(CountIn(log, at500), 1);
    EXPECT_EQ(CountIn(log, QStringLiteral("Поступило котировок после запуска сервиса: 750")), 1);
    EXPECT_EQ(CountIn(log, first), 1);
}

// ---- Links ----

TEST_F(ServiceTest, AServiceIsNeverItsOwnClient) {
    Sym(1, "EURUSD");
    TTestService* a = Make(2);
    // Each linking helper refuses the service itself, returns false and logs the refusal.
    EXPECT_FALSE(a->AddQuoteClient(a));
    EXPECT_FALSE(a->AddNewsClient(a));
    EXPECT_FALSE(a->AddReserveClient(a));
    EXPECT_TRUE(a->qClientList.isEmpty());
    EXPECT_TRUE(a->nClientList.isEmpty());
    EXPECT_TRUE(a->ReserveClients.isEmpty());
    EXPECT_THAT(LogOf(*a), Contains(HasSubstr("Сервис не может быть клиентом самого себя")));

    // Even a link made behind the helpers' back relays nothing to itself,
    // and a loop of two relaying services ends at the producer.
    TTestService* b = Make(3);
    b->Relay = true;
    // Appending directly bypasses the helper's check, so delivery must also skip the posting
    // service.
    a->qClientList.append(a);
    a->AddQuoteClient(b);
    b->AddQuoteClient(a);
    a->Start(TStartSource::FromCode(3));
    b->Start(TStartSource::FromCode(3));
    // a skips itself and b queues the quote; b relays it on toward a, but a produced the quote, so
    // the loop ends there.
    Post(a, "EURUSD");
    EXPECT_TRUE(a->InQueue.empty());
    ASSERT_EQ(b->InQueue.size(), 1u);
    b->QTimerEvent();
    EXPECT_EQ(b->Got.size(), 1u);
    EXPECT_TRUE(a->InQueue.empty());
    EXPECT_TRUE(b->InQueue.empty());
}

TEST_F(ServiceTest, DefaultLinksOnlyServicesThatTakeDataToTheInternetSource) {
    // Default finds this synonym by the upper-case name passed to it, as pure's SynonymID 7 shows.
    Syn(7, "Galvorin", {});
    services = std::make_unique<TKxServices>();
    TTestService* net = Make(2);
    // NetClient is the registry's internet source that Default subscribes consumers to.
    services->NetClient = net;

    TTestService* pure = Make(3); // SourceMode 0: a pure source
    // A pure source gets the synonym and stream name and is saved with no clients, and net gains
    // no client.
    pure->Default(QStringLiteral("GALVORIN"), QStringLiteral("RND"));
    EXPECT_TRUE(net->qClientList.isEmpty());
    EXPECT_EQ(pure->SynonymID, 7);
    EXPECT_EQ(pure->Synonym, portfolio->SynonymList().back());
    EXPECT_EQ(pure->StreamName, "RND");
    EXPECT_EQ(env.ctx.Ini->ReadInteger(pure->Section, "SynonymID", 0), 7);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(pure->Section, "ClientCount", 0), 0);

    TTestService* consumer = Make(4);
    // SourceMode 1 makes Default subscribe the service to net and save net's ID 2 as its first
    // client.
    consumer->SourceMode = 1;
    consumer->Default(QString(), QString());
    EXPECT_THAT(net->qClientList, ElementsAre(consumer));
    EXPECT_EQ(env.ctx.Ini->ReadInteger(consumer->Section, "Client1", 0), 2);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(consumer->Section, "ClientCount", 0), 1);
    consumer->Default(QString(), QString()); // not a first creation any more
    EXPECT_EQ(net->qClientList.size(), 1);

    net->SourceMode = 1; // the internet source itself
    net->Default(QString(), QString());
    // Even in mode 1, net is never linked to itself.
    EXPECT_FALSE(net->qClientList.contains(net));
}

TEST_F(ServiceTest, DestructionLeavesNoLinkToTheService) {
    Sym(1, "EURUSD");
    TTestService* a = Add("A");
    TTestService* b = Add("B");
    TTestService* c = Add("C");
    ASSERT_TRUE(a && b && c);
    // The ID is kept now because b is freed before the registry lookup.
    const int bId = b->ServiceID;
    a->AddQuoteClient(b);
    a->AddNewsClient(b);
    a->AddReserveClient(b);
    c->AddQuoteClient(b);
    c->AddQuoteClient(a);
    b->AddQuoteClient(a);
    // QBase pointing at b checks that deletion also clears the registry's own reference.
    services->QBase = b;
    a->Start(TStartSource::FromCode(3));
    b->Start(TStartSource::FromCode(3));

    // Deleting b must unhook it from every list in a and c, from the registry's list and from
    // QBase.
    delete b;
    for (TService* s : {static_cast<TService*>(a), static_cast<TService*>(c)}) {
        EXPECT_FALSE(s->qClientList.contains(b));
        EXPECT_FALSE(s->nClientList.contains(b));
        EXPECT_FALSE(s->ReserveClients.contains(b));
    }
    // c's other link, to a, survives.
    EXPECT_THAT(c->qClientList, ElementsAre(a));
    EXPECT_FALSE(services->ServiceList().contains(b));
    EXPECT_EQ(services->QBase, nullptr);
    TService* found = nullptr;
    EXPECT_FALSE(services->FindService(bId, found));
    Post(a, "EURUSD"); // reaches nothing freed
    EXPECT_EQ(a->QuoteCount, 1);
}

// ---- Queue ----

TEST_F(ServiceTest, TheQueueDrainsEveryQuoteOncePerTickAndSurvivesFailingQuotes) {
    Sym(1, "EURUSD");
    TTestService* src = Make(2);
    TTestService* a = Make(3);
    src->AddQuoteClient(a);
    src->Start(TStartSource::FromCode(3));
    a->Start(TStartSource::FromCode(3));
    int nested = 0;
    // The handler re-enters QTimerEvent, which must deliver nothing while the outer drain runs,
    // and it throws on the second quote.
    a->OnQuote = [&](TQuote& q) {
        // Re-entry from inside the handler does nothing.
        const size_t before = a->Got.size();
        a->QTimerEvent();
        nested += a->Got.size() != before;
        if (q.Bid == 2.0f) throw std::runtime_error("bad quote");
    };
    for (float bid : {1.0f, 2.0f, 3.0f})
        Post(src, "EURUSD", 0, bid);
    // One drain delivers all three quotes in order despite the exception on the second, which is
    // logged with the event and hook names.
    a->QTimerEvent();
    ASSERT_EQ(a->Got.size(), 3u);
    EXPECT_FLOAT_EQ(a->Got[2].Bid, 3.0f);
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(a->InQueue.empty());
    // QueueBusy, the re-entry guard, is cleared after the drain even though a quote threw.
    EXPECT_FALSE(a->QueueBusy);
    EXPECT_THAT(LogOf(*a), Contains(HasSubstr(".QTimerEvent.QuoteProcess: bad quote")));
}

TEST_F(ServiceTest, TheQueueTimerDeliversInTheEventLoop) {
    Sym(1, "EURUSD");
    TTestService* src = Make(2);
    TTestService* a = Make(3);
    src->AddQuoteClient(a);
    src->Start(TStartSource::FromCode(3));
    a->Start(TStartSource::FromCode(3));
    QEventLoop loop;
    // The first delivered quote ends the loop; the 500 ms single shot bounds the wait if the queue
    // timer never fires.
    a->OnQuote = [&](TQuote&) { loop.quit(); };
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    Post(src, "EURUSD");
    // Only the real event loop drives the queue timer here; the test never calls QTimerEvent
    // itself.
    loop.exec();
    EXPECT_EQ(a->Got.size(), 1u);
    EXPECT_FALSE(a->QueueTimer.isActive());
}

// ---- Start, stop and the watchdog ----

TEST_F(ServiceTest, StartLogsItsSource) {
    TTestService* a = Make(2);
    TTestService* other = Make(3);
    other->Name = QStringLiteral("Other");
    // The codes shown have fixed texts, codes 10 and 19 appear as '#' and the number, the service
    // itself gets its own text, and another service shows its name.
    const std::pair<TStartSource, QString> rows[] = {
        {TStartSource::FromCode(0), "nil"},
        {TStartSource::FromCode(2), "автозапуск созданного сервиса TradeStation."},
        {TStartSource::FromCode(3), "ручной запуск."},
        {TStartSource::FromCode(4), "запуск srNetClientFX после изменения настроек символа."},
        {TStartSource::FromCode(5), "запуск по включению автозапуска сервиса."},
        {TStartSource::FromCode(6), "запуск во время загрузки KX."},
        {TStartSource::FromCode(7), "запуск из LoadService."},
        {TStartSource::FromCode(8), "запуск из InitCharts."},
        {TStartSource::FromCode(9), "AfterSendErrorReport."},
        {TStartSource::FromCode(10), "#10"},
        {TStartSource::FromCode(19), "#19"},
        {TStartSource::FromService(a), "сам сервис (self)"},
        {TStartSource::FromService(other), "Other"},
    };
    // Each start logs its source, so 13 rows give 13 start lines and 13 stop lines.
    for (const auto& [source, text] : rows) {
        a->Start(source);
        a->Stop();
        EXPECT_THAT(LogOf(*a), Contains(QStringLiteral("Источник запуска: ") + text));
    }
    EXPECT_EQ(CountIn(LogOf(*a), "Сервис запущен"), 13);
    EXPECT_EQ(CountIn(LogOf(*a), "Сервис остановлен"), 13);

    // A null service yields the given default; with the short flag, the name 'Other' comes back as
    // 'Oth'.
    EXPECT_EQ(TService::GetServiceName(nullptr, "Нет", false), "Нет");
    EXPECT_EQ(TService::GetServiceName(other, "Abc", true), "Oth");
    EXPECT_EQ(TService::GetServiceName(other, "Abc", false), "Other");
    // The static checks accept null: null is not running and counts as stopped.
    EXPECT_FALSE(TService::IsRunning(nullptr));
    EXPECT_TRUE(TService::IsStopped(nullptr));
}

TEST_F(ServiceTest, ConnectionWatchdogCountsDownAndRestartsOnTheMonotonicClock) {
    TTestService* w = Make(2);
    w->IsQuoteSource = true;
    w->ControlConnect = true;
    // The countdown below is built on this default connection limit of 15 seconds.
    ASSERT_EQ(w->cntCTime, 15);
    w->Start(TStartSource::FromCode(3));
    EXPECT_TRUE(w->ControlTimer.isActive());
    // With no connection, ticks 1 to 9 leave the status empty. From tick 10, five seconds before
    // the limit, it shows the elapsed time and the seconds left; tick 12, for example, shows
    // 00:00:12 and 3 left.
    for (int s = 1; s <= 14; ++s) {
        // Wall-clock steps must not change the count, which follows only mono.
        if (s == 7) env.now = env.now.addSecs(-3600); // the wall clock steps back
        if (s == 8) env.now = env.now.addSecs(7200);  // and forward
        Tick(w);
        SCOPED_TRACE(s);
        if (s < 10)
            EXPECT_EQ(w->Status, "");
        else
            EXPECT_EQ(w->Status, QStringLiteral("Нет связи: 00:00:%1. До повторного подключения "
                                                "осталось: %2")
                                     .arg(s)
                                     .arg(15 - s));
        EXPECT_TRUE(w->ControlTimer.isActive());
    }
    EXPECT_EQ(CountIn(LogOf(*w), "Сервис запущен"), 1);
    // Tick 15 reaches the limit: the alert, the restart with the service itself as source and a
    // second start line are each logged once.
    Tick(w);
    const QStringList log = LogOf(*w);
    EXPECT_EQ(CountIn(log, "AlertRestart1"), 1);
    EXPECT_EQ(CountIn(log, "Алерт: перезапуск сервиса"), 1);
    EXPECT_EQ(CountIn(log, "Алерт: принимаем меры согласно настройкам сервиса"), 1);
    EXPECT_EQ(CountIn(log, "Источник запуска: сам сервис (self)"), 1);
    EXPECT_EQ(CountIn(log, "Сервис запущен"), 2);
    EXPECT_TRUE(w->IsRunning());
    EXPECT_FALSE(w->Restarting);
    EXPECT_EQ(w->Status, "");
    EXPECT_TRUE(w->ControlTimer.isActive());
    // The restart resets ConnectStart to now, so nine more seconds later the status is still
    // empty.
    EXPECT_EQ(w->ConnectStart, mono);
    Tick(w, 9); // the count starts again from the restart
    EXPECT_EQ(w->Status, "");

    // A connection stops the check.
    w->SetConnected(true);
    // Once connected, even 30 more seconds produce no countdown; the status reports the connection
    // instead.
    Tick(w, 30);
    EXPECT_EQ(w->Status, "Связь установлена");
}

TEST_F(ServiceTest, DataWatchdogUsesDayAndNightLimits) {
    struct Row {
        const char* what;
        double from, to; // the day interval, local time of day
        int limit;
    } rows[] = {
        {"day (now 15:30 inside 08:00-20:00)", 8.0 / 24, 20.0 / 24, 30},
        {"night (now 15:30 outside 16:00-20:00)", 16.0 / 24, 20.0 / 24, 60},
    };
    // The day row's limit is 30 seconds and the night row's is 60, chosen by whether the time of
    // day falls inside cntTime1 to cntTime2.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // IDs differ per row, so each watchdog has its own settings section and log file.
        TTestService* w = Make(static_cast<int>(owned.size()) + 2);
        w->IsQuoteSource = true;
        w->ControlData = true;
        w->cntTime1 = row.from;
        w->cntTime2 = row.to;
        w->Start(TStartSource::FromCode(3));
        // At limit - 6 seconds nothing is shown. One more second brings the countdown with limit -
        // 5 elapsed, for example 25 seconds elapsed and 5 left in the day row.
        Tick(w, row.limit - 6);
        EXPECT_EQ(w->Status, "");
        Tick(w);
        EXPECT_EQ(w->Status, QStringLiteral("Нет данных: %1. До повторного подключения осталось: 5")
                                 .arg(TService::TimeText((row.limit - 5) * 1000)));
        // HaveData restarts the data count at the current mono, so limit - 1 more seconds leave
        // one second, and the next tick triggers the restart.
        w->HaveData(); // data resets the count
        Tick(w, row.limit - 1);
        EXPECT_THAT(w->Status, HasSubstr("осталось: 1"));
        Tick(w);
        EXPECT_EQ(CountIn(LogOf(*w), "AlertRestart: Нет данных."), 1);
        EXPECT_EQ(CountIn(LogOf(*w), "Сервис запущен"), 2);
    }
    // TimeText truncates milliseconds (3723999 ms is 1 h 2 min 3.999 s, shown as 01:02:03) and
    // does not wrap hours at 24.
    EXPECT_EQ(TService::TimeText(0), "00:00:00");
    EXPECT_EQ(TService::TimeText(3723999), "01:02:03");
    EXPECT_EQ(TService::TimeText(26 * 3600 * 1000LL), "26:00:00");
}

TEST_F(ServiceTest, WatchdogRestsOutsideTheWeekAndWhileClosing) {
    TTestService* w = Make(2);
    w->IsQuoteSource = true;
    w->ControlConnect = true;
    w->Start(TStartSource::FromCode(3));
    // Outside the trading week the connection watchdog does not fire, even after 100 seconds.
    env.ctx.InWeek = false;
    Tick(w, 100);
    EXPECT_EQ(CountIn(LogOf(*w), "AlertRestart1"), 0);
    w->Mode24x7 = true; // watched all week round
    // The elapsed time already exceeds the limit, so the first tick in 24x7 mode restarts the
    // service.
    Tick(w);
    EXPECT_EQ(CountIn(LogOf(*w), "AlertRestart1"), 1);
    // While closing, neither ticks nor direct AlertRestart calls add another restart alert.
    env.ctx.Closing = true;
    Tick(w, 100);
    w->AlertRestart(QStringLiteral("x"));
    w->AlertRestartAlt(QStringLiteral("x"));
    EXPECT_EQ(CountIn(LogOf(*w), "Алерт: перезапуск сервиса"), 1);
    env.ctx.Closing = false;
}

TEST_F(ServiceTest, ReserveRunsWhileTheServiceFailsAndStopsAtItsFirstOwnQuote) {
    Sym(1, "EURUSD");
    TTestService* f = Add("Failing");
    TTestService* r = Add("Reserve");
    TTestService* consumer = Add("Consumer");
    ASSERT_TRUE(f && r && consumer);
    f->IsQuoteSource = r->IsQuoteSource = true;
    f->ControlConnect = true;
    f->Relay = true; // its base QuoteProcess relays what the reserve sends
    // cntService together with cntServiceID names r as the reserve to start when f's watchdog
    // restarts f.
    f->cntService = true;
    f->cntServiceID = r->ServiceID;
    f->AddQuoteClient(consumer);
    f->Start(TStartSource::FromCode(3));
    consumer->Start(TStartSource::FromCode(3));

    // Fifteen seconds without connection restart f and engage r, which starts with f as its source
    // and counts one user.
    Tick(f, 15);
    EXPECT_TRUE(r->IsRunning());
    EXPECT_FALSE(r->SelfStarted);
    EXPECT_EQ(r->ReserveUsers, 1);
    EXPECT_THAT(r->ReserveClients, ElementsAre(f));
    EXPECT_EQ(f->ReserveID, r->ServiceID);
    EXPECT_THAT(LogOf(*r), Contains(QStringLiteral("Источник запуска: Failing")));

    Tick(f, 15); // a second restart keeps one engagement
    EXPECT_EQ(r->ReserveUsers, 1);
    EXPECT_EQ(r->ReserveClients.size(), 1);

    // The reserve's quotes reach the failing service's consumers through it.
    Post(r, "EURUSD", 0, 1.5f);
    f->QTimerEvent();
    consumer->QTimerEvent();
    ASSERT_EQ(consumer->Got.size(), 1u);
    EXPECT_EQ(consumer->Got[0].ServiceID, r->ServiceID);
    EXPECT_TRUE(r->IsRunning());

    // The first own quote releases the reserve.
    Post(f, "EURUSD", 0, 1.6f);
    EXPECT_TRUE(r->IsStopped());
    EXPECT_EQ(r->ReserveUsers, 0);
    EXPECT_TRUE(r->ReserveClients.isEmpty());
    EXPECT_EQ(f->ReserveID, 0);
}

TEST_F(ServiceTest, AReserveStartedOnItsOwnKeepsRunningAfterRelease) {
    Sym(1, "EURUSD");
    TTestService* f = Add("Failing");
    TTestService* r = Add("Reserve");
    f->ControlConnect = f->IsQuoteSource = true;
    f->cntService = true;
    f->cntServiceID = r->ServiceID;
    // r runs before f fails, so it counts as started on its own and survives the release.
    r->Start(TStartSource::FromCode(3));
    f->Start(TStartSource::FromCode(3));
    Tick(f, 15);
    EXPECT_EQ(r->ReserveUsers, 1);
    f->Stop(); // a stop (not a restart) releases the reserve
    EXPECT_TRUE(r->IsRunning());
    EXPECT_EQ(r->ReserveUsers, 0);
    EXPECT_EQ(f->ReserveID, 0);
    EXPECT_THAT(LogOf(*f), Contains(QStringLiteral("Остановка резервного сервиса")));

    // A service named as its own reserve engages nothing.
    f->cntServiceID = f->ServiceID;
    f->Start(TStartSource::FromCode(3));
    Tick(f, 15);
    EXPECT_EQ(f->ReserveID, 0);
    EXPECT_TRUE(f->ReserveClients.isEmpty());
}

TEST_F(ServiceTest, AlertsGoToTheMainLogAndSoundWhenAsked) {
    TRecordingPlayer player;
    env.ctx.SetSound(&player);
    TTestService* w = Make(2);
    w->Name = QStringLiteral("Feed");
    // The panel's sound-alert flag enables playback; the service's own alert and sound switches
    // are on until cleared below.
    panel.SetSoundAlert(true);
    // The alert writes the service name and text to the main log panel, plays sound 2 and stamps
    // LastDataAlert with mono.
    w->AlertRestartAlt(QStringLiteral("Нет данных: 00:02:00"));
    EXPECT_THAT(panel.Lines(), Contains(HasSubstr("Feed Нет данных: 00:02:00")));
    EXPECT_THAT(player.Played, Contains(2));
    EXPECT_EQ(w->LastDataAlert, mono);

    player.Played.clear();
    // With the service's sound and alert switches off, neither the panel nor the player receives
    // anything.
    w->cntSound = false;
    w->cntAlert = false;
    panel.Clear();
    w->AlertRestartAlt(QStringLiteral("Нет связи"));
    EXPECT_THAT(player.Played, Not(Contains(2)));
    EXPECT_THAT(panel.Lines(), Not(Contains(HasSubstr("Feed Нет связи"))));
}

TEST_F(ServiceTest, StopWaitsForTheWatchdogWithoutSpinning) {
    TTestService* s = Make(2);
    s->IsQuoteSource = true;
    s->Start(TStartSource::FromCode(3));
    s->Stop(); // no watchdog run yet: no handshake
    EXPECT_EQ(s->Ticks, 0);

    s->Start(TStartSource::FromCode(3));
    // A watchdog run leaves StopPending set, so the next Stop must hand off to the watchdog.
    Tick(s);
    ASSERT_TRUE(s->StopPending);
    QElapsedTimer clock;
    clock.start();
    // Stop runs the watchdog once more so it sees the stop, instead of spinning. It returns well
    // under 500 ms and leaves the timer stopped at its one-second interval.
    s->Stop();
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(s->Ticks, 2); // the watchdog ran once more and saw the stop
    EXPECT_TRUE(s->StopSeen);
    EXPECT_FALSE(s->StopPending);
    EXPECT_FALSE(s->ControlTimer.isActive());
    EXPECT_EQ(s->ControlTimer.interval(), 1000);

    // A tick delivered inside a tick waits for the outer one.
    s->Start(TStartSource::FromCode(3));
    s->Ticks = 0;
    // A TimerCall from inside the first watchdog run is not run nested, so Ticks stays at 1.
    s->OnTick = [s] {
        if (s->Ticks == 1) s->TimerCall();
    };
    Tick(s);
    EXPECT_EQ(s->Ticks, 1);
    EXPECT_TRUE(s->ControlTimer.isActive());
    s->OnTick = nullptr;
    // That stop still performs its one handshake run, bringing Ticks to 2.
    s->Stop();
    EXPECT_EQ(s->Ticks, 2);

    // A watchdog that never answers costs the deadline, no more.
    s->Start(TStartSource::FromCode(3));
    Tick(s);
    // With the base timer skipped, no run acknowledges the stop, so Stop gives up after StopWaitMs
    // (150 ms); the bounds allow for timer slack.
    s->BaseTimer = false;
    s->StopWaitMs = 150;
    clock.restart();
    s->Stop();
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(s->StopPending);
    EXPECT_FALSE(s->ControlTimer.isActive());
}

// ---- Settings ----

TEST_F(ServiceTest, LogFileKeepsOnlyItsFileName) {
    struct Row {
        QString stored, expected;
    } rows[] = {
        {"", "Service%1.log"},
        {"feed.log", "feed.log"},
        {"../../outside.log", "outside.log"},
        {"/etc/evil.log", "evil.log"},
        {"C:\\Program\\Log\\win.log", "win.log"},
        {"sub/", "Service%1.log"},
        {"..", "Service%1.log"},
    };
    // Each row uses a new ID. An empty stored path writes nothing, so the default Service<ID>.log
    // applies, as it also does for a trailing slash or '..'. Directories are dropped, so
    // '../../outside.log' becomes outside.log inside Log/.
    int id = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        ++id;
        if (!row.stored.isEmpty())
            env.ctx.Ini->WriteString(QStringLiteral("Service_%1").arg(id), "LogFile", row.stored);
        TTestService* s = Make(id);
        const QString expected =
            row.expected.contains(QLatin1String("%1")) ? row.expected.arg(id) : row.expected;
        EXPECT_EQ(s->LogFile, expected);
        // Writing one line creates the file under Log/ and never outside it.
        s->Log(QStringLiteral("line"));
        EXPECT_TRUE(QFile::exists(env.Path(QStringLiteral("Log/") + s->LogFile)));
    }
    EXPECT_FALSE(QFile::exists(env.Path("../outside.log")));

    // Applying a path keeps the file name too.
    TTestService* s = Make(40);
    TFakeControl edit(QStringLiteral("edLogFile"), QStringLiteral("tfilenameedit"));
    // ShowProp binds the edLogFile control; Apply then reads its text back.
    s->ShowProp(nullptr, {&edit});
    edit.text = QStringLiteral("/tmp/x/applied.log");
    s->Apply();
    EXPECT_EQ(s->LogFile, "applied.log");
    // The setting is saved under the lower-case key, with the file name only.
    EXPECT_EQ(env.ctx.Ini->ReadString(s->Section, "logfile", ""), "applied.log");
}

TEST_F(ServiceTest, TheDayIntervalIsStoredInGmtAndHeldAsLocalTimeOfDay) {
    struct Row {
        const char* what;
        double timeGmt; // GMT - local
        bool translated;
        double stored1, stored2; // as in the file (0: missing)
        double gmt1, gmt2;       // written back
        double local1, local2;   // held
    } rows[] = {
        {"old local values converted", -3 * kOneHour, false, 8 * kOneHour, 18 * kOneHour,
         5 * kOneHour, 15 * kOneHour, 8 * kOneHour, 18 * kOneHour},
        {"west of GMT wraps into the day", 5 * kOneHour, true, 2 * kOneHour, 4 * kOneHour,
         2 * kOneHour, 4 * kOneHour, 21 * kOneHour, 23 * kOneHour},
        {"east of GMT wraps past midnight", -3 * kOneHour, true, 22 * kOneHour, 23 * kOneHour,
         22 * kOneHour, 23 * kOneHour, 1 * kOneHour, 2 * kOneHour},
        {"out of order swapped", 0, true, 20 * kOneHour, 6 * kOneHour, 20 * kOneHour, 6 * kOneHour,
         6 * kOneHour, 20 * kOneHour},
    };
    int id = 50;
    // GMT equals local time plus TimeGMT. Row 1 is stored as local time without the translate
    // flag: 8 h and 18 h with TimeGMT -3 h are written back as 5 h and 15 h. In row 2, 2 h GMT
    // minus 5 h is -3 h, which wraps to 21 h. Row 4 holds 20 h and 6 h swapped as 6 h and 20 h,
    // while the file keeps them as given.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString section = QStringLiteral("Service_%1").arg(++id);
        env.ctx.TimeGMT = row.timeGmt;
        env.ctx.Ini->WriteBool(section, "TranslateTimeToGmt", row.translated);
        env.ctx.Ini->WriteDateTime(section, "cntTime1", row.stored1);
        env.ctx.Ini->WriteDateTime(section, "cntTime2", row.stored2);
        TTestService* s = Make(id);
        EXPECT_NEAR(s->cntTime1, row.local1, 1e-9);
        EXPECT_NEAR(s->cntTime2, row.local2, 1e-9);
        EXPECT_GE(s->cntTime1, 0);
        EXPECT_LT(s->cntTime2, 1);
        EXPECT_NEAR(env.ctx.Ini->ReadDateTime(section, "cntTime1", -1), row.gmt1, 1e-9);
        EXPECT_NEAR(env.ctx.Ini->ReadDateTime(section, "cntTime2", -1), row.gmt2, 1e-9);
        // After loading, the file is marked translated, so the values are not converted again.
        EXPECT_TRUE(env.ctx.Ini->ReadBool(section, "TranslateTimeToGmt", false));
    }

    // Defaults: the trading week's times on the server scale, in GMT.
    env.ctx.TimeGMT = 0;
    env.ctx.TimeGMTGMT1 = kOneHour;
    env.ctx.Ini->WriteTime("Main", "WeekStartTime", 22 * kOneHour);
    env.ctx.Ini->WriteTime("Main", "WeekEndTime", 21 * kOneHour);
    TTestService* s = Make(60);
    EXPECT_NEAR(s->cntTime1, 20 * kOneHour, 1e-9);
    EXPECT_NEAR(s->cntTime2, 21 * kOneHour, 1e-9);

    // Saving writes GMT back.
    env.ctx.TimeGMT = -2 * kOneHour;
    s->cntTime1 = 9 * kOneHour;
    s->cntTime2 = 7 * kOneHour;
    // Saving puts the interval in order (7 h, 9 h) and writes each value plus TimeGMT: 7 h - 2 h =
    // 5 h and 9 h - 2 h = 7 h.
    s->SaveControlTimes();
    EXPECT_NEAR(s->cntTime1, 7 * kOneHour, 1e-9);
    EXPECT_NEAR(env.ctx.Ini->ReadDateTime(s->Section, "cntTime1", -1), 5 * kOneHour, 1e-9);
    EXPECT_NEAR(env.ctx.Ini->ReadDateTime(s->Section, "cntTime2", -1), 7 * kOneHour, 1e-9);
}

// Registers a string, a float and a combo property on top of the base ones, so the binding test
// covers each kind.
class TPropService : public TTestService {
public:
    explicit TPropService(int id) : TTestService(id) {
        svStr(BaseFile, QStringLiteral("BaseFile"), QString());
        svFloat(Spread, QStringLiteral("Spread"), 1.5f);
        svCombo(Mode, QStringLiteral("Mode"), false, 7);
    }
    QString BaseFile;
    float Spread = 0;
    qint32 Mode = 0;
};

TEST_F(ServiceTest, ControlsBindByNameAndCarryValuesBothWays) {
    Syn(9, "Feed", {});
    // SynonymID 4 matches no item object, so the combo must show no selection.
    env.ctx.Ini->WriteInteger("Service_2", "SynonymID", 4); // no item carries 4
    TFakeWindow window;
    TPropService s(2);

    // Controls bind by the name after a two-character prefix, case ignored, and only for bindable
    // classes: chAutoStart binds to autostart, while ed, edNothing, lbName and xxautostart bind to
    // nothing.
    TFakeControl autoStart("chAutoStart", "TLMDCheckBox");
    TFakeControl ctime("edcntCTime", "tedit");
    TFakeControl name("edName", "tlmdedit");
    TFakeControl synonym("lbSynonymID", "tcombobox");
    synonym.objects = {0, 9};
    TFakeControl mode("cbMode", "tlmdcombobox");
    mode.objects = {0, 0, 0};
    TFakeControl base("edBaseFile", "tfilenameedit");
    TFakeControl spread("edSpread", "tedit");
    TFakeControl twice("xxautostart", "tcheckbox"); // not a bindable class
    TFakeControl label("lbName", "tlabel");
    TFakeControl shortName("ed", "tedit");
    TFakeControl unknown("edNothing", "tedit");
    TFakeControl second("zzName", "tedit"); // the property is bound already
    s.ShowProp(&window, {&autoStart, &ctime, &name, &synonym, &mode, &base, &spread, &twice, &label,
                         &shortName, &unknown, &second});

    EXPECT_EQ(s.Form, &window);
    EXPECT_FALSE(autoStart.checked);
    // Values show in text form: cntCTime 15 as '15', and Spread 1.5 with two decimals as '1.50'.
    EXPECT_EQ(ctime.text, "15");
    EXPECT_EQ(name.text, "Service2");
    EXPECT_EQ(second.text, "");
    EXPECT_EQ(synonym.index, -1); // no item carries the value
    EXPECT_EQ(mode.index, 0);     // an index out of range shows item 0
    EXPECT_EQ(spread.text, "1.50");
    // Every property without a control is reported, and only those.
    const QStringList log = LogOf(s);
    EXPECT_EQ(CountIn(log, "Service2. Не найден элемент: cntdelta1"), 1);
    EXPECT_EQ(CountIn(log, "Service2. Не найден элемент: autostart"), 0);
    int reported = 0;
    for (const QString& line : log)
        reported += line.contains(QStringLiteral("Не найден элемент: "));
    // Seven properties got a control, so every other property logs exactly one missing-control
    // line.
    EXPECT_EQ(reported, static_cast<int>(s.Props().size()) - 7);

    autoStart.checked = true;
    // 'abc' is not a number and applies as 0; '2,25' is read with the comma as the decimal point.
    ctime.text = "abc";
    name.text = "Feed A";
    synonym.index = 1;
    mode.index = 2;
    // A base file under the program directory is held as the full path but saved relative to that
    // directory.
    base.text = env.ctx.ProgramDir + "Database/base.kxb";
    spread.text = "2,25";
    s.Apply();
    EXPECT_TRUE(s.AutoStart);
    EXPECT_EQ(s.cntCTime, 0);
    EXPECT_EQ(s.Name, "Feed A");
    EXPECT_EQ(s.SynonymID, 9);
    EXPECT_EQ(s.Synonym, portfolio->SynonymList().back());
    EXPECT_EQ(s.Mode, 2);
    EXPECT_FLOAT_EQ(s.Spread, 2.25f);
    EXPECT_EQ(s.BaseFile, base.text);
    TKXIniFile& ini = *env.ctx.Ini;
    // Applied values are saved under the property names in lower case.
    EXPECT_TRUE(ini.ReadBool("Service_2", "autostart", false));
    EXPECT_EQ(ini.ReadInteger("Service_2", "cntctime", -1), 0);
    EXPECT_EQ(ini.ReadString("Service_2", "name", ""), "Feed A");
    EXPECT_EQ(ini.ReadInteger("Service_2", "synonymid", -1), 9);
    EXPECT_EQ(ini.ReadString("Service_2", "basefile", ""), "Database/base.kxb");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Service_2", "spread", 0), 2.25);

    // No selection stores 0; an empty combo changes nothing; a bad float
    // is reported and the rest still applied.
    synonym.index = -1;
    mode.objects.clear();
    spread.text = "x1";
    autoStart.checked = false;
    s.Apply();
    EXPECT_EQ(s.SynonymID, 0);
    EXPECT_EQ(s.Synonym, nullptr);
    EXPECT_EQ(s.Mode, 2);
    EXPECT_FALSE(s.AutoStart);
    // The float error is logged under the new name, with the apply step and the bad text.
    EXPECT_THAT(LogOf(s), Contains(HasSubstr("Feed A.#ApplySave: s2f: x1")));
    s.Form = nullptr;
}

// ---- Logs ----

TEST_F(ServiceTest, ProtoFilterPassesTextsHoldingOneOfItsWords) {
    TTestService* s = Make(2);
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred << QStringLiteral("w%1x").arg(i);
    struct Row {
        QString filter, text;
        bool passes;
    } rows[] = {
        {"", "anything", true},
        {"EUR gbp", "quote eurusd", true},
        {"EUR gbp", "GBPUSD", true},
        {"EUR gbp", "usdjpy", false},
        {"EUR  GBP", "GBPUSD", false}, // the scan stops at the empty word
        {" EUR", "EURUSD", false},
        {hundred.join(' ') + " last", "w99x", true},
        {hundred.join(' ') + " last", "last", false}, // the 101st word
        {"котир", "Котировка", true},
    };
    // The filter is split on single spaces and each word is matched as a case-insensitive
    // substring. An empty word ends the scan, so a double or leading space hides the words after
    // it, and only the first 100 words count.
    for (const Row& row : rows) {
        s->ProtoFilter = row.filter;
        EXPECT_EQ(s->PassesProtoFilter(row.text), row.passes)
            << row.filter.left(20).toStdString() << " / " << row.text.toStdString();
    }

    TFakeWindow window;
    s->Form = &window;
    s->ProtoFilter = QStringLiteral("eur");
    // With a window set, only lines that pass the filter reach the window and the log file.
    s->Log(QStringLiteral("usdjpy tick"));
    s->Log(QStringLiteral("EURUSD tick"));
    // Window lines carry an hh:mm:ss.zzz time and ' | ', while file lines carry the stamp that
    // LogOf removes.
    EXPECT_THAT(window.Lines, ElementsAre("15:30:00.000 | EURUSD tick"));
    EXPECT_THAT(LogOf(*s), ElementsAre("EURUSD tick"));
    s->Form = nullptr;
}

TEST_F(ServiceTest, TheWindowLogIsCutAndLogFormStaysInTheWindow) {
    TTestService* s = Make(2);
    TFakeWindow window;
    s->Form = &window;
    for (int i = 0; i < 1501; ++i)
        window.Lines << QString::number(i);
    // The window ends with 1001 lines: the newest 1000 old ones (501 to 1500) and the new one. In
    // the default log mode the line goes only to the window, without a time prefix.
    s->LogForm(QStringLiteral("only here"));
    EXPECT_EQ(window.Lines.size(), 1001);
    EXPECT_EQ(window.Lines.first(), "501");
    EXPECT_EQ(window.Lines.last(), "only here");
    EXPECT_THAT(LogOf(*s), IsEmpty());

    // Log mode 2 also sends LogForm lines to the file and stamps the window line with the time.
    env.ctx.LogMode = 2;
    s->LogForm(QStringLiteral("both"));
    EXPECT_EQ(window.Lines.last(), "15:30:00.000 | both");
    EXPECT_THAT(LogOf(*s), ElementsAre("both"));

    env.ctx.LogMode = 0; // quiet: LogLevel writes nothing at any level
    s->LogLevel(QStringLiteral("quiet"), 0);
    EXPECT_EQ(window.Lines.last(), "15:30:00.000 | both");

    env.ctx.LogMode = 1;
    env.ctx.Language = 1; // English: log texts are transliterated
    // LogStatus sets the status and logs it, both in transliterated form.
    s->LogStatus(QStringLiteral("Сервис"));
    EXPECT_EQ(window.Lines.last(), "15:30:00.000 | Servis");
    EXPECT_EQ(s->Status, "Servis");
    env.ctx.Language = 0;
    s->Form = nullptr;
}

TEST_F(ServiceTest, LghDumpsSixteenBytesALine) {
    TTestService* s = Make(2);
    const char bytes[] = {'0', '1', '2', '3', '4', '5',    '6',    '7', '8',    '9',   'A',
                          'B', 'C', 'D', 'E', 'F', '\x00', '\x1f', ' ', '\xc0', '\x7e'};
    // 21 bytes give one full line of 16 and one line of 5. The short line is padded with 33
    // spaces, three per missing byte, so the text column stays aligned.
    s->lgh(QStringLiteral("packet"), bytes, static_cast<int>(sizeof bytes));
    // A null buffer of size 0 logs only its title line.
    s->lgh(QStringLiteral("empty"), nullptr, 0);
    const QString raw =
        QString::fromUtf8(test::ReadAll(env.Path(QStringLiteral("Log/") + s->LogFile)));
    const QStringList lines = raw.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5); // header, three lines, the empty dump's title
    const QString stamp = QStringLiteral("13.12.2026 15:30:00  ");
    // The title holds the caption, the byte count and a time stamp.
    EXPECT_EQ(lines[1], stamp + "packet size 21 13.12.2026 15:30:00");
    EXPECT_EQ(lines[2],
              stamp + "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46   0123456789ABCDEF");
    EXPECT_EQ(lines[3], stamp + "00 1F 20 C0 7E " + QString(33, ' ') + "  .. А~");
    EXPECT_EQ(lines[4], stamp + "empty size 0 13.12.2026 15:30:00");
    // The file's first line names the service and its ID, and carries no stamp.
    EXPECT_EQ(lines[0], "Log файл относится к сервису: Service2 ID 2");
}

} // namespace
} // namespace kx
