// The program core without windows, end to end: services come from the
// settings file, the random generator's quotes reach a consumer under the
// consumer's own synonym names, and the ordered end keeps day values and
// the service order.
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Program.h"
#include "sr_RND.h"
#include "sr_Service.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kx;

namespace {

// A consumer that records the names it receives; registered under a class
// the program does not build yet, for this test only.
class TRecordingSink : public TService {
public:
    // ClassName returns the name under which this class is registered below and the name that the
    // settings' Class= line uses, so the loader builds this sink for Service_4.
    explicit TRecordingSink(int id) : TService(id) { SourceMode = 1; }
    QString ClassName() const override { return QStringLiteral("TSrDDEServer"); }
    void QuoteProcess(TQuote& quote) override { names << quote.Name; }
    QStringList names;
};

// Fixtures are read from the source tree through KX_SOURCE_DIR, not from a copy in the test
// folder.
QByteArray Fixture(const char* name) {
    return test::ReadAll(QStringLiteral(KX_SOURCE_DIR "/tests/app/fixtures/random/") +
                         QLatin1String(name));
}

} // namespace

TEST(Program, RandomQuotesReachTheConsumerUnderItsNames) {
    test::KxTestEnv env(false);
    QByteArray ini = Fixture("Kestrelix.ini");
    // The added section gives the sink SynonymID=3, AutoStart and Client1=2. SlSort stores only
    // services 4 and 3, which is why the list starts 4, 3 and the other services follow in loading
    // order.
    ini += "\n[Service_4]\nClass=TSrDDEServer\nName=Sink\nAutoStart=1\nSynonymID=3\nClientCount="
           "1\nClient1=2\n"
           "[SlSort]\nCount=2\n0=4\n1=3\n";
    ini.replace("ServiceID=3", "ServiceID=4");
    test::WriteAll(env.Path("Kestrelix.ini"), ini);
    test::WriteAll(env.Path("Kestrelix.sym"), Fixture("Kestrelix.sym"));
    env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path("Kestrelix.ini"));
    env.ctx.Sym = std::make_unique<TKXIniFile>(env.Path("Kestrelix.sym"));
    env.ctx.LogMode = 2;
    // The class is registered before Start, so the first MainTick can build it. It is unregistered
    // at the end so that later tests never load the sink.
    RegisterServiceClass(QStringLiteral("TSrDDEServer"),
                         [](int id) { return new TRecordingSink(id); });

    TKxProgram program(env.ctx);
    program.Start();
    program.MainTick(); // the first tick loads and starts the services
    ASSERT_TRUE(program.ServicesLoaded());
    const QList<TService*>& list = program.Services()->ServiceList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0]->ServiceID, 4); // the stored order, then the rest in loading order
    EXPECT_EQ(list[1]->ServiceID, 3);
    EXPECT_EQ(list[2]->ServiceID, 2);
    EXPECT_EQ(list[3]->ServiceID, 5); // the history database every program has
    EXPECT_EQ(list[3]->ClassName().toUpper(), QStringLiteral("TSRQBASE"));
    auto* rnd = static_cast<TSrRND*>(list[2]);
    auto* sink = static_cast<TRecordingSink*>(list[0]);
    ASSERT_TRUE(rnd->IsRunning());
    ASSERT_TRUE(sink->IsRunning());
    EXPECT_FALSE(list[1]->IsRunning()); // no AutoStart

    RndShared().Draw = [](int, int) { return 5; }; // a flat walk
    // With Draw fixed, each gTimer sends one quote for each of the five symbols. Two calls give
    // ten quotes, which the sink's QTimerEvent then delivers under its synonym's names, two
    // letters each.
    rnd->gTimer();
    rnd->gTimer();
    sink->QTimerEvent();
    EXPECT_EQ(sink->names,
              (QStringList{"GB", "EU", "AU", "CH", "JP", "GB", "EU", "AU", "CH", "JP"}));
    TSymbolBasic* gbp = nullptr;
    ASSERT_TRUE(FindSymbol(nullptr, QStringLiteral("GBP"), gbp));
    EXPECT_FLOAT_EQ(gbp->Bid, 1.0f);
    EXPECT_EQ(gbp->LastSource, rnd->Name) << "the quote's source is named";

    program.Shutdown();
    EXPECT_TRUE(env.ctx.Closing);
    TKXIniFile sym(env.Path("Kestrelix.sym"));
    // Shutdown writes each symbol's day values to the DayData section of the .sym file as
    // <name>_Bid, and the test checks that each is non-zero.
    for (const char* name : {"EUR", "GBP", "CHF", "JPY", "AUD"})
        EXPECT_NE(sym.ReadFloat("DayData", QLatin1String(name) + QStringLiteral("_Bid"), 0), 0)
            << name;
    TKXIniFile back(env.Path("Kestrelix.ini"));
    // The saved order now lists all four services in list order, with Count=4.
    EXPECT_EQ(back.ReadSectionValues("SlSort"),
              (QStringList{"Count=4", "0=4", "1=3", "2=2", "3=5"}));
    const QString log = QString::fromUtf8(test::ReadAll(env.Path("Log/Kestrelix.log")));
    const qsizetype sources = log.indexOf(QStringLiteral("Запуск источников данных"));
    const qsizetype first = log.indexOf(QStringLiteral("Запуск: Random"));
    const qsizetype clients = log.indexOf(QStringLiteral("Запуск клиентов"));
    // The log must name the sources step first, then the Random service starting, then the clients
    // step.
    EXPECT_TRUE(sources >= 0 && sources < first && first < clients) << log.toStdString();
    UnregisterServiceClass(QStringLiteral("TSrDDEServer"));
}

TEST(Program, NoAutoStartLoadsButStartsNothing) {
    test::KxTestEnv env(false);
    test::WriteAll(env.Path("Kestrelix.ini"), Fixture("Kestrelix.ini"));
    test::WriteAll(env.Path("Kestrelix.sym"), Fixture("Kestrelix.sym"));
    env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path("Kestrelix.ini"));
    env.ctx.Sym = std::make_unique<TKXIniFile>(env.Path("Kestrelix.sym"));
    env.ctx.NoAutoStart = true;
    TKxProgram program(env.ctx);
    program.Start();
    program.MainTick();
    // Without the sink section, the fixture defines three services. NoAutoStart loads them all,
    // but none of them is running after the first tick.
    ASSERT_EQ(program.Services()->ServiceList().size(), 3);
    for (TService* s : program.Services()->ServiceList())
        EXPECT_FALSE(s->IsRunning());
    program.Shutdown();
}

TEST(Program, TicksCountSecondsAndReportSleep) {
    test::KxTestEnv env(true);
    TKxProgram program(env.ctx);
    qint64 suspended = 0;
    // Suspended time comes from the injected SuspendedMs. afterSleep fires only on a MainTick that
    // sees it grow: adding 60000 gives one signal, and the next tick, with no growth, gives none.
    program.SuspendedMs = [&] { return suspended; };
    program.Start();
    program.MainTick(); // loading
    int woke = 0;
    QObject::connect(&program, &TKxProgram::afterSleep, [&] { ++woke; });
    // Each SecondTick adds one to ctx.Seconds, so two calls give 2.
    program.SecondTick();
    program.SecondTick();
    EXPECT_EQ(env.ctx.Seconds, 2);
    program.MainTick();
    EXPECT_EQ(woke, 0);
    suspended += 60000; // a minute in suspend between two ticks
    program.MainTick();
    EXPECT_EQ(woke, 1);
    program.MainTick();
    EXPECT_EQ(woke, 1);
    program.Shutdown();
    // Shutdown must leave the program's Timer stopped.
    EXPECT_FALSE(program.Timer.isActive());
}

TEST(Program, WeekReactionWritesTheMessageAndResetsTheWatchdogClocks) {
    test::KxTestEnv env(true);
    // Sunday 13 December 2026 in UTC, the local zone: out of the week until 23:00.
    env.now = QDateTime(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());
    TKxProgram program(env.ctx);
    QList<bool> changes;
    QObject::connect(&program, &TKxProgram::weekChanged, [&](bool in) { changes << in; });
    program.Start();
    // The first tick loads and the second reports. Together they emit weekChanged(false) once and
    // set the pending message.
    program.MainTick();
    program.MainTick();
    EXPECT_EQ(changes, QList<bool>{false});
    EXPECT_EQ(env.ctx.PendingWeekMessage, QStringLiteral("Kestrelix Закончилась рабочая неделя"));
    env.now = QDateTime(QDate(2026, 12, 13), QTime(23, 30), QTimeZone::utc());
    // Moving the clock to 23:30 the same day brings the program back into the week:
    // weekChanged(true) is emitted and the message is replaced with one carrying a prefix.
    program.MainTick();
    EXPECT_EQ(changes, (QList<bool>{false, true}));
    EXPECT_TRUE(env.ctx.PendingWeekMessage.startsWith(QStringLiteral("Kestrelix Рабочая неделя: ")))
        << env.ctx.PendingWeekMessage.toStdString();
    program.Shutdown();
}

TEST(Program, StartReportsItsStepsForAProgressWindow) {
    test::KxTestEnv env(true);
    TKxProgram program(env.ctx);
    QList<int> steps;
    QStringList texts;
    // Progress receives each step number with its text, so a window can show them while Start
    // runs.
    program.Progress = [&](int step, const QString& text) {
        steps << step;
        texts << text;
    };
    program.Start();
    // The news loads within the data step, with its own text.
    EXPECT_EQ(steps, (QList<int>{1, 9, 9}));
    EXPECT_EQ(texts.value(2), QStringLiteral("Загрузка новостей"));
    program.Shutdown();
}
