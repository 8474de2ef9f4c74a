/*
 * Saves and restores the main window's layout in the run's settings file, using the Main,
 * MainForm, frmMain and FrmMain sections. SaveMainLayout writes the bounds, the panel, the news
 * splitters, the current page, the language and the log panel's state, then the layout version,
 * and finally flushes the file. RestoreMainLayout first resets the grid sections and the form file
 * when the stored version differs. It then reads back the current page, the bounds, the maximised
 * state and the panel width, and in a separate guarded step the log panel, the panel's place and
 * the pages' visibility. ReadNewsSplitters fills in the news page's splitter positions, keeping
 * only values within range. All three return at once when the context holds no settings file.
 */
#include "mn_Layout.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "ws_NewsData.h"
#include "ws_NewsView.h"
#include "ws_Utils.h"
#include "ws_UtilsUi.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QTabWidget>

#include <exception>

namespace kx {
namespace {

// Two of these section names differ only in the case of their first letter. The pages' visibility
// is written and read under FrmMain; the panel and log flags go under frmMain.
const QString kMain = QStringLiteral("Main");
const QString kMainForm = QStringLiteral("MainForm");
const QString kFrmMain = QStringLiteral("frmMain");
const QString kFrmMainPage = QStringLiteral("FrmMain");
// Written under Main/frm at every save; a restore that finds another number treats the stored
// layout as outdated and resets it.
constexpr int kLayoutVersion = 11;
constexpr int kDesktopMargin = 60;

// Returns null when the run's context holds no settings file; every caller returns at once in that
// case.
TKXIniFile* Ini() {
    return Kx().Ini.get();
}

} // namespace

void SaveMainLayout(TfrmMain& window) {
    try {
        TKXIniFile* ini = Ini();
        if (!ini) return;
        const QRect g = window.geometry();
        QRect normal = window.normalGeometry();
        // An invalid or empty normal geometry is replaced by the current one, so the n* keys
        // always get a usable rectangle.
        if (!normal.isValid() || normal.isEmpty()) normal = g;
        const bool maximized = window.isMaximized();
        // Maximised or minimised, the normal bounds are written as Left/Top/Width/Height;
        // otherwise the current geometry is. Since WindowState is 2 only when maximised, a window
        // saved while minimised comes back in its normal state.
        const QRect bounds = maximized || window.isMinimized() ? normal : g;
        ini->WriteInteger(kMainForm, QStringLiteral("Left"), bounds.x());
        ini->WriteInteger(kMainForm, QStringLiteral("Top"), bounds.y());
        ini->WriteInteger(kMainForm, QStringLiteral("Width"), bounds.width());
        ini->WriteInteger(kMainForm, QStringLiteral("Height"), bounds.height());
        ini->WriteInteger(kMainForm, QStringLiteral("WindowState"), maximized ? 2 : 0);
        ini->WriteInteger(kMainForm, QStringLiteral("nLeft"), normal.x());
        ini->WriteInteger(kMainForm, QStringLiteral("nTop"), normal.y());
        ini->WriteInteger(kMainForm, QStringLiteral("nWidth"), normal.width());
        ini->WriteInteger(kMainForm, QStringLiteral("nHeight"), normal.height());
        // PanelWidth returns -1 unless the panel sits on the left in the splitter; in that case
        // xp1 keeps whatever value was stored earlier.
        const int panelWidth = window.PanelWidth();
        if (panelWidth >= 0) ini->WriteInteger(kMainForm, QStringLiteral("xp1"), panelWidth);
        // The news page keeps its splitters at the pixel positions last given.
        ini->WriteInteger(kMainForm, QStringLiteral("SplitNews1"),
                          window.NewsView()->Data().FixedSpliter1Position);
        ini->WriteInteger(kMainForm, QStringLiteral("SplitNews2"),
                          window.NewsView()->Data().FixedSpliter2Position);
        // LastPage is the current page's object name, and RestoreMainLayout matches pages by that
        // name. No current page stores an empty string, which the restore then ignores.
        QTabWidget* pages = window.Pages();
        QWidget* current = pages->currentWidget();
        ini->WriteString(kMainForm, QStringLiteral("LastPage"),
                         current ? current->objectName() : QString());
        ini->WriteInteger(kMain, QStringLiteral("Lang"), Kx().Language);
        ini->WriteBool(kFrmMain, QStringLiteral("AllPanelLeft"), window.PanelLeft());
        ini->WriteBool(kFrmMain, QStringLiteral("AllPanelUp"), window.PanelUp());
        // isHidden reflects the pages' own flag, so the answer does not depend on whether the
        // window itself is showing at close.
        ini->WriteBool(kFrmMainPage, QStringLiteral("Page"), !pages->isHidden());
        ini->WriteBool(kFrmMain, QStringLiteral("Protokol"), window.LogAction()->isChecked());
        ini->WriteBool(kFrmMain, QStringLiteral("ToolLog"), window.LogPanelShown());
        // The height is written only when positive, so a collapsed panel keeps the last stored
        // height.
        if (window.LogDock()->height() > 0)
            ini->WriteInteger(kFrmMain, QStringLiteral("ToolLogHeight"),
                              window.LogDock()->height());
        // The version is written after every other key and before the flush; an exception earlier
        // in the block skips both, and the file is not flushed here.
        ini->WriteInteger(kMain, QStringLiteral("frm"), kLayoutVersion);
        ini->UpdateFile();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("MCSS: ") + ExceptionText(e));
    }
}

void RestoreMainLayout(TfrmMain& window) {
    TKXIniFile* ini = Ini();
    if (!ini) return;
    QTabWidget* pages = window.Pages();
    try {
        // InitInterface: a layout of another version is reset.
        if (ini->ReadInteger(kMain, QStringLiteral("frm"), 0) != kLayoutVersion) {
            ini->WriteInteger(kMain, QStringLiteral("frm"), kLayoutVersion);
            ini->EraseSection(QStringLiteral("QServCalc-grid"));
            ini->EraseSection(QStringLiteral("QServSGrid-grid"));
            QFile::remove(Kx().ProgramDir + QStringLiteral("Kestrelix.frm"));
        }
        // The calculation page's tab is hidden on every start, whatever the settings say.
        pages->setTabVisible(pages->indexOf(window.CalcPage()), false);
        // A stored name becomes the current page only if it belongs to a visible tab; an unknown
        // name, or one whose tab is hidden, leaves the current page as it is.
        const QString last = ini->ReadString(kMainForm, QStringLiteral("LastPage"), {});
        if (!last.isEmpty())
            for (int i = 0; i < pages->count(); ++i)
                if (pages->widget(i)->objectName() == last && pages->isTabVisible(i))
                    pages->setCurrentIndex(i);

        // Every MainForm key reads as 0 when missing; the value is narrowed to int.
        const auto read = [&](const char* key) {
            return static_cast<int>(ini->ReadInteger(kMainForm, QLatin1String(key), 0));
        };
        QRect bounds(read("Left"), read("Top"), read("Width"), read("Height"));
        const int state = read("WindowState");
        // For a maximised window, the normal bounds replace the saved ones only when they have a
        // positive size. The window gets them first and is maximised afterwards, so leaving the
        // maximised state returns to them.
        if (state == 2) {
            const QRect normal(read("nLeft"), read("nTop"), read("nWidth"), read("nHeight"));
            if (normal.width() > 0 && normal.height() > 0) bounds = normal;
        }
        // With no saved size (width or height 0), the geometry is left alone, keeping the 900 by
        // 620 size the window's constructor set.
        if (bounds.width() > 0 && bounds.height() > 0) {
            window.setGeometry(bounds);
            CheckSizeAndPosition(&window, kDesktopMargin, false, 0, 0);
        }
        if (state == 2) window.setWindowState(window.windowState() | Qt::WindowMaximized);
        // A missing xp1 reads as 0, and SetPanelWidth/ApplyPanelWidth ignore widths of 0 or less.
        window.SetPanelWidth(read("xp1"));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InitInterface.1: ") + ExceptionText(e));
    }
    // This second try block runs even when the first one failed, so the log panel and panel place
    // are still applied.
    try {
        // The first showing's steps.
        window.ShowLogPanel(ini->ReadBool(kFrmMain, QStringLiteral("ToolLog"), true));
        const int height =
            static_cast<int>(ini->ReadInteger(kFrmMain, QStringLiteral("ToolLogHeight"), 100));
        if (height > 0) window.resizeDocks({window.LogDock()}, {height}, Qt::Vertical);
        window.SetPanelPlace(ini->ReadBool(kFrmMain, QStringLiteral("AllPanelLeft"), true),
                             ini->ReadBool(kFrmMain, QStringLiteral("AllPanelUp"), false));
        pages->setVisible(ini->ReadBool(kFrmMainPage, QStringLiteral("Page"), true));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Show ") + ExceptionText(e));
    }
}

// Each key is checked against 1 .. 100000: a stored 0, -5 or 250000 falls back to shown's
// position, while 350 is taken as it is.
void ReadNewsSplitters(TNewsWindowData& data, const TNewsWindowData& shown) {
    TKXIniFile* ini = Ini();
    if (!ini) return;
    const auto read = [&](const char* key, qint32 def) {
        const qint64 v = ini->ReadInteger(kMainForm, QLatin1String(key), def);
        return v > 0 && v <= 100000 ? static_cast<qint32>(v) : def;
    };
    data.FixedSpliter1Position = read("SplitNews1", shown.FixedSpliter1Position);
    data.FixedSpliter2Position = read("SplitNews2", shown.FixedSpliter2Position);
}

} // namespace kx
