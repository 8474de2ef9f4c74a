// The program settings dialog: filling from the context, Apply writing
// Kestrelix.ini and the context, the log size conversions, the trading
// week, the autostart entry, the tray icon choice and the modal opening.
#include "mn_Config.h"

#include "kx_TestModal.h"
#include "kx_TestSupport.h"
#include "mn_Autostart.h"
#include "mn_IniFile.h"
#include "mn_Translator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kx {
namespace {

// Most settings in these tests are read back from this section; WsAutoSave lives under Charts and
// the tray icon under frmMain.
const QString kMain = QStringLiteral("Main");

// A test's own XDG_CONFIG_HOME and cleared hooks.
class ConfigTest : public ::testing::Test {
protected:
    // The old XDG_CONFIG_HOME is saved before pointing it at this test's folder, so an autostart
    // entry written by Apply lands there. The hooks are emptied and ExecutablePath is fixed, so
    // the entry's Exec line is known in advance.
    void SetUp() override {
        m_oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
        ConfigHooks() = TKxConfigHooks{};
        ConfigHooks().ExecutablePath = [] { return QStringLiteral("/opt/kx/kestrelix"); };
    }
    // Hooks are cleared again so lambdas capturing this test's locals do not outlive it.
    void TearDown() override {
        ConfigHooks() = TKxConfigHooks{};
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
    }
    TKXIniFile& Ini() { return *env.ctx.Ini; }

    QTemporaryDir xdg;
    test::KxTestEnv env;

private:
    QByteArray m_oldXdg;
};

// LogSizeFromSpin turns kilobytes into bytes only from 50 to 51200. Anything outside that range,
// including 0 and negatives, gives the 10485760-byte default. LogSizeToSpin divides by 1024 and
// drops the remainder, so 52223 bytes show as 50.
TEST(ConfigLogSize, Conversions) {
    struct Case {
        int kb;
        qint64 bytes;
    } cases[] = {{50, 51200},    {51200, 52428800}, {10240, 10485760}, {100, 102400},
                 {49, 10485760}, {60000, 10485760}, {0, 10485760},     {-5, 10485760}};
    for (const Case& c : cases)
        EXPECT_EQ(LogSizeFromSpin(c.kb), c.bytes) << c.kb;
    EXPECT_EQ(LogSizeToSpin(10485760), 10240);
    EXPECT_EQ(LogSizeToSpin(51200 + 1023), 50); // integer division
}

// The spin box clamps before Apply reads it. So 60000 shows as 51200 and stores 52428800 rather
// than the 10485760 fallback LogSizeFromSpin gives for 60000, and 49 becomes 50, stored as 51200.
TEST_F(ConfigTest, LogPageShowsAndStoresTheSize) {
    env.ctx.LogSize = 10485760;
    TfrmConfig dlg;
    EXPECT_EQ(dlg.seLogSize->value(), 10240);
    EXPECT_EQ(dlg.seLogSize->minimum(), 50);
    EXPECT_EQ(dlg.seLogSize->maximum(), 51200);

    struct Case {
        int typed, shown;
        qint64 stored;
    } cases[] = {
        {49, 50, 51200}, {50, 50, 51200}, {51200, 51200, 52428800}, {60000, 51200, 52428800}};
    for (const Case& c : cases) {
        dlg.seLogSize->setValue(c.typed);
        EXPECT_EQ(dlg.seLogSize->value(), c.shown) << c.typed;
        dlg.Apply();
        EXPECT_EQ(env.ctx.LogSize, c.stored) << c.typed;
        EXPECT_EQ(Ini().ReadInteger(kMain, QStringLiteral("LogSize"), 0), c.stored) << c.typed;
    }
}

TEST_F(ConfigTest, LogModeRadioButtonsAndLogSave) {
    // rbLogMode is indexed by the mode number, so mode 2 checks the third button.
    env.ctx.LogMode = 2;
    {
        TfrmConfig dlg;
        EXPECT_TRUE(dlg.rbLogMode[2]->isChecked());
        dlg.rbLogMode[0]->setChecked(true);
        dlg.Apply();
        EXPECT_EQ(env.ctx.LogMode, 0);
        EXPECT_EQ(Ini().ReadInteger(kMain, QStringLiteral("LogMode"), -1), 0);

        // Unchecking the log files disables the size controls at once.
        EXPECT_TRUE(dlg.seLogSize->isEnabled());
        dlg.chLogSave->setChecked(false);
        EXPECT_FALSE(dlg.seLogSize->isEnabled());
        EXPECT_FALSE(dlg.lbLogSize->isEnabled());
        EXPECT_FALSE(dlg.lbKb->isEnabled());
        // ReadBool's default of true makes a missing LogSave key fail as well as a wrong one.
        dlg.Apply();
        EXPECT_FALSE(env.ctx.LogSave);
        EXPECT_FALSE(Ini().ReadBool(kMain, QStringLiteral("LogSave"), true));
    }
    // A mode none of the buttons stands for stays as it is.
    env.ctx.LogMode = 7;
    // With no button checked Apply has no mode to take, so the 7 in the context survives.
    TfrmConfig dlg;
    for (QRadioButton* rb : dlg.rbLogMode)
        EXPECT_FALSE(rb->isChecked());
    dlg.Apply();
    EXPECT_EQ(env.ctx.LogMode, 7);
}

// Each row pairs a check box, its context flag and its key under Main through pointers to members,
// so one loop covers all fifteen.
TEST_F(ConfigTest, EveryCheckBoxReachesContextAndFile) {
    struct Case {
        QCheckBox* TfrmConfig::*box;
        bool TKxContext::*setting;
        const char* key;
    } cases[] = {
        {&TfrmConfig::chHide, &TKxContext::ConfHide, "ConfHide"},
        {&TfrmConfig::chAni, &TKxContext::ConfAni, "ConfAni"},
        {&TfrmConfig::chClose, &TKxContext::ConfClose, "ConfClose"},
        {&TfrmConfig::chDelService, &TKxContext::ConfDelService, "ConfDelService"},
        {&TfrmConfig::chDelSynonym, &TKxContext::ConfDelSynonym, "ConfDelSynonym"},
        {&TfrmConfig::chDelSymbol, &TKxContext::ConfDelSymbol, "ConfDelSymbol"},
        {&TfrmConfig::chStopService, &TKxContext::ConfStopService, "ConfStopService"},
        {&TfrmConfig::chStopStream, &TKxContext::ConfStopStream, "ConfStopStream"},
        {&TfrmConfig::chAutoDownloadData, &TKxContext::ConfAutoDownloadData,
         "ConfAutoDownloadData"},
        {&TfrmConfig::chAutoCheckUpdates, &TKxContext::ConfAutoCheckUpdates,
         "ConfAutoCheckUpdates"},
        {&TfrmConfig::chAutoWeek, &TKxContext::ConfAutoWeek, "ConfAutoWeek"},
        {&TfrmConfig::chViewData, &TKxContext::ConfViewData, "ConfViewData"},
        {&TfrmConfig::chHint, &TKxContext::ConfHint, "ConfHint"},
        {&TfrmConfig::chSound, &TKxContext::ConfSound, "ConfSound"},
        {&TfrmConfig::chLogSave, &TKxContext::LogSave, "LogSave"},
    };
    // Both passes start from the opposite of the target value, so a box wired to the wrong flag or
    // to a constant fails in one of them. ReadBool's default is that opposite too, so an unwritten
    // key also fails.
    for (bool value : {false, true}) {
        for (const Case& c : cases)
            env.ctx.*c.setting = !value;
        TfrmConfig dlg;
        for (const Case& c : cases) {
            EXPECT_EQ((dlg.*c.box)->isChecked(), !value) << c.key;
            (dlg.*c.box)->setChecked(value);
        }
        dlg.Apply();
        for (const Case& c : cases) {
            EXPECT_EQ(env.ctx.*c.setting, value) << c.key;
            EXPECT_EQ(Ini().ReadBool(kMain, QLatin1String(c.key), !value), value) << c.key;
        }
    }
}

TEST_F(ConfigTest, WsAutoSaveAndFontGoToTheirSections) {
    Ini().WriteBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"), true);
    env.ctx.MainFont = QStringLiteral("NoSuchFontAnywhere");
    env.ctx.MainFontSize = 8;
    int fontChanges = 0;
    // fontChanges counts hook calls; Apply calls ChangeMainFont even when the font was left as it
    // was.
    ConfigHooks().ChangeMainFont = [&] { ++fontChanges; };
    TfrmConfig dlg;
    EXPECT_TRUE(dlg.chWsAutoSave->isChecked());
    EXPECT_EQ(dlg.cbFont->currentText(),
              QStringLiteral("NoSuchFontAnywhere")); // kept though not installed
    EXPECT_EQ(dlg.cbFontSize->currentText(), QStringLiteral("8"));
    dlg.Apply();
    EXPECT_EQ(env.ctx.MainFont, QStringLiteral("NoSuchFontAnywhere")); // unchanged on a plain apply
    EXPECT_EQ(fontChanges, 1);

    dlg.chWsAutoSave->setChecked(false);
    dlg.cbFont->setCurrentText(QStringLiteral("DejaVu Sans"));
    dlg.cbFontSize->setCurrentText(QStringLiteral("12"));
    EXPECT_EQ(dlg.font().pointSize(), 12); // previewed at once
    dlg.Apply();
    // The default of true would hide a missing write, so only a stored false passes.
    EXPECT_FALSE(Ini().ReadBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"), true));
    EXPECT_EQ(env.ctx.MainFont, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(env.ctx.MainFontSize, 12);
    EXPECT_EQ(Ini().ReadString(kMain, QStringLiteral("MainFont"), QString()),
              QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Ini().ReadInteger(kMain, QStringLiteral("MainFontSize"), 0), 12);
}

// With the automatic week off, the day and time controls are enabled and their values are stored
// as typed.
TEST_F(ConfigTest, TypedWeekRoundTrips) {
    env.ctx.ConfAutoWeek = false;
    {
        TfrmConfig dlg;
        EXPECT_EQ(dlg.cbWeekStart->count(), 7);
        EXPECT_EQ(dlg.cbWeekStart->itemText(0), QStringLiteral("Понедельник"));
        EXPECT_EQ(dlg.cbWeekStart->itemText(6), QStringLiteral("Воскресенье"));
        EXPECT_TRUE(dlg.cbWeekStart->isEnabled());
        dlg.cbWeekStart->setCurrentIndex(2);
        dlg.tmWeekStart->setTime(QTime(10, 30));
        dlg.cbWeekEnd->setCurrentIndex(5);
        dlg.tmWeekEnd->setTime(QTime(18, 15));
        dlg.Apply();
    }
    // The first dialog is gone by now, so these reads see only what its Apply stored.
    EXPECT_EQ(Ini().ReadInteger(kMain, QStringLiteral("WeekStart"), -1), 2);
    EXPECT_EQ(Ini().ReadInteger(kMain, QStringLiteral("WeekEnd"), -1), 5);
    // Times are kept as fractions of a day: 10:30 is 10.5 / 24 = 0.4375, and 18:15 is 18.25 / 24,
    // about 0.7604.
    EXPECT_NEAR(Ini().ReadTime(kMain, QStringLiteral("WeekStartTime"), -1), 10.5 / 24, 1e-9);
    EXPECT_NEAR(Ini().ReadTime(kMain, QStringLiteral("WeekEndTime"), -1), 18.25 / 24, 1e-9);
    EXPECT_TRUE(Ini().ValueExists(kMain, QStringLiteral("WeekStartTimef"))); // the two-key form

    // A new dialog reads the stored week back into the same day indexes and times.
    TfrmConfig again;
    EXPECT_EQ(again.cbWeekStart->currentIndex(), 2);
    EXPECT_EQ(again.tmWeekStart->time(), QTime(10, 30));
    EXPECT_EQ(again.cbWeekEnd->currentIndex(), 5);
    EXPECT_EQ(again.tmWeekEnd->time(), QTime(18, 15));
}

// Checking chAutoWeek disables the typed controls at once. Apply then overwrites both them and the
// stored values with the computed week. The start becomes index 6, the last day in the list, at
// 23:00, stored as 23 / 24, and the end becomes index 4.
TEST_F(ConfigTest, AutomaticWeekReplacesTheTypedOne) {
    env.ctx.ConfAutoWeek = false;
    TfrmConfig dlg;
    dlg.cbWeekStart->setCurrentIndex(2);
    dlg.tmWeekStart->setTime(QTime(10, 30));
    dlg.chAutoWeek->setChecked(true);
    EXPECT_FALSE(dlg.cbWeekStart->isEnabled());
    EXPECT_FALSE(dlg.tmWeekEnd->isEnabled());
    dlg.Apply();
    // Local time equals the server scale here: the server rule as it is.
    EXPECT_EQ(dlg.cbWeekStart->currentIndex(), 6);
    EXPECT_EQ(dlg.cbWeekEnd->currentIndex(), 4);
    EXPECT_EQ(dlg.tmWeekStart->time().toString(QStringLiteral("HH:mm")), QStringLiteral("23:00"));
    EXPECT_EQ(Ini().ReadInteger(kMain, QStringLiteral("WeekStart"), -1), 6);
    EXPECT_NEAR(Ini().ReadTime(kMain, QStringLiteral("WeekStartTime"), -1), 23.0 / 24, 1e-6);
}

TEST_F(ConfigTest, AutostartEntryFollowsTheCheckBox) {
    QTemporaryDir spaced;
    // The space and double quotes in ProgramDir force the entry's Exec argument to be quoted and
    // escaped.
    env.ctx.ProgramDir = spaced.path() + QStringLiteral("/My \"Quotes\"/");
    TfrmConfig dlg;
    dlg.chAutoStart->setChecked(true);
    dlg.Apply();
    const QString path = AutostartEntryPath();
    ASSERT_TRUE(QFileInfo::exists(path));
    // Apply writes exactly what AutostartEntry builds from the ExecutablePath hook and ProgramDir.
    // The second check spells out the /W: argument, with each quote written as \\" in the file.
    EXPECT_EQ(test::ReadAll(path),
              AutostartEntry(QStringLiteral("/opt/kx/kestrelix"), env.ctx.ProgramDir));
    EXPECT_TRUE(
        test::ReadAll(path).contains((QStringLiteral("Exec=/opt/kx/kestrelix \"/W:") +
                                      spaced.path() + QStringLiteral("/My \\\\\"Quotes\\\\\"/\"\n"))
                                         .toUtf8()));

    // A second apply sees no change and leaves the entry alone.
    test::WriteAll(path, "mine");
    // The box did not change, so Apply leaves the file alone, as the surviving "mine" bytes show.
    dlg.Apply();
    EXPECT_EQ(test::ReadAll(path), QByteArray("mine"));

    // Unchecking removes the entry and also stores ConfAutoStart false under Main.
    dlg.chAutoStart->setChecked(false);
    dlg.Apply();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(Ini().ReadBool(kMain, QStringLiteral("ConfAutoStart"), true));
}

// SetTrayActive is called only when ConfHide changes. SetHints is called on each Apply with the
// current value: true on the first Apply, then false once the box is cleared.
TEST_F(ConfigTest, TrayAndHintHooksOnApply) {
    env.ctx.ConfHide = true;
    QList<bool> tray, hints;
    ConfigHooks().SetTrayActive = [&](bool on) { tray << on; };
    ConfigHooks().SetHints = [&](bool on) { hints << on; };
    TfrmConfig dlg;
    dlg.Apply();
    EXPECT_TRUE(tray.isEmpty()); // ConfHide did not change
    dlg.chHide->setChecked(false);
    dlg.chHint->setChecked(false);
    dlg.Apply();
    EXPECT_EQ(tray, QList<bool>{false});
    EXPECT_EQ(hints, (QList<bool>{true, false}));
    EXPECT_TRUE(dlg.chClose->toolTip().isEmpty()); // own hints follow too
}

// Once shown, chDelSynonym, chDelSymbol and chStopStream are hidden while chDelService stays. With
// ConfHint off its tooltip is empty, the first page is current and the texts are untranslated.
TEST_F(ConfigTest, ShowingHidesThreeBoxesAndFollowsHints) {
    env.ctx.ConfHint = false;
    TfrmConfig dlg;
    dlg.show();
    EXPECT_FALSE(dlg.chDelSynonym->isVisible());
    EXPECT_FALSE(dlg.chDelSymbol->isVisible());
    EXPECT_FALSE(dlg.chStopStream->isVisible());
    EXPECT_TRUE(dlg.chDelService->isVisible());
    EXPECT_TRUE(dlg.chDelService->toolTip().isEmpty());
    EXPECT_EQ(dlg.Pages()->currentIndex(), 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Параметры"));
    EXPECT_EQ(dlg.Pages()->tabText(2), QStringLiteral("Протокол"));
    dlg.close();
}

// Only two pairs are added, so only the window title and the View tab are checked after
// languageChanged; the day list is rebuilt without losing index 3.
TEST_F(ConfigTest, RetranslatesOnLanguageChange) {
    env.ctx.Tr().AddPair(QStringLiteral("Параметры"), QStringLiteral("Settings"));
    env.ctx.Tr().AddPair(QStringLiteral("Вид"), QStringLiteral("View"));
    TfrmConfig dlg;
    dlg.cbWeekStart->setCurrentIndex(3);
    env.ctx.Language = 1;
    Q_EMIT env.ctx.Tr().languageChanged(1);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dlg.Pages()->tabText(1), QStringLiteral("View"));
    EXPECT_EQ(dlg.cbWeekStart->currentIndex(), 3); // the day list keeps its choice
    // SelectPage matches the current tab text, so the translated "View" now finds page 1.
    dlg.SelectPage(QStringLiteral("View"));
    EXPECT_EQ(dlg.Pages()->currentIndex(), 1);
    env.ctx.Language = 0;
}

// The callback acts on the dialog that the following ShowConfigDialog call opens modally; the page
// named Протокол is index 2.
TEST_F(ConfigTest, OpensModallyOnAPageAndAppliesOnOk) {
    env.ctx.LogMode = 1;
    test::OnModal<TfrmConfig>([](TfrmConfig* dlg) {
        EXPECT_EQ(dlg->Pages()->currentIndex(), 2);
        EXPECT_EQ(TfrmConfig::Instance(), dlg);
        // A second request while it is open selects a page of the same dialog.
        EXPECT_EQ(ShowConfigDialog(nullptr, QStringLiteral("Вид")), int(QDialog::Rejected));
        EXPECT_EQ(dlg->Pages()->currentIndex(), 1);
        dlg->rbLogMode[2]->setChecked(true);
        dlg->btnOk->click();
    });
    // The Ok button applies the mode chosen inside the callback and closes the dialog, after which
    // Instance is null again.
    EXPECT_EQ(ShowConfigDialog(nullptr, QStringLiteral("Протокол")), int(QDialog::Accepted));
    EXPECT_EQ(env.ctx.LogMode, 2);
    EXPECT_EQ(TfrmConfig::Instance(), nullptr);

    // Closed without "&Ok": nothing written.
    test::OnModal<TfrmConfig>([](TfrmConfig* dlg) {
        // Without a page name the dialog opens on page 0.
        EXPECT_EQ(dlg->Pages()->currentIndex(), 0);
        dlg->rbLogMode[0]->setChecked(true);
        dlg->reject();
    });
    // reject skips Apply, so the mode 0 picked in the dialog never reaches the context.
    EXPECT_EQ(ShowConfigDialog(nullptr), int(QDialog::Rejected));
    EXPECT_EQ(env.ctx.LogMode, 2);
}

// Builds a one-image icon file in memory: a zeroed 40-byte bitmap header with a few fields set,
// one pixel and one mask row, behind a fixed icon header and one directory entry.
QByteArray SmallIco() {
    // One 1x1 32-bit image.
    QByteArray dib(40, '\0');
    dib[0] = 40;
    dib[4] = 1;
    dib[8] = 2;
    dib[12] = 1;
    dib[14] = 32;
    dib.append("\x00\x00\xFF\xFF", 4); // one red pixel
    dib.append(QByteArray(4, '\0'));   // mask row
    QByteArray b("\0\0\1\0\1\0\1\1\0\0\1\0\x20\0", 14);
    // The bitmap's length goes into the directory entry as four little-endian bytes, so the
    // entry's size matches the bytes appended after it.
    const quint32 size = quint32(dib.size());
    for (int i = 0; i < 4; ++i)
        b.append(char((size >> (8 * i)) & 0xFF));
    b.append("\x16\0\0\0", 4);
    return b + dib;
}

// ChooseFile returns whatever chosen holds, so each click runs with a preset answer, and an empty
// string stands for a cancelled choice.
TEST_F(ConfigTest, TrayIconChoiceChecksTheFile) {
    QList<TKxTrayIconLoad> loads;
    ConfigHooks().TrayIconLoaded = [&](const TKxTrayIconLoad& l) { loads << l; };
    QString chosen, askedTitle;
    ConfigHooks().ChooseFile = [&](QWidget*, const QString& title, const QString&,
                                   const QString& filter) {
        askedTitle = title;
        EXPECT_TRUE(filter.contains(QStringLiteral("*.ani")));
        return chosen;
    };
    test::WriteAll(env.Path(QStringLiteral("bad.ico")), "not an icon at all");
    test::WriteAll(env.Path(QStringLiteral("good.ico")), SmallIco());
    TfrmConfig dlg;

    chosen = env.Path(QStringLiteral("bad.ico"));
    // The bad file yields one message through the prompter, and neither the TrayIcon key nor the
    // TrayIconLoaded hook is touched.
    dlg.cmdLoadIconClick();
    EXPECT_EQ(askedTitle, QStringLiteral("Открыть (") + env.ctx.ProgramDir + QLatin1Char(')'));
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_TRUE(env.prompter.asked[0].text.startsWith(
        QStringLiteral("Не удалось загрузить иконку из файла")));
    EXPECT_FALSE(Ini().ValueExists(QStringLiteral("frmMain"), QStringLiteral("TrayIcon")));
    EXPECT_TRUE(loads.isEmpty());

    chosen = env.Path(QStringLiteral("good.ico"));
    dlg.cmdLoadIconClick();
    // A good icon is stored by file name only, under frmMain TrayIcon and Main Icon. The hook
    // receives it as an .ico whose first frame is the file's bytes unchanged.
    EXPECT_EQ(Ini().ReadString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"), QString()),
              QStringLiteral("good.ico"));
    ASSERT_EQ(loads.size(), 1);
    EXPECT_TRUE(loads[0].isIco);
    EXPECT_EQ(loads[0].images.frames.value(0), SmallIco());
    EXPECT_EQ(Ini().ReadString(kMain, QStringLiteral("Icon"), QString()),
              QStringLiteral("good.ico"));

    chosen.clear(); // cancelled: nothing happens
    dlg.cmdLoadIconClick();
    EXPECT_EQ(loads.size(), 1);
}

} // namespace
} // namespace kx
