// The history database's property window: the database file name and the
// restart it asks for, the import controls, and the day editor (the bars of
// one day, the checks of an edited row in their order, writing and deleting
// bars), first through its logic without widgets, then through the window.
#include "sr_QBaseDayChart.h"
#include "sr_QBaseEditor.h"
#include "sr_frmQBase.h"

#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_QBase.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kx {
namespace {

using namespace QBaseEditor;

// Builds a timestamp in the date codec's units, where a whole day is 1 and a minute is 1.0 / 1440
// (the stamps below rely on this), by adding the time-of-day fraction to the date code.
double At(int y, int mo, int d, int h = 0, int mi = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0, 0);
}

// Drops the year and seconds so the expected lists stay short; every bar the tests compare lies in
// December 2026 on whole minutes.
QString Text(double v) {
    return ToQDateTime(v).toString(QStringLiteral("dd.MM HH:mm"));
}

// A plain price quadruple, so stored bars can be compared without the engine's bar type.
struct TOhlc {
    float o = 0, h = 0, l = 0, c = 0;
};

// Monday 14 December 2026, the day the editor shows (a function: the date
// codec is not ready during static initialisation).
double Day() {
    return At(2026, 12, 14);
}

// A running history database over a temporary program folder; EURUSD (4
// decimals) is ID 1, USDJPY (2 decimals) ID 2.
class QBaseUiTest : public ::testing::Test {
protected:
    // Pins the clock to 10:00 on the edited day and adds both symbols before the services object
    // is built, so the portfolio already holds EURUSD and USDJPY when the history services are
    // created.
    QBaseUiTest() {
        env.ctx.SetLogPanel(&panel);
        env.now = ToQDateTime(At(2026, 12, 14, 10, 0));
        DetectTimeZone(false);
        portfolio = std::make_unique<TKxPortfolio>();
        AddSymbol(1, "EURUSD", 4);
        AddSymbol(2, "USDJPY", 2);
        RegisterHistoryServices();
        RegisterHistoryWindows();
        services = std::make_unique<TKxServices>();
    }
    // Tears down in reverse order: the static import command is cleared first, because a test may
    // leave in it a lambda that captures its own locals and this fixture by reference.
    ~QBaseUiTest() override {
        TfrmQBase::ImportCommand() = {};
        // Only a test that opened the window has a form to delete; it is deleted through its
        // TfrmObject base.
        if (qb && qb->Form) delete dynamic_cast<TfrmObject*>(qb->Form);
        qb.reset();
        // Runs objects queued with deleteLater while the services and portfolio they may refer to
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        services.reset();
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }

    void AddSymbol(int id, const char* name, int round) { test::AddSymbol(*portfolio, id, name, round); }
    // Creates the service with argument 1 but does not start it; a second call replaces the
    // earlier service.
    TSrQBase& Make() {
        qb = std::make_unique<TSrQBase>(1);
        return *qb;
    }
    // Uses EXPECT rather than ASSERT, so a failed start does not end the test; later null-engine
    // checks then report it.
    TSrQBase& Running() {
        Make();
        qb->Start(TStartSource::FromCode(3));
        EXPECT_TRUE(qb->IsRunning());
        return *qb;
    }
    // Null when no service exists, and also while the service is stopped (see the periodic refresh
    // test).
    TQBase* Engine() const { return qb ? qb->Engine() : nullptr; }
    // The ASSERT inside this void helper returns only from Put, not from the calling test.
    void Put(double t, TOhlc b, int symbol = 1) {
        ASSERT_NE(Engine(), nullptr);
        EXPECT_TRUE(Engine()->Put(symbol, t, b.o, b.h, b.l, b.c));
    }
    // Treats a failed read, a missing engine and an empty bar alike, because deletion stores an
    // empty bar rather than removing the minute.
    std::optional<TOhlc> Stored(double t, int symbol = 1) {
        qbase::TQBaseBar b;
        if (!Engine() || !Engine()->ReadMinute(symbol, t, b) || b.Empty()) return std::nullopt;
        return TOhlc{b.Open, b.High, b.Low, b.Close};
    }
    // An empty page name leaves the window on its default page; returns null if the opened form is
    // not a TfrmQBase.
    TfrmQBase* Window(const QString& page = QString()) {
        ShowServiceProperties(qb.get(), page);
        return dynamic_cast<TfrmQBase*>(qb->Form);
    }
    QString Key(const QString& key) const {
        return env.ctx.Ini->ReadString(qb->Section, key, QStringLiteral("<none>"));
    }
    // Prompt texts in the order the test prompter recorded them; tests clear the prompter's list
    // between steps.
    QStringList Asked() const {
        QStringList out;
        for (const TMsgDlgRequest& r : env.prompter.asked)
            out << r.text;
        return out;
    }
    // Substring search over the error lines of this fixture's log panel.
    bool ErrorsMention(const QString& text) const {
        for (const QString& line : test::ErrorLines(panel))
            if (line.contains(text)) return true;
        return false;
    }
    // Lets queued calls (posting a row, a restart) run.
    static void Settle() { QTest::qWait(30); }

    // Declared first, so it is destroyed last, after env whose context points at it.
    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TKxServices> services;
    std::unique_ptr<TSrQBase> qb;
};

// Types text into an edit one key at a time (typographic quotes as well).
void Type(QWidget* edit, const QString& text) {
    // Sends a press and a release with key code 0 and the character as event text, so the edit's
    // own input handling sees each character, unlike setText.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &release);
    }
}

// ---- The logic ----

TEST(QBaseEditorLogic, FileNameLosesQuotesQuestionMarksAndAsterisks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Database\\Base.q1", "Database\\Base.q1"},
        {"\"C:\\Data\\Base.q1\"", "C:\\Data\\Base.q1"},
        {"Ba?se*.q1", "Base.q1"},
        {"It's.q1", "Its.q1"},
        {"\xE2\x80\x9A"
         "a\xE2\x80\x9E"
         "b\xE2\x80\x98"
         "c\xE2\x80\x99"
         "d\xE2\x80\x9C"
         "e\xE2\x80\x9D.q1",
         "abcde.q1"},
        {"D:/Kurs \xC2\xAB"
         "A\xC2\xBB.q1",
         "D:/Kurs \xC2\xAB"
         "A\xC2\xBB.q1"}, // guillemets stay
        {"", ""},
    };
    // The raw input is added to the failure message; the empty case checks that an empty name
    // stays empty.
    for (const auto& c : cases)
        EXPECT_EQ(CleanBaseFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(QBaseUiTest, DayHoldsTheBarsStampedFromMidnightTo2359) {
    Running();
    // Seven minutes: one before midnight, midnight, 00:01, noon, 23:59, the next midnight and
    // 00:01 after it; only the middle four belong to the 14th.
    const double stamps[] = {
        Day() - 1.0 / 1440,       Day(),     Day() + 1.0 / 1440,    At(2026, 12, 14, 12),
        At(2026, 12, 14, 23, 59), Day() + 1, Day() + 1 + 1.0 / 1440};
    // Each stamp's bar is priced 0.01 above the one before, so the midnight bar (second stamp)
    // gets open 1.11, high 1.111 and low 1.109, as checked below.
    float price = 1.1f;
    for (double t : stamps) {
        Put(t, {price, price + 0.001f, price - 0.001f, price});
        price += 0.01f;
    }
    // Same minute as the noon bar but on symbol 2; it must not appear in symbol 1's day.
    Put(At(2026, 12, 14, 12), {2.0f, 2.0f, 2.0f, 2.0f}, 2); // another symbol
    QStringList times;
    // Day() + 0.7 is 16:48 on the 14th: LoadDay takes the whole day containing the given time, not
    // bars from that moment on.
    for (const TQBaseEditBar& b : LoadDay(Engine(), 1, Day() + 0.7))
        times << Text(b.Time);
    EXPECT_EQ(times, (QStringList{"14.12 00:00", "14.12 00:01", "14.12 12:00", "14.12 23:59"}));
    const QList<TQBaseEditBar> bars = LoadDay(Engine(), 1, Day());
    ASSERT_EQ(bars.size(), 4);
    EXPECT_FLOAT_EQ(bars[0].Open, 1.11f);
    EXPECT_FLOAT_EQ(bars[0].High, 1.111f);
    EXPECT_FLOAT_EQ(bars[0].Low, 1.109f);

    EXPECT_TRUE(LoadDay(Engine(), 1, Day() - 5).isEmpty()) << "a day without bars";
    EXPECT_TRUE(LoadDay(Engine(), 99, Day()).isEmpty()) << "no such symbol";
    EXPECT_TRUE(LoadDay(nullptr, 1, Day()).isEmpty()) << "no engine (service stopped)";
}

TEST(QBaseEditorLogic, PricesShowWithTheSymbolsDecimals) {
    TSymbol jpy, eur, gold, fx5;
    jpy.SetRound(2);
    eur.SetRound(4);
    gold.SetRound(1);
    fx5.SetRound(5);
    // Decimals follow the symbol but stay between 2 and 4: round 1 still shows two decimals, round
    // 5 shows four, and no symbol gives four.
    EXPECT_EQ(PriceFormat(PriceDecimals(&jpy)), QStringLiteral("0.00"));
    EXPECT_EQ(PriceFormat(PriceDecimals(&gold)), QStringLiteral("0.00"));
    EXPECT_EQ(PriceFormat(PriceDecimals(&eur)), QStringLiteral("0.0000"));
    EXPECT_EQ(PriceFormat(PriceDecimals(&fx5)), QStringLiteral("0.0000"));
    EXPECT_EQ(PriceFormat(PriceDecimals(nullptr)), QStringLiteral("0.0000"));
    // A row keeps text only: the time as day, month, year, hours and minutes, and each price with
    // exactly the given number of decimals.
    const TQBaseEditRow row = RowOf({At(2026, 12, 14, 9, 5), 1.5f, 2.f, 1.f, 1.25f}, 4);
    EXPECT_EQ(row.Time, QStringLiteral("14.12.2026 09:05"));
    EXPECT_EQ(row.Open, QStringLiteral("1.5000"));
    EXPECT_EQ(row.Close, QStringLiteral("1.2500"));
    // The float nearest 150.255 lies slightly above it, so two decimals give 150.26.
    EXPECT_EQ(RowOf({Day(), 150.5f, 151.f, 150.f, 150.255f}, 2).Close, QStringLiteral("150.26"));
}

// The order checked here is time, open, high, low, close, then high against low, then open and
// close against the low-high range; a row with several faults reports only the first.
TEST(QBaseEditorLogic, ChecksRunInOrderAndTheFirstFailureIsAnswered) {
    const TQBaseEditRow good{"14.12.2026 10:05", "1.2000", "1.2100", "1.1900", "1.2050"};
    const struct {
        const char* what;
        TQBaseEditRow row;
        TQBaseEditCheck want;
    } cases[] = {
        {"everything wrong", {"", "", "", "", ""}, TQBaseEditCheck::WrongTime},
        {"time not a time", {"14.12.2026 25:00", "1", "1", "1", "1"}, TQBaseEditCheck::WrongTime},
        {"time on the next day",
         {"15.12.2026 00:00", "1", "1", "1", "1"},
         TQBaseEditCheck::WrongTime},
        {"time on the day before",
         {"13.12.2026 23:59", "1", "1", "1", "1"},
         TQBaseEditCheck::WrongTime},
        {"open 0, high wrong too",
         {"14.12.2026 10:05", "0", "x", "1", "1"},
         TQBaseEditCheck::WrongOpen},
        {"open negative", {"14.12.2026 10:05", "-1.2", "1", "1", "1"}, TQBaseEditCheck::WrongOpen},
        {"high empty", {"14.12.2026 10:05", "1.2", "", "1", "1"}, TQBaseEditCheck::WrongHigh},
        {"low text", {"14.12.2026 10:05", "1.2", "1.3", "abc", "0"}, TQBaseEditCheck::WrongLow},
        {"close 0", {"14.12.2026 10:05", "1.2", "1.3", "1.1", "0"}, TQBaseEditCheck::WrongClose},
        {"close 0.0000",
         {"14.12.2026 10:05", "1.2", "1.3", "1.1", "0.0000"},
         TQBaseEditCheck::WrongClose},
        {"high below low",
         {"14.12.2026 10:05", "1.25", "1.2", "1.3", "1.25"},
         TQBaseEditCheck::HighBelowLow},
        {"open above high",
         {"14.12.2026 10:05", "1.4", "1.3", "1.1", "1.2"},
         TQBaseEditCheck::OutsideRange},
        {"close below low",
         {"14.12.2026 10:05", "1.2", "1.3", "1.1", "1.0"},
         TQBaseEditCheck::OutsideRange},
        {"a good row", good, TQBaseEditCheck::Passed},
        {"midnight opens the day",
         {"14.12.2026 00:00", "1", "1", "1", "1"},
         TQBaseEditCheck::Passed},
        {"comma decimals",
         {"14.12.2026 23:59", "1,2", "1,3", "1,1", "1,2"},
         TQBaseEditCheck::Passed},
    };
    for (const auto& c : cases) {
        TQBaseEditBar bar;
        // A fresh output bar per case, so no case sees values left by the one before.
        EXPECT_EQ(CheckRow(c.row, Day() + 0.4, nullptr, 4, bar), c.want) << c.what;
    }
    TQBaseEditBar bar;
    // Any moment of the day names the same day: midnight here, 09:36 (Day() + 0.4) in the table
    // above.
    ASSERT_EQ(CheckRow(good, Day(), nullptr, 4, bar), TQBaseEditCheck::Passed);
    EXPECT_NEAR(bar.Time, At(2026, 12, 14, 10, 5), 1e-9);
    EXPECT_FLOAT_EQ(bar.Open, 1.2f);
    EXPECT_FLOAT_EQ(bar.High, 1.21f);
    EXPECT_FLOAT_EQ(bar.Low, 1.19f);
    EXPECT_FLOAT_EQ(bar.Close, 1.205f);
}

TEST(QBaseEditorLogic, FieldsLeftAsShownKeepTheStoredPrice) {
    // Five decimals stored, four shown: only the field the user typed changes.
    const TQBaseEditBar original{At(2026, 12, 14, 10, 5), 1.23456f, 1.23499f, 1.23401f, 1.23417f};
    // Example: the stored open 1.23456 shows as "1.2346"; that text is passed back unchanged, so
    // CheckRow keeps 1.23456 and only the retyped close becomes 1.2345.
    TQBaseEditRow row = RowOf(original, 4);
    EXPECT_EQ(row.Open, QStringLiteral("1.2346"));
    row.Close = QStringLiteral("1.2345");
    TQBaseEditBar bar;
    ASSERT_EQ(CheckRow(row, Day(), &original, 4, bar), TQBaseEditCheck::Passed);
    EXPECT_EQ(bar.Open, original.Open);
    EXPECT_EQ(bar.High, original.High);
    EXPECT_EQ(bar.Low, original.Low);
    EXPECT_FLOAT_EQ(bar.Close, 1.2345f);
}

TEST_F(QBaseUiTest, PostedBarIsReadBackAndDeletionWritesAnEmptyBar) {
    Running();
    const double t = At(2026, 12, 14, 10, 5);
    Put(t, {1.1f, 1.2f, 1.0f, 1.15f});
    // Posting to a minute that already holds a bar replaces all four prices.
    ASSERT_TRUE(PostBar(Engine(), 1, {t, 1.3f, 1.4f, 1.25f, 1.35f}));
    const std::optional<TOhlc> back = Stored(t);
    ASSERT_TRUE(back.has_value());
    EXPECT_FLOAT_EQ(back->o, 1.3f);
    EXPECT_FLOAT_EQ(back->h, 1.4f);
    EXPECT_FLOAT_EQ(back->l, 1.25f);
    EXPECT_FLOAT_EQ(back->c, 1.35f);
    // After deletion the minute reads as empty, and LoadDay skips it, so the day is empty again.
    ASSERT_TRUE(DeleteBar(Engine(), 1, t));
    EXPECT_FALSE(Stored(t).has_value());
    EXPECT_TRUE(LoadDay(Engine(), 1, Day()).isEmpty());
    EXPECT_FALSE(PostBar(nullptr, 1, {t, 1, 1, 1, 1})) << "no engine";
}

// ---- The window: page "База данных" ----

TEST_F(QBaseUiTest, PagesBindTheSettingsAndImportWaitsForItsCommand) {
    Running();
    TfrmQBase* w = Window();
    ASSERT_NE(w, nullptr);
    // Checks that the log carries no error with this text, and each property has a bound control.
    EXPECT_FALSE(ErrorsMention(QStringLiteral("Не найден элемент")));
    for (const TServiceProp& p : qb->Props())
        EXPECT_NE(p.Control, nullptr) << p.Name.toStdString();
    EXPECT_EQ(w->Page->tabText(w->Page->indexOf(w->tsBase)), QStringLiteral("База данных"));
    EXPECT_EQ(w->Page->tabText(w->Page->indexOf(w->tsEditor)), QStringLiteral("Редактор"));
    EXPECT_EQ(w->lbBaseFile->text(), QStringLiteral("Файл базы данных:"));
    EXPECT_EQ(w->edBaseFile->text(), QStringLiteral("DataBase\\Database.q1"));
    EXPECT_EQ(w->btHistParam->text(), QStringLiteral("Параметры загрузки истории"));
    EXPECT_EQ(w->chShowProgress->text(),
              QStringLiteral("Показывать окно прогресса импорта данных"));
    // Four formats are listed, but without a registered import command both the list and the
    // button stay disabled.
    ASSERT_EQ(w->cbImport->count(), 4);
    EXPECT_EQ(w->cbImport->itemText(3), QStringLiteral("Kestrelix ASCII (*.txt)"));
    EXPECT_FALSE(w->cbImport->isEnabled()) << "no text import in the program yet";
    EXPECT_FALSE(w->btImport->isEnabled());
    // SelectPage matches the tab's visible text here, while the fixture below opens the editor by
    // the page's object name.
    EXPECT_TRUE(w->SelectPage(QStringLiteral("Редактор")));

    // Without the history loader the button says which service it needs.
    w->btHistParam->click();
    // Exactly one prompt, and its text names the service the button needs.
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_TRUE(Asked()[0].contains(QStringLiteral("Galvorin History Server")));

    // With the import, the list and the button work; the index is stored.
    int format = -1;
    bool progress = false;
    // The lambda captures format and progress by reference; the fixture's destructor clears it
    // before those locals could be used again.
    TfrmQBase::ImportCommand() = [&](TSrQBase* s, int f, bool p) {
        EXPECT_EQ(s, qb.get());
        format = f;
        progress = p;
    };
    // The ini value and the service field are both set to 2; the checks after hide and show rely
    // on the window reading the command and this index when it is shown.
    env.ctx.Ini->WriteInteger(qb->Section, QStringLiteral("ImportIndex"), 2);
    qb->ImportIndex = 2;
    w->hide();
    w->show();
    EXPECT_TRUE(w->btImport->isEnabled());
    EXPECT_EQ(w->cbImport->currentIndex(), 2);
    w->cbImport->setCurrentIndex(1);
    w->chShowProgress->setChecked(false);
    // The click passes the list's current index and the checkbox state straight to the command;
    // the index reaches the service and the ini only on cmdApply.
    w->btImport->click();
    EXPECT_EQ(format, 1);
    EXPECT_FALSE(progress);
    w->cmdApply();
    EXPECT_EQ(qb->ImportIndex, 1);
    EXPECT_EQ(Key(QStringLiteral("ImportIndex")), QStringLiteral("1"));
}

TEST_F(QBaseUiTest, TypedFileNameLosesForbiddenCharacters) {
    // The service is only created, not started, so applying the file name here cannot trigger a
    // restart question.
    Make();
    TfrmQBase* w = Window();
    ASSERT_NE(w, nullptr);
    w->edBaseFile->clear();
    // Double quote, question mark, asterisk and apostrophe are dropped as they are typed, and the
    // cursor stays at the end of the text.
    Type(w->edBaseFile, QStringLiteral("Da\"ta?*'x.q1"));
    EXPECT_EQ(w->edBaseFile->text(), QStringLiteral("Datax.q1"));
    EXPECT_EQ(w->edBaseFile->cursorPosition(), w->edBaseFile->text().size());
    // Pasted in the middle: the cursor stays after the pasted text.
    w->edBaseFile->setCursorPosition(4);
    Type(w->edBaseFile, QStringLiteral("\u201C1\u201D"));
    EXPECT_EQ(w->edBaseFile->text(), QStringLiteral("Data1x.q1"));
    EXPECT_EQ(w->edBaseFile->cursorPosition(), 5);
}

TEST_F(QBaseUiTest, NewFileOfARunningServiceAsksBeforeTheRestart) {
    Running();
    TQBase* first = Engine();
    TfrmQBase* w = Window();
    ASSERT_NE(w, nullptr);
    const QString newFile = QStringLiteral("DataBase\\Other.q1");

    // No: nothing stored, the edit shows the stored name again, no restart.
    w->edBaseFile->setText(newFile);
    // Answers are queued before cmdApply; the prompter hands them out in order.
    env.prompter.answers << mrNo;
    w->cmdApply();
    // Gives any queued restart the chance to run, so the unchanged engine pointer really shows
    // that no restart happened.
    Settle();
    ASSERT_EQ(Asked(),
              QStringList{QStringLiteral("Имя файла базы данных изменено. Перезапустить сервис?")});
    EXPECT_EQ(env.prompter.asked[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(qb->BaseFile, QStringLiteral("DataBase\\Database.q1"));
    EXPECT_EQ(w->edBaseFile->text(), QStringLiteral("DataBase\\Database.q1"));
    EXPECT_EQ(Engine(), first);

    // The same name in other letters is no change: no question.
    env.prompter.asked.clear();
    // Differs from the stored name only in letter case, so it counts as the same file.
    w->edBaseFile->setText(QStringLiteral("database\\DATABASE.Q1"));
    w->cmdApply();
    Settle();
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_EQ(Engine(), first);

    // Yes: stored and the service runs on the new file.
    w->edBaseFile->setText(newFile);
    env.prompter.answers << mrYes;
    w->cmdApply();
    // With Yes the name is stored at once; the restart itself is queued and runs during Settle.
    EXPECT_EQ(Asked().size(), 1);
    EXPECT_EQ(qb->BaseFile, newFile);
    EXPECT_EQ(Key(QStringLiteral("BaseFile")), newFile);
    Settle();
    EXPECT_TRUE(qb->IsRunning());
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(QFileInfo(Engine()->BaseFile()).fileName(), QStringLiteral("Other.q1"));
    // The check accepts either spelling of the folder name for the created file.
    EXPECT_TRUE(QFileInfo::exists(env.Path(QStringLiteral("Database/Other.q1"))) ||
                QFileInfo::exists(env.Path(QStringLiteral("DataBase/Other.q1"))));
}

TEST_F(QBaseUiTest, NewFileOfAStoppedServiceIsStoredWithoutAQuestion) {
    Make();
    TfrmQBase* w = Window();
    ASSERT_NE(w, nullptr);
    // The question mark is removed on apply, and the cleaned name is what gets stored.
    w->edBaseFile->setText(QStringLiteral("DataBase\\Other?.q1"));
    w->cmdApply();
    Settle();
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_EQ(qb->BaseFile, QStringLiteral("DataBase\\Other.q1"));
    EXPECT_EQ(Key(QStringLiteral("BaseFile")), QStringLiteral("DataBase\\Other.q1"));
    EXPECT_FALSE(qb->IsRunning());
}

// ---- The window: page "Редактор" ----

class QBaseEditorPageTest : public QBaseUiTest {
protected:
    // Three bars on the 14th (00:00, 10:05, 10:06), one on the 15th that must not show, and one
    // USDJPY bar; HistDate and SelSym are set before the window opens, so the editor starts on
    // EURUSD and the 14th.
    QBaseEditorPageTest() {
        Running();
        Put(At(2026, 12, 14, 0, 0), {1.10f, 1.12f, 1.09f, 1.11f});
        Put(At(2026, 12, 14, 10, 5), {1.20f, 1.21f, 1.19f, 1.205f});
        Put(At(2026, 12, 14, 10, 6), {1.21f, 1.22f, 1.20f, 1.215f});
        Put(At(2026, 12, 15, 0, 0), {1.30f, 1.30f, 1.30f, 1.30f}); // the next day
        Put(At(2026, 12, 14, 10, 5), {150.25f, 150.5f, 150.f, 150.125f}, 2);
        qb->HistDate = Day();
        qb->SelSym = 1;
        w = Window(QStringLiteral("tsEditor"));
    }
    QString Cell(int row, int column) const {
        const QTableWidgetItem* item = w->grdBars->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QStringList Column(int column) const {
        QStringList out;
        for (int r = 0; r < w->grdBars->rowCount(); ++r)
            out << Cell(r, column);
        return out;
    }
    TfrmQBase* w = nullptr;
};

TEST_F(QBaseEditorPageTest, ShowsTheStoredSymbolAndDay) {
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Page->currentWidget(), w->tsEditor);
    ASSERT_EQ(w->cbSymbol->count(), 2);
    EXPECT_EQ(w->cbSymbol->currentText(), QStringLiteral("EURUSD"));
    EXPECT_EQ(w->calDay->selectedDate(), QDate(2026, 12, 14));
    QStringList headers;
    for (int c = 0; c < w->grdBars->columnCount(); ++c)
        headers << w->grdBars->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Дата/Время", "Open", "High", "Low", "Close"}));
    EXPECT_EQ(Column(0), (QStringList{"14.12.2026 00:00", "14.12.2026 10:05", "14.12.2026 10:06"}));
    EXPECT_EQ(Column(4), (QStringList{"1.1100", "1.2050", "1.2150"}));
    // One candle per grid row; candle 2 is the 10:06 bar, whose high is 1.22.
    EXPECT_EQ(w->chDay->Series().Count(), 3);
    EXPECT_DOUBLE_EQ(w->chDay->Series().High(2), double(1.22f));

    // Another symbol: its own decimals; the choice is stored.
    w->cbSymbol->setCurrentIndex(1);
    EXPECT_EQ(qb->SelSym, 2);
    EXPECT_EQ(Key(QStringLiteral("SelSym")), QStringLiteral("2"));
    EXPECT_EQ(Column(1), QStringList{"150.25"});
    EXPECT_EQ(Column(4), QStringList{"150.13"});

    // Another day: stored as a date.
    w->calDay->setSelectedDate(QDate(2026, 12, 13));
    EXPECT_DOUBLE_EQ(qb->HistDate, At(2026, 12, 13));
    EXPECT_DOUBLE_EQ(env.ctx.Ini->ReadDate(qb->Section, QStringLiteral("HistDate"), 0),
                     At(2026, 12, 13));
    EXPECT_EQ(w->grdBars->rowCount(), 0);
    EXPECT_EQ(w->chDay->Series().Count(), 0);
}

TEST_F(QBaseEditorPageTest, ChartDrawsTheDaysCandles) {
    ASSERT_NE(w, nullptr);
    // Gives the chart a fixed size so the grabbed image has pixels to count.
    w->chDay->resize(400, 200);
    // Counts pixels whose RGB equals the colour exactly, ignoring alpha.
    auto count = [&](TColor colour) {
        const QImage image = w->chDay->grab().toImage();
        const QRgb want = TColorToQColor(colour).rgb();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF)) ++n;
        return n;
    };
    // Three rising candles, no falling one.
    const TBigCandleSeries& s = w->chDay->Series();
    EXPECT_GT(count(s.UpCloseColor), 0);
    EXPECT_EQ(count(s.DownCloseColor), 0);
    // A falling bar appears once it is written.
    w->grdBars->item(2, 4)->setText(QStringLiteral("1.2000"));
    Settle();
    EXPECT_GT(count(s.DownCloseColor), 0);
}

TEST_F(QBaseEditorPageTest, RefusedRowShowsWhyWritesNothingAndShowsTheStoredDay) {
    ASSERT_NE(w, nullptr);
    // High 1.2 and Low 1.3 (posted as one row): refused after the five field checks.
    {
        // Blocking the grid's signals keeps the first edit from being posted, so both fields go
        // out together when the low is changed.
        const QSignalBlocker block(w->grdBars);
        w->grdBars->item(1, 2)->setText(QStringLiteral("1.2"));
    }
    // With high 1.2 and low 1.3 all five field checks pass, and the high-below-low check refuses
    // the row.
    w->grdBars->item(1, 3)->setText(QStringLiteral("1.3"));
    Settle();
    EXPECT_EQ(Asked(),
              QStringList{QStringLiteral("Не правильно заполнены поля High, Low: High < Low.")});
    const std::optional<TOhlc> stored = Stored(At(2026, 12, 14, 10, 5));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FLOAT_EQ(stored->o, 1.20f);
    EXPECT_FLOAT_EQ(stored->h, 1.21f);
    EXPECT_FLOAT_EQ(stored->l, 1.19f);
    EXPECT_FLOAT_EQ(stored->c, 1.205f);
    // After a refusal the grid is refilled from the database, so the typed values are gone.
    EXPECT_EQ(Cell(1, 2), QStringLiteral("1.2100")) << "the stored day again";
    EXPECT_EQ(Cell(1, 3), QStringLiteral("1.1900"));
}

TEST_F(QBaseEditorPageTest, EachFailedCheckShowsItsText) {
    ASSERT_NE(w, nullptr);
    const struct {
        int column;
        const char* text;
        const char* message;
    } cases[] = {
        {0, "15.12.2026 10:05", "Не правильно заполнено поле Дата/Время."},
        {1, "0", "Не правильно заполнено поле Open."},
        {2, "", "Не правильно заполнено поле High."},
        {3, "x", "Не правильно заполнено поле Low."},
        {4, "0", "Не правильно заполнено поле Close."},
    };
    // Each case edits row 1 once; the refusal restores the stored row, so the next case starts
    // from the stored values again.
    for (const auto& c : cases) {
        env.prompter.asked.clear();
        w->grdBars->item(1, c.column)->setText(QString::fromUtf8(c.text));
        Settle();
        EXPECT_EQ(Asked(), QStringList{QString::fromUtf8(c.message)}) << c.message;
    }
    // Open above High: the database would refuse the bar, so the row is.
    env.prompter.asked.clear();
    // 1.25 is above the stored high of 1.21, so the row fails the range check; the message names
    // open and close together.
    w->grdBars->item(1, 1)->setText(QStringLiteral("1.2500"));
    Settle();
    EXPECT_EQ(Asked(),
              QStringList{QStringLiteral(
                  "Не правильно заполнены поля Open, Close: значения вне диапазона Low - High.")});
    const std::optional<TOhlc> stored = Stored(At(2026, 12, 14, 10, 5));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FLOAT_EQ(stored->o, 1.20f);
    EXPECT_EQ(Cell(1, 1), QStringLiteral("1.2000"));
}

TEST_F(QBaseEditorPageTest, PassedRowIsWrittenAndShown) {
    ASSERT_NE(w, nullptr);
    // Only the high is retyped; the other fields keep their stored prices because their texts are
    // unchanged.
    w->grdBars->item(1, 2)->setText(QStringLiteral("1.2500"));
    Settle();
    EXPECT_TRUE(Asked().isEmpty());
    const std::optional<TOhlc> stored = Stored(At(2026, 12, 14, 10, 5));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FLOAT_EQ(stored->o, 1.20f);
    EXPECT_FLOAT_EQ(stored->h, 1.25f);
    EXPECT_FLOAT_EQ(stored->l, 1.19f);
    EXPECT_FLOAT_EQ(stored->c, 1.205f);
    EXPECT_EQ(Cell(1, 2), QStringLiteral("1.2500"));
    // The grid's current row stays on the edited bar after the reload.
    EXPECT_EQ(w->grdBars->currentRow(), 1);
    EXPECT_DOUBLE_EQ(w->chDay->Series().High(1), double(1.25f));

    // A new time writes a bar there (the old minute stays).
    w->grdBars->item(2, 0)->setText(QStringLiteral("14.12.2026 23:59"));
    Settle();
    EXPECT_TRUE(Asked().isEmpty());
    ASSERT_TRUE(Stored(At(2026, 12, 14, 23, 59)).has_value());
    EXPECT_FLOAT_EQ(Stored(At(2026, 12, 14, 23, 59))->c, 1.215f);
    EXPECT_EQ(Column(0), (QStringList{"14.12.2026 00:00", "14.12.2026 10:05", "14.12.2026 10:06",
                                      "14.12.2026 23:59"}));
}

TEST_F(QBaseEditorPageTest, DeletedRowIsWrittenAsAnEmptyBar) {
    ASSERT_NE(w, nullptr);
    // Not confirmed: nothing happens.
    env.prompter.answers << mrNo;
    // DeleteRow asks first; with No the database and the grid are left untouched.
    w->DeleteRow(1);
    EXPECT_EQ(Asked(), QStringList{QStringLiteral("Удалить запись?")});
    EXPECT_TRUE(Stored(At(2026, 12, 14, 10, 5)).has_value());
    EXPECT_EQ(w->grdBars->rowCount(), 3);

    env.prompter.answers << mrYes;
    // The button deletes the current row, so the current cell is moved to row 1 first.
    w->grdBars->setCurrentCell(1, 0);
    w->btDeleteBar->click();
    EXPECT_FALSE(Stored(At(2026, 12, 14, 10, 5)).has_value());
    EXPECT_TRUE(Stored(At(2026, 12, 14, 10, 6)).has_value());
    EXPECT_EQ(Column(0), (QStringList{"14.12.2026 00:00", "14.12.2026 10:06"}));
    EXPECT_EQ(w->chDay->Series().Count(), 2);
}

TEST_F(QBaseEditorPageTest, PeriodicRefreshLeavesTheGridAloneUnlessSomethingChanged) {
    ASSERT_NE(w, nullptr);
    // Keeps the item pointer; an unchanged pointer after the refresh shows the grid was not
    // rebuilt.
    QTableWidgetItem* before = w->grdBars->item(1, 2);
    w->RefreshSymbolList();
    EXPECT_EQ(w->grdBars->item(1, 2), before) << "nothing changed: no reload";

    // A new portfolio symbol: the list again, the choice kept.
    AddSymbol(3, "GBPUSD", 4);
    // The list is rebuilt for the new symbol, while EURUSD stays selected.
    w->RefreshSymbolList();
    EXPECT_EQ(w->cbSymbol->count(), 3);
    EXPECT_EQ(w->cbSymbol->currentText(), QStringLiteral("EURUSD"));

    // The service's own refresh reaches the window through its hook.
    qb->Stop();
    // Stopping drops the engine; restarting creates a new one, and the window reloads the day from
    // it through the service's hook.
    EXPECT_EQ(qb->Engine(), nullptr);
    qb->Start(TStartSource::FromCode(3));
    EXPECT_EQ(w->grdBars->rowCount(), 3) << "the day again from the new engine";
}

} // namespace
} // namespace kx
