// The workspace manager on an offscreen display: naming, saving with the
// save dialog and the .bak copy, opening, the exit questions (with the
// mended cancel), autosave, restart, placement of a window through a save
// and a load, hidden captions, kept records written back unchanged, the
// close manager's rules under a hand-stepped clock, and F4 in the main
// window. A tiny window kind of the test stands in for the real kinds.
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Main.h"
#include "ws_CloseManager.h"
#include "ws_Kinds.h"
#include "ws_MDI.h"
#include "ws_Manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QTabBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// A window with one Integer in its form data block.
class TTestWindow : public TfrmMDI {
public:
    // value is the window's only form field, written and read under the key "value". The
    // maximised-window case sets it to 77 and expects 77 after a restart, which shows the block
    // survives a save and a load.
    qint32 value = 0;
    TTestWindow() { WinType = wkQuote; }
    // The base SaveWS writes first and the window's own block follows between BeginSave and
    // EndSave. LoadWS keeps the same order, so the reader meets the fields in the order they were
    // written.
    void SaveWS() override {
        TfrmMDI::SaveWS();
        BeginSave();
        PutInt(value, false, QStringLiteral("value"));
        EndSave();
    }
    void LoadWS() override {
        TfrmMDI::LoadWS();
        // GetInt runs only when BeginLoad reports a block, and EndLoad(true) closes that block. A
        // window saved without a block keeps value at 0.
        if (BeginLoad()) {
            value = GetInt(wbBlock, QStringLiteral("value"));
            EndLoad(true);
        }
    }
};

// A web page window that ends its session through the close manager.
class TLogoffWindow : public TfrmMDI, public IWsLogoffWindow {
public:
    // PageReadyState returns ready. Setting it to 3 on one window closes that window at the next
    // timer tick, while a window left at 0 keeps waiting.
    int ready = 0;
    // Set by NavigateLogoff. The forty-second case expects it right after close() is refused, so
    // navigation to the log-off page starts at the close request.
    bool navigated = false;
    TLogoffWindow() { WinType = wkWeb; }
    QString LogoffAddress() const override { return QStringLiteral("https://x.example/logoff"); }
    void NavigateLogoff() override { navigated = true; }
    int PageReadyState() const override { return ready; }
    // Since this never reports done, a window leaves the close queue only through a ready page, a
    // Cancel or the timeout.
    bool LogoffFinished() const override { return false; }
};

// Deferred deletes are sent first so windows released with deleteLater are really destroyed. The
// QPointer and empty-list checks that follow depend on this.
void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class WsManagerTest : public ::testing::Test {
protected:
    // env supplies the scratch folder behind Path, the context with its Ini and Closing flag, and
    // the prompter: answers queues the replies to questions, and asked records every question and
    // message in order.
    test::KxTestEnv env;
    std::unique_ptr<QWidget> host;
    TWsManager* m = nullptr;
    // Each save dialog takes the next queued path. An empty queue gives an empty string, which the
    // manager treats as no file chosen.
    QStringList saveAnswers;
    // The open dialog takes the whole queue and empties it, so each Main_OpenWS sees only the
    // files queued before it.
    QStringList openAnswers;
    // Counts save dialog calls. A second save of a named workspace must leave the count unchanged.
    int saveDialogs = 0;

    void SetUp() override {
        QDir().mkpath(env.Path(QStringLiteral("Workspace")));
        RegisterWsWindowKind(wkQuote, [] { return new TTestWindow; });
        RegisterWsWindowKind(wkWeb, [] { return new TLogoffWindow; });
        // wkChart and wkNews get no factory, so a chart record in a hand-written file loads as a
        // TfrmKeptRecord, as the byte-for-byte case expects.
        RegisterWsWindowKind(wkChart, nullptr);
        RegisterWsWindowKind(wkNews, nullptr);
        Start();
    }
    // Stop runs before the factories are unregistered, so the exit still runs with the window
    // kinds known.
    void TearDown() override {
        Stop();
        RegisterWsWindowKind(wkQuote, nullptr);
        RegisterWsWindowKind(wkWeb, nullptr);
    }
    // One run: a manager in a window, started as the history database starts it.
    void Start(bool init = true) {
        // Cleared because Stop leaves Closing set only during the exit; a second Start in the same
        // test must begin as a normal run.
        env.ctx.Closing = false;
        host = std::make_unique<QWidget>();
        // The manager is not deleted separately. Stop releases it through host.reset() and only
        // then clears m.
        m = new TWsManager(host.get(), host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m->AreaWidget());
        host->resize(800, 600);
        host->show();
        // Show and layout are processed before InitWS, so the client area has its real size when
        // saved windows are placed.
        QApplication::processEvents();
        // Each dialog is replaced by a lambda that reads the queues, so no real file dialog opens
        // on the offscreen display.
        m->SaveFileDialog = [this](const TWsFileDialogRequest&) {
            ++saveDialogs;
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        m->OpenFileDialog = [this](const TWsFileDialogRequest&) {
            QStringList files = openAnswers;
            openAnswers.clear();
            return files;
        };
        if (init) m->InitWS();
    }
    void Stop() {
        if (!host) return;
        env.ctx.Closing = true;
        // The tests' clocks capture a local `now` by reference. Clearing NowMs keeps the exit from
        // calling a lambda whose variable has gone.
        m->CloseManager()->NowMs = nullptr;
        m->SessionEnding = true; // nothing waits for a log-off page
        // The exit runs while the host and its windows still exist. Flush then delivers the
        // deferred deletes that the exit posted.
        m->Main_ExitWS();
        host.reset();
        m = nullptr;
        env.ctx.Closing = false;
        Flush();
    }
    QString WsFile(const char* name) const {
        return env.Path(QStringLiteral("Workspace/") + QLatin1String(name));
    }
    QStringList TabTexts() const {
        QStringList out;
        for (int i = 0; i < m->WSTab()->count(); ++i)
            out << m->WSTab()->tabText(i);
        return out;
    }
    // The texts of all questions and messages shown since the prompter was last cleared, in the
    // order they were asked.
    QStringList AskedTexts() const {
        QStringList out;
        for (const TMsgDlgRequest& r : env.prompter.asked)
            out << r.text;
        return out;
    }
    TKXIniFile& Ini() { return *env.ctx.Ini; }
};

// Renaming the second workspace to "page2" still makes the next one Page3, not Page2, so a taken
// number is found whatever the letter case. The new tab becomes the active one.
TEST_F(WsManagerTest, NewWorkspaceTakesTheFirstFreePageNumber) {
    m->Main_NewWS();
    m->Main_NewWS();
    ASSERT_EQ(m->WorkspaceList().size(), 2);
    m->WorkspaceList()[1]->Name = QStringLiteral("page2");
    m->Main_NewWS();
    ASSERT_EQ(m->WorkspaceList().size(), 3);
    EXPECT_EQ(m->WorkspaceList()[2]->Name, QStringLiteral("Page3"));
    EXPECT_EQ(m->WSTab()->tabText(2), QStringLiteral("Page3"));
    EXPECT_EQ(m->ActiveIndex(), 2);
}

// The dialog answer "Trade" has no extension; the file on disk is Trade.kxw, so the extension is
// added. LastDir is stored relative to the program folder.
TEST_F(WsManagerTest, SaveNamesTheWorkspaceAndTheSecondSaveLeavesABackup) {
    m->Main_NewWS();
    saveAnswers << WsFile("Trade");
    m->Main_SaveWS();
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_EQ(TabTexts(), QStringList{QStringLiteral("Trade")});
    EXPECT_TRUE(QFileInfo::exists(WsFile("Trade.kxw")));
    EXPECT_EQ(Ini().ReadString(QStringLiteral("Charts"), QStringLiteral("LastDir"), {}),
              QStringLiteral("Workspace/"));
    // A named workspace is saved without a dialog. The count stays 1, and the previous file is
    // kept as Trade.kxw.bak.
    m->Main_SaveWS();
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_TRUE(QFileInfo::exists(WsFile("Trade.kxw.bak")));

    // Save as: the tab shows the new name after a space.
    saveAnswers << WsFile("Other.kxw");
    m->Main_SaveWorkspaceAs();
    EXPECT_EQ(TabTexts(), QStringList{QStringLiteral(" Other")});
    EXPECT_TRUE(QFileInfo::exists(WsFile("Other.kxw")));
}

TEST_F(WsManagerTest, AnExistingFileIsOverwrittenOnlyAfterYes) {
    test::WriteAll(WsFile("Taken.kxw"), "old");
    m->Main_NewWS();
    // The first answer names a file that exists. After the No to the overwrite question, the
    // dialog opens again; the empty second answer ends the save with the old bytes kept and no
    // file name set.
    saveAnswers << WsFile("Taken.kxw") << QString();
    env.prompter.answers << mrNo;
    m->Main_SaveWS();
    EXPECT_EQ(saveDialogs, 2);
    EXPECT_EQ(test::ReadAll(WsFile("Taken.kxw")), QByteArray("old"));
    EXPECT_TRUE(m->ActiveWs()->FileName.isEmpty());
}

TEST_F(WsManagerTest, OpenNamesTheWorkspaceAndRefusesAFileOpenTwice) {
    m->Main_NewWS();
    // The name comes from the file name up to its first dot: "my.trade.kxw" gives "my".
    saveAnswers << WsFile("my.trade.kxw");
    m->Main_SaveWS();
    ASSERT_TRUE(m->Main_CloseWS());
    ASSERT_TRUE(m->WorkspaceList().isEmpty());

    openAnswers << WsFile("my.trade.kxw");
    m->Main_OpenWS();
    ASSERT_EQ(m->WorkspaceList().size(), 1);
    EXPECT_EQ(m->WorkspaceList()[0]->Name, QStringLiteral("my"));
    EXPECT_EQ(TabTexts(), QStringList{QStringLiteral(" my")});

    env.prompter.asked.clear();
    // The same path in capitals is refused as already open, so the comparison ignores case. One
    // message is shown and the list keeps one workspace.
    openAnswers << WsFile("MY.TRADE.KXW");
    m->Main_OpenWS();
    EXPECT_EQ(m->WorkspaceList().size(), 1);
    EXPECT_EQ(AskedTexts(), QStringList{QStringLiteral("Рабочий лист уже открыт!")});
}

TEST_F(WsManagerTest, CancelAtExitKeepsRunningAndWritesNothing) {
    m->Main_NewWS();
    // Adding a window marks the workspace modified, which makes the exit ask to save it.
    m->Main_QuoteNew();
    ASSERT_TRUE(m->ActiveWs()->Modified());

    env.prompter.answers << mrCancel;
    // A true result means the exit is stopped. Cancel asks exactly once and stops.
    EXPECT_TRUE(m->SaveAllWS(true));
    EXPECT_EQ(AskedTexts(), QStringList{QStringLiteral("Сохранить рабочий лист Page1?")});
    // Yes, then no file chosen in the dialog: the exit is cancelled too.
    env.prompter.answers << mrYes;
    EXPECT_TRUE(m->SaveAllWS(true));
    EXPECT_EQ(saveDialogs, 1);
    // Neither cancelled exit wrote the WS list to the Ini file or left any file in the Workspace
    // folder.
    for (const char* key : {"Count", "Last", "0_Name", "0_File"})
        EXPECT_FALSE(Ini().ValueExists(QStringLiteral("WS"), QLatin1String(key))) << key;
    EXPECT_TRUE(QDir(env.Path(QStringLiteral("Workspace"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(m->WorkspaceList().size(), 1);

    // The same for closing the workspace alone.
    env.prompter.answers << mrYes;
    EXPECT_FALSE(m->Main_CloseWS());
    EXPECT_EQ(m->WorkspaceList().size(), 1);
}

// With WsAutoSave on, the saved workspace "Named" is modified again and its file removed. The exit
// rewrites Named.kxw without a question and asks only about the unnamed one, which takes the free
// name Page1.
TEST_F(WsManagerTest, AutoSaveSavesNamedWorkspacesSilentlyAndAsksForOthers) {
    Ini().WriteBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"), true);
    m->Main_NewWS();
    saveAnswers << WsFile("Named.kxw");
    m->Main_SaveWS();
    m->Main_QuoteNew();
    m->Main_NewWS();
    m->Main_QuoteNew();
    QFile::remove(WsFile("Named.kxw"));

    // No to Page1 still lets the exit go on (false). Both workspaces are counted in WS, and Last
    // is the active one, Page1.
    env.prompter.answers << mrNo;
    EXPECT_FALSE(m->SaveAllWS(true));
    EXPECT_EQ(AskedTexts(), QStringList{QStringLiteral("Сохранить рабочий лист Page1?")});
    EXPECT_TRUE(QFileInfo::exists(WsFile("Named.kxw")));
    EXPECT_EQ(Ini().ReadInteger(QStringLiteral("WS"), QStringLiteral("Count"), -1), 2);
    EXPECT_EQ(Ini().ReadString(QStringLiteral("WS"), QStringLiteral("Last"), {}),
              QStringLiteral("Page1"));
}

// When the session ends, the unnamed Page1 and Page2 are saved with no dialog and no question, as
// <Name>_autosave.kxw. The list records index 1 as Workspace/Page2_autosave.kxw.
TEST_F(WsManagerTest, SessionEndSavesAnUnnamedWorkspaceUnderItsAutosaveName) {
    m->Main_NewWS();
    m->Main_NewWS();
    m->SessionEnding = true;
    EXPECT_FALSE(m->SaveAllWS(true));
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_TRUE(env.prompter.asked.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(WsFile("Page2_autosave.kxw")));
    EXPECT_EQ(Ini().ReadString(QStringLiteral("WS"), QStringLiteral("1_File"), {}),
              QStringLiteral("Workspace/Page2_autosave.kxw"));
}

TEST_F(WsManagerTest, RestartRestoresTheActiveWorkspaceAndDropsAMissingFile) {
    for (const char* name : {"One.kxw", "Two.kxw", "Three.kxw"}) {
        m->Main_NewWS();
        saveAnswers << WsFile(name);
        m->Main_SaveWS();
    }
    m->WSTab()->setCurrentIndex(1);
    // Tab 1 ("Two") is active when the list is written. Three.kxw is deleted before the next
    // start.
    EXPECT_FALSE(m->SaveAllWS(true));
    Stop();
    QFile::remove(WsFile("Three.kxw"));
    env.prompter.asked.clear();

    Start();
    ASSERT_EQ(m->WorkspaceList().size(), 2);
    EXPECT_EQ(TabTexts(), (QStringList{QStringLiteral(" One"), QStringLiteral(" Two")}));
    EXPECT_EQ(m->ActiveWs()->Name, QStringLiteral("Two"));
    EXPECT_TRUE(env.prompter.asked.isEmpty());
    // The missing file is dropped without a message, and once the list is read it no longer holds
    // an entry at index 2.
    EXPECT_FALSE(Ini().ValueExists(QStringLiteral("WS"), QStringLiteral("2_File")));
}

TEST_F(WsManagerTest, AWindowWithoutAWorkspaceCreatesPage1) {
    TfrmMDI* w = m->Main_QuoteNew();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(m->WorkspaceList().size(), 1);
    EXPECT_EQ(m->ActiveWs()->Name, QStringLiteral("Page1"));
    EXPECT_EQ(w->Workspace(), m->ActiveWs());
    const int W = m->frmMainClientWidth(), H = m->frmMainClientHeight();
    // A new window gets the origin (1,1) and nine tenths of the client area with integer division.
    // For a 700 by 500 client area this gives 630 by 450.
    EXPECT_EQ(w->geometry(), QRect(1, 1, W - W / 10, H - H / 10));
    EXPECT_TRUE(w->isVisible());
    // A window made directly joins too.
    env.prompter.answers << mrNo;
    // The window made Page1 modified, so closing it asks; No closes it without saving.
    ASSERT_TRUE(m->Main_CloseWS());
    ASSERT_TRUE(m->WorkspaceList().isEmpty());
    // A window constructed without the manager joins the active workspace too, recreating Page1
    // when none exists.
    auto* direct = new TTestWindow;
    EXPECT_TRUE(direct->InWorkspace());
    EXPECT_EQ(m->ActiveWs()->Name, QStringLiteral("Page1"));
}

TEST_F(WsManagerTest, AFiftyFirstWindowIsRefusedSinceNoFileCouldHoldIt) {
    m->Main_NewWS();
    for (int i = 0; i < WsMaxWindows; ++i)
        ASSERT_TRUE(m->Main_QuoteNew());
    // Beyond WsMaxWindows the factory call returns nullptr, leaves the window count unchanged and
    // shows a message.
    EXPECT_EQ(m->Main_QuoteNew(), nullptr);
    EXPECT_EQ(m->ActiveWs()->Windows.size(), WsMaxWindows);
    ASSERT_FALSE(env.prompter.asked.isEmpty());
    EXPECT_EQ(env.prompter.asked.last().text,
              QStringLiteral("В рабочем листе не может быть больше 50 окон."));
}

TEST_F(WsManagerTest, AMaximisedWindowComesBackMaximisedAndRestoresToItsBounds) {
    m->Main_NewWS();
    auto* w = static_cast<TTestWindow*>(m->Main_QuoteNew());
    ASSERT_NE(w, nullptr);
    w->value = 77;
    const QRect normal(10, 20, 300, 200);
    w->setGeometry(normal); // the user's move
    // setGeometry is recorded in Placement as the user's normal bounds: mLeft 10 and mWidth 300.
    EXPECT_EQ(w->Placement().mLeft, 10);
    EXPECT_EQ(w->Placement().mWidth, 300);
    w->showMaximized(); // the title-bar button
    // Maximising sets sState to 2 and keeps the normal rectangle in SavedBounds, so the restore
    // button can return to it.
    EXPECT_EQ(w->Placement().sState, 2);
    EXPECT_EQ(w->SavedBounds(), normal);
    saveAnswers << WsFile("Max.kxw");
    m->Main_SaveWS();
    // False lets the exit go on. The restart below reads Max.kxw through the list the exit wrote.
    EXPECT_FALSE(m->SaveAllWS(true));
    Stop();

    Start();
    ASSERT_EQ(m->WorkspaceList().size(), 1);
    ASSERT_EQ(m->ActiveWs()->Windows.size(), 1);
    auto* back = dynamic_cast<TTestWindow*>(m->ActiveWs()->Windows[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 77);
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(back->isMaximized());
    back->showNormal(); // the restore button
    EXPECT_EQ(back->geometry(), normal);
    EXPECT_EQ(back->Placement().sState, 0);
}

TEST_F(WsManagerTest, AResizedChildAreaRescalesTheWindowsButNotNoResizeOnes) {
    TfrmMDI* w = m->Main_QuoteNew();
    TfrmMDI* fixed = m->Main_QuoteNew();
    ASSERT_TRUE(w && fixed);
    const int W = m->frmMainClientWidth(), H = m->frmMainClientHeight();
    w->setGeometry(100, 50, 200, 100);
    fixed->setGeometry(100, 50, 200, 100);
    fixed->Placement().flag_NoResize = true;
    // Resizing the host to 1600 by 1000 enlarges the client area. A scaled window's left edge
    // moves from 100 to about 100 * W2 / W.
    host->resize(1600, 1000);
    QApplication::processEvents();
    const int W2 = m->frmMainClientWidth(), H2 = m->frmMainClientHeight();
    ASSERT_GT(W2, W);
    const QRect g = w->geometry();
    EXPECT_NEAR(g.left(), 100.0 * W2 / W, 1);
    EXPECT_NEAR(g.top(), 50.0 * H2 / H, 1);
    EXPECT_NEAR(g.width(), 200.0 * W2 / W, 1);
    EXPECT_NEAR(g.height(), 100.0 * H2 / H, 1);
    // flag_NoResize keeps a window at its pixel bounds when the area changes.
    EXPECT_EQ(fixed->geometry(), QRect(100, 50, 200, 100));
    // The user's bounds stay those given in the first area.
    EXPECT_EQ(w->Placement().mLeft, 100);
    // The scaled geometry does not replace the stored bounds: mLeft stays 100 and fWidth keeps the
    // width W of the area they were given in.
    EXPECT_EQ(w->Placement().fWidth, W);
}

TEST_F(WsManagerTest, HidingTheCaptionOfAMaximisedWindowChangesNothing) {
    TfrmMDI* w = m->Main_QuoteNew();
    ASSERT_NE(w, nullptr);
    w->showMaximized();
    // While a window is maximised, HideCaption(true) is ignored: the caption stays and no
    // frameless flag is set.
    w->HideCaption(true);
    EXPECT_TRUE(w->CaptionShown());
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    w->showNormal();
    EXPECT_TRUE(w->CaptionShown());
    w->HideCaption(true);
    EXPECT_FALSE(w->CaptionShown());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // With the caption hidden on a normal window, the workspace counts as presenting no captions,
    // and the next window follows that.
    EXPECT_TRUE(m->Main_PresentNoCaption(m->ActiveWs()));
    // The next new window follows the hidden captions.
    TfrmMDI* next = m->Main_QuoteNew();
    EXPECT_FALSE(next->CaptionShown());
}

TEST_F(WsManagerTest, TabChangeHidesTheOldWorkspaceAndShowsTheNew) {
    TfrmMDI* a = m->Main_QuoteNew();
    m->Main_NewWS();
    TfrmMDI* b = m->Main_QuoteNew();
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    // Switching tabs shows the windows of the chosen workspace and hides the others. The
    // workspace's ActiveWindow points back to a.
    m->WSTab()->setCurrentIndex(0);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(m->ActiveWs()->ActiveWindow, static_cast<IWsWindow*>(a));
}

// Byte helpers for a hand-written file.
void Le32(QByteArray& b, qint32 v) {
    // Writes v in little-endian order, lowest byte first: 0x00010000 becomes 00 00 01 00.
    for (int i = 0; i < 4; ++i)
        b.append(char((quint32(v) >> (8 * i)) & 0xFF));
}
// Pads with fill up to ZapasSize. More values than fit in ZapasSize give a longer result, because
// nothing is cut off.
QByteArray Reserve(std::initializer_list<qint32> values, char fill = 0) {
    QByteArray r;
    for (qint32 v : values)
        Le32(r, v);
    while (r.size() < ZapasSize)
        r.append(fill);
    return r;
}

TEST_F(WsManagerTest, KeptRecordsAreWrittenBackByteForByte) {
    // A chart record (its own reserve, iChart = 5, five bytes) and a record
    // of an unknown kind 7 with a six-byte block, as a later version writes them.
    const QByteArray place = Reserve({10, 20, 300, 200, 0, 10, 20, 300, 200, 0, 0, 0x00C00000});
    QByteArray chartData = Reserve({5, -1, 42}, char(0x5A));
    Le32(chartData, 5);
    chartData.append("CHART");
    QByteArray unknownData;
    Le32(unknownData, 10);
    unknownData.append("\x01\x02\x03\x04\x05\x06", 6);
    QByteArray file;
    // The header is two integers, so the first record starts at offset 8 (rec1 below). The second
    // is the record count.
    Le32(file, 20);
    Le32(file, 2);
    Le32(file, wkChart);
    file += place + chartData;
    Le32(file, 7);
    file += place + unknownData;
    Le32(file, 0x00010000);
    Le32(file, 0);
    // The checksum covers every byte before it, so it is appended last. Any earlier change to the
    // file needs a new checksum.
    Le32(file, qint32(WsCrc32(file.constData(), file.size())));
    test::WriteAll(WsFile("Kept.kxw"), file);

    openAnswers << WsFile("Kept.kxw");
    m->Main_OpenWS();
    ASSERT_EQ(m->WorkspaceList().size(), 1);
    ASSERT_EQ(m->ActiveWs()->Windows.size(), 2);
    // wkChart has no factory in this fixture, so its record is kept as raw bytes instead of
    // becoming a window.
    EXPECT_NE(dynamic_cast<TfrmKeptRecord*>(m->ActiveWs()->Windows[0]), nullptr);
    saveAnswers << WsFile("Kept2.kxw");
    m->Main_SaveWorkspaceAs();
    const QByteArray out = test::ReadAll(WsFile("Kept2.kxw"));
    // Each record is a 4-byte kind, a ZapasSize placement reserve and its data. The second record
    // starts after rec1 + 4 + ZapasSize + chartData.size().
    const int rec1 = 8, rec2 = rec1 + 4 + ZapasSize + chartData.size();
    // Only the kind fields and data blocks are compared byte for byte, together with the total
    // size.
    ASSERT_EQ(out.size(), file.size());
    EXPECT_EQ(out.mid(rec1, 4), file.mid(rec1, 4));
    EXPECT_EQ(out.mid(rec1 + 4 + ZapasSize, chartData.size()), chartData);
    EXPECT_EQ(out.mid(rec2, 4), file.mid(rec2, 4));
    EXPECT_EQ(out.mid(rec2 + 4 + ZapasSize, unknownData.size()), unknownData);
}

TEST_F(WsManagerTest, CloseManagerWaitsFortySecondsForTheLogoffPage) {
    qint64 now = 1000;
    // The close manager reads time only through NowMs, so advancing `now` by hand drives its
    // timeouts. The clock starts at 1000 ms.
    m->CloseManager()->NowMs = [&] { return now; };
    auto* w = static_cast<TLogoffWindow*>(m->Main_WebNew());
    ASSERT_NE(w, nullptr);
    QPointer<TfrmMDI> guard(w);
    // A window with a log-off page refuses the first close: it starts navigation, hides, and is
    // queued in the close manager.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->navigated);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(m->CloseManager()->Active());
    EXPECT_EQ(m->CloseManager()->ClosingStatus(w), TWsCloseManager::csQueued);

    // At 39000 ms the window is still open. The progress value shows 39 elapsed seconds, and the
    // text shows one second left.
    now += 39000;
    m->CloseManager()->TimerEvent();
    EXPECT_FALSE(w->Closed);
    EXPECT_EQ(m->CloseManager()->ProgressText(),
              QStringLiteral("Завершается сеанс. Осталось: 00:01"));
    EXPECT_EQ(m->CloseManager()->ProgressValue(), 39);
    now += 1000;
    m->CloseManager()->TimerEvent();
    // At 40000 ms the wait ends and the window closes without the page.
    EXPECT_TRUE(w->Closed);
    Flush();
    // The close is followed by a deferred delete; after Flush the guarded pointer is null.
    EXPECT_TRUE(guard.isNull());
    m->CloseManager()->TimerEvent();
    // One more tick with an empty queue turns the manager inactive.
    EXPECT_FALSE(m->CloseManager()->Active());
}

TEST_F(WsManagerTest, CloseManagerClosesAtOnceOnCancelOrAReadyPage) {
    qint64 now = 0;
    m->CloseManager()->NowMs = [&] { return now; };
    auto* a = static_cast<TLogoffWindow*>(m->Main_WebNew());
    auto* b = static_cast<TLogoffWindow*>(m->Main_WebNew());
    // Both close requests are refused and queued, so PendingCount is 2.
    a->close();
    b->close();
    EXPECT_EQ(m->CloseManager()->PendingCount(), 2);
    // A ready state of 3 ends b's wait at the next tick after 300 ms, while a, still at 0, stays
    // queued.
    b->ready = 3;
    now += 300;
    m->CloseManager()->TimerEvent();
    EXPECT_FALSE(a->Closed);
    EXPECT_TRUE(b->Closed);
    // Cancel ends all remaining waits; a closes at the next tick.
    m->CloseManager()->Cancel();
    m->CloseManager()->TimerEvent();
    EXPECT_TRUE(a->Closed);
    Flush();
    m->CloseManager()->TimerEvent();
    EXPECT_FALSE(m->CloseManager()->Active());
    EXPECT_TRUE(m->ActiveWs()->Windows.isEmpty());
}

// ---- The main window ----

class WsMainWindowTest : public ::testing::Test {
protected:
    // panel is declared before env, so it is destroyed after env, whose context holds a pointer to
    // it until TearDown clears it.
    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TfrmMain> frm;

    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.ConfHide = false;
        frm = std::make_unique<TfrmMain>(&panel);
        RegisterWsWindowKind(wkQuote, [] { return new TTestWindow; });
        frm->show();
        frm->Workspaces()->InitWS();
    }
    void TearDown() override {
        // A test that left the program open is closed here without questions, so no prompter
        // answer is needed.
        if (frm && !frm->Closed()) frm->CloseWithoutQuestion();
        frm.reset();
        RegisterWsWindowKind(wkQuote, nullptr);
        env.ctx.SetLogPanel(nullptr);
        env.ctx.Closing = false;
    }
};

TEST_F(WsMainWindowTest, F4ReleasedClosesTheActiveWorkspace) {
    TWsManager* ws = frm->Workspaces();
    ws->Main_NewWS();
    ws->Main_NewWS();
    ws->Main_NewWS();
    ASSERT_EQ(ws->WorkspaceList().size(), 3);
    // Every release counts, also when the events share an address.
    for (int i = 0; i < 2; ++i) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
        QApplication::sendEvent(ws->MdiArea(), &release);
    }
    // Each of the two F4 releases closes the active workspace, so three become one, Page1.
    ASSERT_EQ(ws->WorkspaceList().size(), 1);
    EXPECT_EQ(ws->WorkspaceList()[0]->Name, QStringLiteral("Page1"));
}

TEST_F(WsMainWindowTest, CancelInTheSaveQuestionKeepsTheProgramOpen) {
    TWsManager* ws = frm->Workspaces();
    ws->Main_NewWS();
    ws->Main_QuoteNew();
    env.prompter.answers << mrYes << mrCancel; // close? yes; save Page1? cancel
    // The answers are consumed in order: Yes to closing, then Cancel to the save question. Cancel
    // keeps the main window open and Closing unset.
    frm->close();
    EXPECT_FALSE(frm->Closed());
    EXPECT_FALSE(env.ctx.Closing);
    EXPECT_EQ(ws->WorkspaceList().size(), 1);
    // The workspace area and the page control.
    EXPECT_TRUE(frm->Pages()->isVisibleTo(frm.get()));
    // Toggling the workspace area hides the page control and shows the manager's area inside the
    // main window.
    frm->ToggleWorkspaceArea();
    EXPECT_FALSE(frm->Pages()->isVisibleTo(frm.get()));
    EXPECT_TRUE(ws->AreaWidget()->isVisibleTo(frm.get()));
}

} // namespace
} // namespace kx
