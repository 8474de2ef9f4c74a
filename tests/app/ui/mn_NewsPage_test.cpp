// The news in the program's life: loaded at start (headless too), shown on
// the main window's news page with the unread count on the news button,
// and saved at the close.
#include "kx_TestSupport.h"
#include "mn_DateCodec.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_Program.h"
#include "mn_Translator.h"
#include "ws_News.h"
#include "ws_NewsView.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// Lang=0 keeps the program in its first language at start, and the two SplitNews keys are the
// splitter positions the page must take up and write back unchanged at the close.
const char* const kIni = "[Main]\n"
                         "Lang=0\n"
                         "SymCheck=2\n"
                         "\n"
                         "[MainForm]\n"
                         "SplitNews1=120\n"
                         "SplitNews2=140\n";

// Written from the index layout: ID^SourceID^KeepDays^NewsTime^Unread^Title,
// newest first. 46369.41666667 is 13.12.2026 10:00, 46368.34375 12.12.2026
// 08:15, 46366.39583333 10.12.2026 09:30.
const char* const kForexIndex = "8^108^30^46369.41666667^1^Rates ^ levels\r\n"
                                "7^107^30^46368.34375000^1^EUR/USD climbs\r\n";
// NewsList4 holds one item already read (Unread 0), so its group counts 0/1 and the start total
// stays at the two unread items from NewsList1.
const char* const kGalvorinIndex = "9^109^30^46366.39583333^0^Office hours\r\n";

// Each test gets a fresh program folder with two news indexes and three item bodies. The log panel
// is declared first, so it is destroyed after the window and program that use it.
class NewsProgramTest : public ::testing::Test {
protected:
    TLogPanel panel;
    test::KxTestEnv env{false};
    std::unique_ptr<TKxProgram> program;
    std::unique_ptr<TfrmMain> frm;

    // Item bodies are named by their ID as eight hex digits, so IDs 7, 8 and 9 map to 00000007.txt
    // through 00000009.txt. The context gets its log panel and both ini files before any program
    // is built.
    void SetUp() override {
        for (const char* folder : kProgramFolders)
            QDir().mkpath(env.Path(QString::fromLatin1(folder)));
        QDir().mkpath(env.Path(QStringLiteral("Database/News")));
        test::WriteAll(env.Path(QStringLiteral("Kestrelix.ini")), kIni);
        // Index files are numbered by group: NewsList1 belongs to the group found as "forex", and
        // NewsList4 to the fourth group, which the page lists last.
        test::WriteAll(News("NewsList1.txt"), kForexIndex);
        test::WriteAll(News("NewsList4.txt"), kGalvorinIndex);
        test::WriteAll(News("00000007.txt"), "Up by half a figure.\r\n");
        test::WriteAll(News("00000008.txt"), "Support at 1.0850.\r\n");
        test::WriteAll(News("00000009.txt"), "Closed on Sunday.\r\n");
        env.ctx.SetLogPanel(&panel);
        env.ctx.ConfHide = false;
        env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path(QStringLiteral("Kestrelix.ini")));
        env.ctx.Sym = std::make_unique<TKXIniFile>(env.Path(QStringLiteral("Kestrelix.sym")));
    }
    // A window a test left open is closed without a question, then destroyed before the program it
    // was attached to. The log panel is detached from the context last.
    void TearDown() override {
        if (frm && !frm->Closed()) frm->CloseWithoutQuestion();
        frm.reset();
        program.reset();
        env.ctx.SetLogPanel(nullptr);
    }
    QString News(const char* name) const {
        return env.Path(QStringLiteral("Database/News/") + QLatin1String(name));
    }
    // Starts the program and only then attaches it to the window, which already exists.
    // processEvents flushes the pending show and resize before any geometry or model is read.
    void StartWithWindow() {
        program = std::make_unique<TKxProgram>(env.ctx);
        frm = std::make_unique<TfrmMain>(&panel);
        program->Start();
        frm->AttachProgram(program.get());
        frm->resize(1000, 700);
        frm->show();
        QApplication::processEvents();
    }
    // Text of the button named btnNews. The tests expect the unread count in brackets, and the
    // bare caption once the count is zero.
    QString NewsButton() const { return frm->PanelButton(QStringLiteral("btnNews"))->text(); }
};

// Without a window, Start reports a news step through Progress, publishes the news object in the
// context, and loads four groups with two unread items.
TEST_F(NewsProgramTest, TheHeadlessProgramLoadsAndSavesTheNews) {
    program = std::make_unique<TKxProgram>(env.ctx);
    QStringList steps;
    // The callback is set before Start so every step text is caught as it comes.
    program->Progress = [&](int, const QString& text) { steps << text; };
    program->Start();
    ASSERT_NE(program->News(), nullptr);
    EXPECT_EQ(env.ctx.News, program->News());
    EXPECT_TRUE(steps.contains(QStringLiteral("Загрузка новостей")));
    // Four groups load, though only two index files were written.
    EXPECT_EQ(program->News()->Groups().size(), 4);
    EXPECT_EQ(program->News()->UnreadTotal(), 2);
    TNewsGroup* forex = program->News()->FindNG(QStringLiteral("forex"));
    ASSERT_NE(forex, nullptr);
    ASSERT_EQ(forex->NewsItems().size(), 2);
    // The title keeps its inner caret, so the reader splits only the first five fields of the
    // line.
    EXPECT_EQ(forex->NewsItems()[0]->Title, QStringLiteral("Rates ^ levels"));

    // What the feed will do: store an item; the exit writes the index.
    const double time = EncodeDateTime(QDate(2026, 12, 13), QTime(11, 0));
    // InsertNews finds the group by its display name, while FindNG above found it by the
    // lower-case key. The saved index shows the new item as ID 10 with source ID 110.
    ASSERT_NE(InsertNews(QStringLiteral("Forex"), QStringLiteral("New"), 110,
                         {QStringLiteral("line")}, 30, time),
              nullptr);
    // The new item went in at the front, so index 2 is now the oldest item, ID 7. Marking it read
    // turns its Unread field to 0 in the save below.
    program->News()->noMarkAsRead(forex->NewsItems()[2]);
    // Shutdown saves the news and clears it, from the program and from the context.
    program->Shutdown();
    EXPECT_EQ(program->News(), nullptr);
    EXPECT_EQ(env.ctx.News, nullptr);
    // Newest first. The new stamp, 46369.45833333, is one hour (1/24 of a day) after item 8's
    // 46369.41666667.
    EXPECT_EQ(test::ReadAll(News("NewsList1.txt")),
              QByteArray("10^110^30^46369.45833333^1^New\r\n"
                         "8^108^30^46369.41666667^1^Rates ^ levels\r\n"
                         "7^107^30^46368.34375000^0^EUR/USD climbs\r\n"));
    // The body file takes the ID in hex, 10 as 0000000A, and every line ends in CRLF.
    EXPECT_EQ(test::ReadAll(News("0000000A.txt")), QByteArray("line\r\n"));
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();
}

TEST_F(NewsProgramTest, TheNewsPageShowsTheGroupsAndTheButtonCountsTheUnread) {
    StartWithWindow();
    auto* page = frm->NewsView();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(frm->NewsPage()->objectName(), QStringLiteral("tsNews"));
    // The two unread items at start give (2).
    EXPECT_EQ(NewsButton(), QStringLiteral("Новости (2)"));
    ASSERT_EQ(page->GroupModel()->rowCount(), 4);
    // Group captions read Name (unread/total): 2/2 for the first group and 0/1 for the last.
    EXPECT_EQ(page->GroupModel()->index(0, 0).data().toString(), QStringLiteral("Forex (2/2)"));
    EXPECT_EQ(page->GroupModel()->index(3, 0).data().toString(), QStringLiteral("Galvorin (0/1)"));
    // The first group and its newest item, still unread.
    ASSERT_NE(page->ShownItem(), nullptr);
    // The page opens on the first group's newest item, ID 8. Its body is the text of 00000008.txt
    // without the line end.
    EXPECT_EQ(page->ShownItem()->ID, 8);
    EXPECT_EQ(page->NewsText()->toPlainText(), QStringLiteral("Support at 1.0850."));
    // The splitters stand where the layout keys put them.
    EXPECT_EQ(page->Data().FixedSpliter1Position, 120);
    EXPECT_EQ(page->Data().FixedSpliter2Position, 140);

    // The user reads the other item on the page.
    page->NewsBox()->setCurrentIndex(page->ItemModel()->index(1, 0));
    // Selecting row 1 shows item 7 and marks it read, so the button drops to (1).
    EXPECT_EQ(page->ShownItem()->ID, 7);
    EXPECT_EQ(NewsButton(), QStringLiteral("Новости (1)"));
    // After menu command 1 no item is unread, and the button shows its bare caption.
    page->MenuClick(1);
    EXPECT_EQ(NewsButton(), QStringLiteral("Новости"));

    // English: the caption and the headers follow.
    env.ctx.Tr().AddPair(QStringLiteral("Новости"), QStringLiteral("News"));
    env.ctx.Tr().AddPair(QStringLiteral("Группа"), QStringLiteral("Group"));
    // After menu command 2, the count is two again before the switch. The close below saves both
    // forex items as unread, so the read marks are not kept.
    page->MenuClick(2);
    // The button caption comes from the English pair, with the count appended.
    SetProgramLanguage(1);
    EXPECT_EQ(NewsButton(), QStringLiteral("News (2)"));
    EXPECT_EQ(page->GroupModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Group"));
    // Back to language 0, so the later texts are in the first language again.
    SetProgramLanguage(0);

    // noSwitchToLast with bring up: the page comes forward on the group.
    frm->Pages()->setCurrentIndex(0);
    bool shown = false;
    // With both flags true, the call brings the news page forward, selects the group by name,
    // shows its item with ID 9, and sets shown.
    noSwitchToLast(QStringLiteral("Galvorin"), true, true, shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(frm->Pages()->currentWidget(), frm->NewsPage());
    EXPECT_EQ(page->NewsSelectedGroup()->ID, 4);
    EXPECT_EQ(page->ShownItem()->ID, 9);

    // The close saves the layout keys and the news.
    frm->CloseWithoutQuestion();
    ASSERT_TRUE(frm->Closed());
    EXPECT_EQ(env.ctx.News, nullptr);
    // A new reader opens the ini file as the close wrote it.
    TKXIniFile ini(env.Path(QStringLiteral("Kestrelix.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("SplitNews1"), 0), 120);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("SplitNews2"), 0), 140);
    // No item was added in this test, so the forex index is written back byte for byte as it was
    // loaded.
    EXPECT_EQ(test::ReadAll(News("NewsList1.txt")),
              QByteArray("8^108^30^46369.41666667^1^Rates ^ levels\r\n"
                         "7^107^30^46368.34375000^1^EUR/USD climbs\r\n"));
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();
}

TEST_F(NewsProgramTest, PropertiesWithoutTheInternetSourceExplain) {
    StartWithWindow();
    // Prompts from the start are dropped, so only the message from the properties command is
    // counted.
    env.prompter.asked.clear();
    // Menu command 5 only shows one explanatory message when the internet source is not installed.
    frm->NewsView()->MenuClick(5);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral(
                  "Для получения новостей необходимо установить сервис Galvorin Internet Server."));
    // The page has no commands for the windows' defaults.
    EXPECT_EQ(frm->NewsView()->MenuItem(8), nullptr);
    EXPECT_EQ(frm->NewsView()->MenuItem(10), nullptr);
}

} // namespace
} // namespace kx
