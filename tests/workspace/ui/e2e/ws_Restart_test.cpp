// A trader's day in small: two quote windows in a workspace, placed and
// with a hidden column, saved, the program closed and started again. The
// workspace comes back with both windows where they were, with the same
// symbols and columns, and kxtool's dump of the file shows both.
#include "kx_ProgramRun.h"
#include "kx_TestSupport.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_Program.h"
#include "ws_MDI.h"
#include "ws_Manager.h"
#include "ws_Quote.h"
#include "ws_QuoteGrid.h"
#include "sr_QBaseEngine.h"
#include "ws_Symbols.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kx {
namespace {

struct TWindowState {
    QRect geometry;
    QList<qint32> ids;
    std::array<qint32, 10> widths{};
};

class WorkspaceRestart : public ::testing::Test {
protected:
    TLogPanel panel;
    test::KxTestEnv env{false};
    test::TProgramRun run{env, panel};
    std::unique_ptr<TKxProgram>& program = run.program;
    std::unique_ptr<TfrmMain>& frm = run.frm;

    void Start() { run.Start(); }
    void Stop() { run.Stop(); }
    QList<TfrmQuote*> QuoteWindows() const {
        QList<TfrmQuote*> out;
        if (TWs* ws = frm->Workspaces()->ActiveWs())
            for (IWsWindow* w : ws->Windows)
                if (auto* q = dynamic_cast<TfrmQuote*>(w)) out << q;
        return out;
    }
    static TWindowState StateOf(TfrmQuote* q) {
        TWindowState s;
        s.geometry = q->geometry();
        for (TSymbolBasic* symbol : q->Symbols())
            s.ids << symbol->ID;
        s.widths = q->Grid()->ColumnWidths();
        return s;
    }
};

TEST_F(WorkspaceRestart, TwoQuoteWindowsComeBackInPlaceWithTheirColumns) {
    Start();
    TWsManager* ws = frm->Workspaces();
    ASSERT_TRUE(ws);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    ws->Main_QuoteNew();
    ws->Main_QuoteNew();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QList<TfrmQuote*> windows = QuoteWindows();
    ASSERT_EQ(windows.size(), 2);
    ASSERT_FALSE(windows[0]->Symbols().isEmpty()) << "a new quote window lists the portfolio";

    // The user moves the windows apart, drops a symbol from the second and
    // hides its Bid column.
    windows[0]->setGeometry(10, 20, 420, 260);
    windows[1]->setGeometry(300, 200, 380, 240);
    QList<TSymbolBasic*> fewer = windows[1]->Symbols();
    fewer.removeFirst();
    windows[1]->SetSymbols(fewer);
    std::array<bool, 9> checked;
    checked.fill(true);
    checked[2] = false;
    windows[1]->Grid()->ApplyColumnChecks(checked);
    QApplication::processEvents();
    const TWindowState first = StateOf(windows[0]);
    const TWindowState second = StateOf(windows[1]);
    ASSERT_EQ(second.widths[2], 0);

    const QString file = env.Path(QStringLiteral("Workspace/Trade.kxw"));
    ws->SaveFileDialog = [file](const TWsFileDialogRequest&) { return file; };
    ws->Main_SaveWS();
    ASSERT_TRUE(QFile::exists(file));
    env.prompter.answers << mrYes << mrYes; // close? yes; save again if asked: yes
    frm->close();
    ASSERT_TRUE(frm->Closed());
    Stop();

    Start();
    ws = frm->Workspaces();
    ASSERT_EQ(ws->WorkspaceList().size(), 1);
    EXPECT_EQ(ws->WorkspaceList()[0]->Name, QStringLiteral("Trade"));
    windows = QuoteWindows();
    ASSERT_EQ(windows.size(), 2);
    for (const auto& [window, before] : {std::pair{windows[0], first}, {windows[1], second}}) {
        const TWindowState after = StateOf(window);
        EXPECT_EQ(after.geometry, before.geometry);
        EXPECT_EQ(after.ids, before.ids);
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(after.widths[c], before.widths[c]) << "column " << c;
        EXPECT_TRUE(window->isVisible());
    }

    // The companion reads the same file.
    QProcess dump;
    dump.start(QStringLiteral(KX_KXTOOL),
               {QStringLiteral("workspace"), QStringLiteral("dump"), file});
    ASSERT_TRUE(dump.waitForFinished(20000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(dump.readAllStandardOutput());
    EXPECT_EQ(text.count(QStringLiteral("kind 2")), 2) << text.toStdString();
}

// A second copy on the same folder (the first holds the database) opens no
// workspaces; closing it must not wipe the list, so a later start finds
// every workspace.
TEST_F(WorkspaceRestart, ACopyThatCouldNotOpenTheDatabaseKeepsTheWorkspaceList) {
    Start();
    TWsManager* ws = frm->Workspaces();
    ws->Main_QuoteNew();
    const QString file = env.Path(QStringLiteral("Workspace/Trade.kxw"));
    ws->SaveFileDialog = [file](const TWsFileDialogRequest&) { return file; };
    ws->Main_SaveWS();
    ASSERT_TRUE(QFile::exists(file));
    env.prompter.answers << mrYes << mrYes;
    frm->close();
    ASSERT_TRUE(frm->Closed());
    Stop();

    {
        // The first copy still runs: its database is locked.
        TQBase first(env.Path(QStringLiteral("Database/Database.q1")), nullptr);
        ASSERT_TRUE(first.Loaded());
        Start();
        EXPECT_TRUE(frm->Workspaces()->WorkspaceList().isEmpty());
        env.prompter.answers << mrYes << mrYes;
        frm->close();
        ASSERT_TRUE(frm->Closed());
        Stop();
    }
    EXPECT_TRUE(std::any_of(panel.Lines().begin(), panel.Lines().end(), [](const QString& l) {
        return l.contains(QStringLiteral("список рабочих листов не записан"));
    }));

    Start();
    ws = frm->Workspaces();
    ASSERT_EQ(ws->WorkspaceList().size(), 1);
    EXPECT_EQ(ws->WorkspaceList()[0]->Name, QStringLiteral("Trade"));
}

} // namespace
} // namespace kx
