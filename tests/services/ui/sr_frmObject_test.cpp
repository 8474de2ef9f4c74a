/*
 * Tests the service properties window, TfrmObject, and its generator subclass TfrmRND, through a
 * real registry. The fixture registers the source services and windows and puts a test consumer in
 * place of TSrODBC. Window() opens a service's window with ShowServiceProperties and reads it back
 * from the service's Form. The tests cover binding controls to settings, writing the INI on Apply,
 * the synonym and source lists, the watchdog times, the log page, keys, resizing, the generator
 * period, and when windows are hidden or freed. FlushDeletes runs pending deleteLater calls, so
 * QPointer guards show whether a closed window is gone.
 */
#include "sr_frmObject.h"
#include "sr_frmRND.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "sr_RND.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// A consumer that takes quotes from several sources (or one, by mode).
class TTestConsumer : public TService {
public:
    // Starts in mode 1, the several-sources case. SingleSourceModeKeepsOneChecked switches it to
    // 2.
    explicit TTestConsumer(int id) : TService(id) { SourceMode = 1; }
    // Reports TSrODBC so it stands in for that class wherever the registry creates one.
    QString ClassName() const override { return QStringLiteral("TSrODBC"); }
};

class FrmObjectTest : public ::testing::Test {
protected:
    FrmObjectTest() {
        env.ctx.SetLogPanel(&panel);
        RegisterSourceServices();
        RegisterSourceWindows();
        // The test factory replaces any TSrODBC class registered by RegisterSourceServices, for
        // this fixture's lifetime.
        RegisterServiceClass(QStringLiteral("TSrODBC"),
                             [](int id) -> TService* { return new TTestConsumer(id); });
        portfolio = std::make_unique<TKxPortfolio>();
        reg = std::make_unique<TKxServices>();
        reg->MakeServiceListCorp();
    }
    ~FrmObjectTest() override {
        // Freeing the registry can schedule windows for deletion. Flushing them here makes them go
        // before the class is unregistered and the portfolio is freed.
        reg.reset();
        FlushDeletes();
        UnregisterServiceClass(QStringLiteral("TSrODBC"));
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }

    static void FlushDeletes() {
        // Processes pending deleteLater requests without an event loop, which the tests have none
        // of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TService* Add(const char* cls) {
        // TypeIndex looks the class up by name, and AddService creates a service of that type.
        return reg->AddService(reg->TypeIndex(QString::fromLatin1(cls)));
    }
    // Returns null if the added service is not a TSrRND.
    TSrRND* Random() { return qobject_cast<TSrRND*>(Add("TSrRND")); }
    static TfrmObject* Window(TService* s, const QString& page = QString()) {
        ShowServiceProperties(s, page);
        // Returns null if the service has no form or its form is not a TfrmObject. Calling it
        // again for the same service is how the tests check that a window is reused.
        return dynamic_cast<TfrmObject*>(s->Form);
    }
    QString Key(const TService* s, const QString& key) const {
        return env.ctx.Ini->ReadString(s->Section, key, QStringLiteral("<none>"));
    }
    QStringList Errors() const { return test::ErrorLines(panel); }
    // A substring match over every error line in the panel.
    bool ErrorsMention(const QString& text) const {
        for (const QString& line : Errors())
            if (line.contains(text)) return true;
        return false;
    }

    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TKxServices> reg;
};

// ---- Binding and showing ----

TEST_F(FrmObjectTest, RandomWindowBindsEveryControlAndShowsTheValues) {
    TSrRND* s = Random();
    ASSERT_NE(s, nullptr);
    s->AutoStart = true;
    s->cntCTime = 42;
    s->TimerTick = 0.5f;
    s->ProtoFilter = QStringLiteral("abc");
    auto* w = dynamic_cast<TfrmRND*>(Window(s));
    ASSERT_NE(w, nullptr) << "the registered window class is used";
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), s->Name);
    EXPECT_EQ(w->edName->text(), s->Name);
    EXPECT_EQ(w->edID->text(), QString::number(s->ServiceID));
    EXPECT_TRUE(w->chAutoStart->isChecked());
    EXPECT_EQ(w->edcntCTime->text(), QStringLiteral("42"));
    // A TimerTick of 0.5 is shown with two decimals.
    EXPECT_EQ(w->edTimerTick->text(), QStringLiteral("0.50"));
    EXPECT_EQ(w->edProtoFilter->text(), QStringLiteral("abc"));
    EXPECT_FALSE(w->chCanDelete->isChecked());
    EXPECT_EQ(w->Page->currentWidget(), w->tsMain);
    EXPECT_FALSE(ErrorsMention(QStringLiteral("Не найден элемент")))
        << Errors().join('\n').toStdString();
    // Every registered property must have found a control with a matching name.
    for (const TServiceProp& p : s->Props())
        EXPECT_NE(p.Control, nullptr) << p.Name.toStdString();
    // Pages by the rules: a generator has no watchdog, no sources, no news.
    EXPECT_FALSE(w->Page->isTabVisible(w->Page->indexOf(w->tsControl)));
    EXPECT_FALSE(w->Page->isTabVisible(w->Page->indexOf(w->tsData)));
    EXPECT_TRUE(w->Page->isTabVisible(w->Page->indexOf(w->tsRND)));
    EXPECT_EQ(w->Page->tabText(w->Page->indexOf(w->tsLog)), QStringLiteral("Протокол"));
    EXPECT_EQ(w->btOk->text(), QStringLiteral("&Ok"));
    EXPECT_EQ(w->btCancel->text(), QStringLiteral("Отме&на"));
    EXPECT_EQ(w->btApply->text(), QStringLiteral("&Применить"));
    EXPECT_EQ(w->lbTimerTick->text(), QStringLiteral("Частота генерации котировок в секундах:"));
    EXPECT_TRUE(w->edTimerTick->toolTip().startsWith(QStringLiteral("Частота генерации")));
    // The edit lies 3 pixels below its label.
    EXPECT_EQ(w->edTimerTick->y(), w->lbTimerTick->geometry().bottom() + 1 + 3);
}

TEST_F(FrmObjectTest, ShowingAgainReusesTheWindowAndSelectsNamedPages) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* page;
        const char* expected; // object name of the current page
    } cases[] = {
        {"RND", "tsRND"}, {"Протокол", "tsLog"}, {"tsMain", "tsMain"}, {"нет такой", "tsMain"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Window(s, QString::fromUtf8(c.page)), w) << c.page;
        EXPECT_EQ(w->Page->currentWidget()->objectName(), QString::fromLatin1(c.expected))
            << c.page;
    }
    // A hidden page is not selected.
    EXPECT_FALSE(w->SelectPage(QStringLiteral("Контроль")));
}

TEST_F(FrmObjectTest, UnknownControlIsIgnoredAndSettingWithoutControlIsReported) {
    TSrRND* s = Random();
    // The base window has no control for timertick.
    auto* w = new TfrmObject(s);
    auto* stray = new QLineEdit(w->tsMain);
    // The keys follow the pattern of the other edits, where edcntCTime is written as cntctime.
    // This edit would map to nosuchsetting, and it is neither reported nor written on Apply.
    stray->setObjectName(QStringLiteral("edNoSuchSetting"));
    stray->setText(QStringLiteral("x"));
    w->show();
    EXPECT_TRUE(ErrorsMention(QStringLiteral("Не найден элемент: timertick")));
    EXPECT_FALSE(ErrorsMention(QStringLiteral("nosuchsetting")));
    w->btApply->click();
    EXPECT_EQ(Key(s, QStringLiteral("nosuchsetting")), QStringLiteral("<none>"));
    w->close();
}

TEST_F(FrmObjectTest, ApplyWritesTheSettingsUnderTheirRegisteredKeys) {
    TSrRND* s = Random();
    TfrmRND* w = dynamic_cast<TfrmRND*>(Window(s));
    ASSERT_NE(w, nullptr);
    w->edName->setText(QStringLiteral("Генератор"));
    w->chAutoStart->setChecked(true);
    w->chCanDelete->setChecked(true);
    w->edcntCTime->setText(QStringLiteral("77"));
    // An entry that is not a number is stored as 0, and the symbols below are stored upper-cased.
    w->edcntDelta1->setText(QStringLiteral("not a number"));
    w->edcntSym24x7->setText(QStringLiteral("eur gbp"));
    w->edTimerTick->setText(QStringLiteral("0.25"));
    w->btApply->click();

    EXPECT_EQ(s->Name, QStringLiteral("Генератор"));
    EXPECT_TRUE(s->AutoStart);
    EXPECT_FALSE(s->CanDelete);
    EXPECT_EQ(s->cntCTime, 77);
    EXPECT_EQ(s->cntDelta1, 0);
    EXPECT_EQ(s->cntSym24x7, QStringLiteral("EUR GBP"));
    EXPECT_FLOAT_EQ(s->TimerTick, 0.25f);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Генератор"));
    // Writes the INI to disk so the raw file text can be searched for the lower-case keys.
    ASSERT_TRUE(env.ctx.Ini->UpdateFile());
    const QString text =
        QString::fromUtf8(test::ReadAll(env.Path(QStringLiteral("Kestrelix.ini"))));
    EXPECT_EQ(Key(s, QStringLiteral("Name")), QStringLiteral("Генератор"));
    for (const char* line :
         {"cntctime=77", "cntdelta1=0", "cntsym24x7=EUR GBP", "timertick=0.25", "synonymid=0"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // A generator takes no sources: nothing about them is written.
    EXPECT_EQ(Key(s, QStringLiteral("ClientCount")), QStringLiteral("<none>"));
    // Each default is the opposite of the expected value, so a missing key would fail the check.
    EXPECT_EQ(env.ctx.Ini->ReadBool(s->Section, QStringLiteral("CanDelete"), true), false);
    EXPECT_EQ(env.ctx.Ini->ReadBool(s->Section, QStringLiteral("autostart"), false), true);
    // These keys are written even though their pages are hidden for a generator.
    EXPECT_NE(Key(s, QStringLiteral("NewsDT")), QStringLiteral("<none>"));
    EXPECT_NE(Key(s, QStringLiteral("cntTime1")), QStringLiteral("<none>"));
}

TEST_F(FrmObjectTest, SynonymComboSelectsByObjectAndAnUnknownValueStoresZero) {
    auto* syn = new TSynonym;
    syn->ID = 4;
    syn->Name = QStringLiteral("Galvorin");
    syn->UpperName = QStringLiteral("GALVORIN");
    portfolio->AddSynonym(syn);
    struct Case {
        qint32 value;
        int index;    // expected selection
        qint32 saved; // after Apply
    } cases[] = {{4, 1, 4}, {0, 0, 0}, {99, -1, 0}};
    for (const Case& c : cases) {
        // Each case uses a new service and closes its window, so no window is reused between
        // cases.
        TSrRND* s = Random();
        s->SynonymID = c.value;
        TfrmObject* w = Window(s);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->cbSynonymID->count(), 2);
        EXPECT_EQ(w->cbSynonymID->itemText(0), QStringLiteral("Нет"));
        EXPECT_EQ(w->cbSynonymID->currentIndex(), c.index) << c.value;
        w->btApply->click();
        EXPECT_EQ(s->SynonymID, c.saved) << c.value;
        EXPECT_EQ(s->Synonym, c.saved ? syn : nullptr);
        EXPECT_EQ(env.ctx.Ini->ReadInteger(s->Section, QStringLiteral("synonymid"), -1), c.saved);
        w->close();
    }
}

// ---- Sources ----

TEST_F(FrmObjectTest, SourceListShowsSourcesAndSavesClientKeys) {
    TSrRND* a = Random();
    TSrRND* b = Random();
    TService* c = Add("TSrODBC");
    ASSERT_TRUE(a && b && c);
    // The client lists are emptied, so only the link added next marks a source as checked.
    a->qClientList.clear();
    b->qClientList.clear();
    a->AddQuoteClient(c);
    TfrmObject* w = Window(c);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Page->isTabVisible(w->Page->indexOf(w->tsData)));
    EXPECT_EQ(w->PageMainData->tabText(0), QStringLiteral("Источники"));
    EXPECT_EQ(w->lbSources->text(), QStringLiteral("Запрашивать данные сервисов:"));
    // Only the two generators are listed, in the order they were created, so item 0 is a and item
    // 1 is b.
    ASSERT_EQ(w->lstSources->count(), 2) << "the consumer itself is not a source";
    EXPECT_EQ(w->lstSources->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w->lstSources->item(1)->checkState(), Qt::Unchecked);

    w->lstSources->item(1)->setCheckState(Qt::Checked);
    w->btApply->click();
    EXPECT_TRUE(b->qClientList.contains(c));
    // Client1, Client2 and so on take the ids of the checked sources in list order, and
    // ClientCount is how many were checked.
    EXPECT_EQ(env.ctx.Ini->ReadInteger(c->Section, QStringLiteral("ClientCount"), -1), 2);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(c->Section, QStringLiteral("Client1"), -1), a->ServiceID);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(c->Section, QStringLiteral("Client2"), -1), b->ServiceID);

    // Unchecking a and applying removes c from a's list. b still holds its single entry, and
    // Client1 now holds b's id.
    w->lstSources->item(0)->setCheckState(Qt::Unchecked);
    w->btApply->click();
    EXPECT_FALSE(a->qClientList.contains(c));
    EXPECT_EQ(b->qClientList.count(c), 1) << "an existing link is not added twice";
    EXPECT_EQ(env.ctx.Ini->ReadInteger(c->Section, QStringLiteral("ClientCount"), -1), 1);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(c->Section, QStringLiteral("Client1"), -1), b->ServiceID);
}

TEST_F(FrmObjectTest, SingleSourceModeKeepsOneChecked) {
    Random();
    Random();
    TService* c = Add("TSrODBC");
    // Mode 2 switches the page and label texts to the singular and allows only one checked source.
    c->SourceMode = 2;
    TfrmObject* w = Window(c);
    ASSERT_EQ(w->lstSources->count(), 2);
    EXPECT_EQ(w->PageMainData->tabText(0), QStringLiteral("Источник"));
    EXPECT_EQ(w->lbSources->text(), QStringLiteral("Запрашивать данные сервиса:"));
    w->lstSources->item(0)->setCheckState(Qt::Checked);
    w->lstSources->item(1)->setCheckState(Qt::Checked);
    // Checking item 1 unchecks item 0, and SingleChecked records the index of the checked item.
    EXPECT_EQ(w->lstSources->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(w->SingleChecked, 1);
}

// ---- Watchdog page ----

TEST_F(FrmObjectTest, DayIntervalKeepsStartBeforeEndAndDefaultsFillTheControls) {
    TService* c = Add("TSrODBC");
    // With connect control off and data control on, the watchdog page is shown but the connect
    // timeout edit is disabled.
    c->ControlConnect = false;
    c->ControlData = true;
    TfrmObject* w = Window(c);
    EXPECT_TRUE(w->Page->isTabVisible(w->Page->indexOf(w->tsControl)));
    EXPECT_FALSE(w->edcntCTime->isEnabled());
    w->dtTime1->setTime(QTime(10, 0));
    w->dtTime2->setTime(QTime(18, 0));
    // Moving the start to 20:00, past the 18:00 end, leaves the start at 18:00 and the end at
    // 21:00. The night interval becomes 21:00 to 18:00, the rest of the day.
    w->dtTime1->setTime(QTime(20, 0));
    EXPECT_EQ(w->dtTime1->time(), QTime(18, 0));
    EXPECT_EQ(w->dtTime2->time(), QTime(21, 0));
    EXPECT_EQ(w->dtNight1->time(), QTime(21, 0));
    EXPECT_EQ(w->dtNight2->time(), QTime(18, 0));

    // The defaults button fills the seven watchdog edits with the values listed below and keeps
    // the start no later than the end.
    w->btDefault->click();
    struct Case {
        QLineEdit* edit;
        const char* value;
    } cases[] = {{w->edcntCTime, "20"},      {w->edcntCTimeAlt, "60"}, {w->edcntDelta1, "30"},
                 {w->edcntDelta1alt, "180"}, {w->edcntDelta2, "60"},   {w->edcntDelta2alt, "360"},
                 {w->edcntDelta3, "300"}};
    for (const Case& k : cases)
        EXPECT_EQ(k.edit->text(), QString::fromLatin1(k.value))
            << k.edit->objectName().toStdString();
    EXPECT_LE(w->dtTime1->time(), w->dtTime2->time());
    w->btApply->click();
    EXPECT_EQ(c->cntDelta2alt, 360);
    EXPECT_LE(c->cntTime1, c->cntTime2);
}

// ---- Log page ----

TEST_F(FrmObjectTest, LogPageReceivesFiltersAndClears) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    s->Log(QStringLiteral("first line"));
    EXPECT_EQ(w->LogLineCount(), 1);
    EXPECT_TRUE(w->memLog->toPlainText().endsWith(QStringLiteral(" | first line")));
    w->edProtoFilter->setText(QStringLiteral("quote"));
    EXPECT_EQ(s->ProtoFilter, QStringLiteral("quote")) << "the filter works before Apply";
    // The filter "quote" matches "a Quote came" regardless of case and drops "other", so the count
    // goes from 1 to 2.
    s->Log(QStringLiteral("other"));
    s->Log(QStringLiteral("a Quote came"));
    EXPECT_EQ(w->LogLineCount(), 2);
    w->btClearLog->click();
    EXPECT_EQ(w->LogLineCount(), 0);
    for (int i = 0; i < 10; ++i)
        w->AppendLog(QString::number(i));
    w->KeepLastLogLines(3);
    EXPECT_EQ(w->memLog->toPlainText(), QStringLiteral("7\n8\n9"));
}

TEST_F(FrmObjectTest, LogPageMouseGestures) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    w->SelectPage(QStringLiteral("Протокол"));
    w->AppendLog(QStringLiteral("line"));
    // A Ctrl-click on the log switches its font to 8-point Courier. The double-click that follows
    // clears the log.
    QTest::mouseClick(w->memLog->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    EXPECT_EQ(w->memLog->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(w->memLog->font().pointSize(), 8);
    QTest::mouseDClick(w->memLog->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(w->LogLineCount(), 0);
    w->edProtoFilter->setText(QStringLiteral("word"));
    // A double-click on the filter clears both the edit and the service's filter.
    QTest::mouseDClick(w->edProtoFilter, Qt::LeftButton);
    EXPECT_TRUE(w->edProtoFilter->text().isEmpty());
    EXPECT_TRUE(s->ProtoFilter.isEmpty());
}

TEST_F(FrmObjectTest, EnterAppliesAndClosesEscapeOnlyCloses) {
    struct Case {
        Qt::Key key;
        bool applied;
    } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Escape, false}};
    for (const Case& c : cases) {
        TSrRND* s = Random();
        TfrmObject* w = Window(s);
        QPointer<TfrmObject> guard(w);
        w->edcntCTime->setText(QStringLiteral("99"));
        // Return applies the edit and closes the window; Escape only closes it. In both cases the
        // window is deleted once deferred deletes run.
        QTest::keyClick(w, c.key);
        FlushDeletes();
        EXPECT_TRUE(guard.isNull()) << c.key;
        EXPECT_EQ(s->cntCTime == 99, c.applied) << c.key;
    }
}

TEST_F(FrmObjectTest, ResizeAfterPlacementIsStored) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    // Once the window is placed, each resize is stored under SW_Width and SW_Height.
    w->resize(500, 400);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(s->Section, QStringLiteral("SW_Width"), 0), 500);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(s->Section, QStringLiteral("SW_Height"), 0), 400);
    w->resize(100, 100);
    // Asking for 100x100 still leaves at least 365x245.
    EXPECT_GE(w->width(), 365) << "the window keeps its minimum size";
    EXPECT_GE(w->height(), 245);
}

TEST_F(FrmObjectTest, LogFileKeepsOnlyTheFileName) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    // Only the file name of the path is kept, both on the service and in the INI.
    w->edLogFile->setText(QStringLiteral("/tmp/somewhere/my.log"));
    w->btApply->click();
    EXPECT_EQ(s->LogFile, QStringLiteral("my.log"));
    EXPECT_EQ(Key(s, QStringLiteral("logfile")), QStringLiteral("my.log"));
}

// ---- Generator period ----

TEST_F(FrmObjectTest, TimerTickTakesEffectAtOnce) {
    struct Case {
        bool running;
        const char* text;
        int interval;
    } cases[] = {{true, "0.1", 100}, {true, "2", 2000}, {false, "0.5", -1}};
    for (const Case& c : cases) {
        TSrRND* s = Random();
        if (c.running) s->Start(TStartSource::FromCode(3));
        auto* w = dynamic_cast<TfrmRND*>(Window(s));
        ASSERT_NE(w, nullptr);
        w->edTimerTick->setText(QString::fromLatin1(c.text));
        w->btOk->click();
        EXPECT_EQ(s->ControlTimer.isActive(), c.running) << c.text;
        if (c.running) {
            EXPECT_EQ(s->ControlTimer.interval(), c.interval) << c.text;
        }
        EXPECT_FLOAT_EQ(float(env.ctx.Ini->ReadFloat(s->Section, QStringLiteral("timertick"), -1)),
                        QString::fromLatin1(c.text).toFloat());
        // Stopped here so the next case starts from a service that is not running.
        s->Stop();
    }
}

// ---- Lifetime and placement ----

TEST_F(FrmObjectTest, FirstShowPlacesTheWindowAndCloseFreesIt) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    ASSERT_NE(w, nullptr);
    // The first show writes ResetFormSize and a default size of 430 by 470.
    EXPECT_TRUE(env.ctx.Ini->ReadBool(s->Section, QStringLiteral("ResetFormSize"), false));
    EXPECT_EQ(env.ctx.Ini->ReadInteger(s->Section, QStringLiteral("SW_Width"), 0), 430);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(s->Section, QStringLiteral("SW_Height"), 0), 470);
    EXPECT_GE(w->width(), 365);
    w->SelectPage(QStringLiteral("Протокол"));
    const int logIndex = w->Page->currentIndex();
    QPointer<TfrmObject> guard(w);
    // Cancel frees the window, clears the service's Form and stores the index of the current page.
    w->btCancel->click();
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(s->Form, nullptr);
    EXPECT_EQ(env.ctx.Ini->ReadInteger(s->Section, QStringLiteral("Page"), -1), logIndex);

    // The page comes back, unless the general page is asked for.
    TfrmObject* again = Window(s);
    EXPECT_EQ(again->Page->currentIndex(), logIndex);
    again->close();
    FlushDeletes();
    // ShowMainTab makes the next window open on tsMain instead of the stored page, and it is
    // cleared once used.
    s->ShowMainTab = true;
    again = Window(s);
    EXPECT_EQ(again->Page->currentWidget(), again->tsMain);
    EXPECT_FALSE(s->ShowMainTab);
}

TEST_F(FrmObjectTest, KeptWindowHidesAndADeletedServiceTakesItsWindow) {
    TSrRND* s = Random();
    // With FreeFormOnClose false, closing only hides the window, and showing it again returns the
    // same window.
    s->FreeFormOnClose = false;
    TfrmObject* w = Window(s);
    QPointer<TfrmObject> guard(w);
    w->close();
    FlushDeletes();
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Window(s), w);
    EXPECT_TRUE(w->isVisible());
    // The test expects that deleting the registry, and with it the service, also deletes the open
    // window.
    reg.reset(); // frees the service with its window open
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(FrmObjectTest, WindowRetranslatesOnLanguageSwitch) {
    TSrRND* s = Random();
    TfrmObject* w = Window(s);
    env.ctx.Tr().AddPair(QStringLiteral("Общие"), QStringLiteral("General"));
    env.ctx.Tr().AddPair(QStringLiteral("&Применить"), QStringLiteral("&Apply"));
    // Switching the language retranslates the open window in place, and switching back restores
    // the first language's texts.
    SetProgramLanguage(1);
    EXPECT_EQ(w->Page->tabText(w->Page->indexOf(w->tsMain)), QStringLiteral("General"));
    EXPECT_EQ(w->btApply->text(), QStringLiteral("&Apply"));
    SetProgramLanguage(0);
    EXPECT_EQ(w->btApply->text(), QStringLiteral("&Применить"));
}

} // namespace
} // namespace kx
