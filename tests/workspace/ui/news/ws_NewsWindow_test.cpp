// News windows in a workspace on the offscreen display: what they list,
// reading an item, arrivals, vanished text files, the table titles, the
// splitters and the pop-up menu, and coming back with the workspace.
#include "kx_TestSupport.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_Kinds.h"
#include "ws_Manager.h"
#include "ws_News.h"
#include "ws_NewsData.h"
#include "ws_NewsView.h"
#include "ws_NewsWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kx {
namespace {

// A time of December 2026 (the clock stands at 13.12.2026 15:30).
double Dec(int day, int hour, int minute) {
    // The time of day has minutes only, so seconds are zero. Dec(12, 8, 15) shows as "12.12.26
    // 08:15" in the item list.
    return EncodeDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// Deferred deletes first, so closed news windows are really gone before the next case or the
// reopen.
void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The group row's text is "name (unread/total)". Forex with three items reads "Forex (3/3)" and
// then "Forex (2/3)" after one is read.
QString GroupRow(const TNewsView* v, int row) {
    return v->GroupModel()->index(row, 0).data().toString();
}
QString TitleAt(const TNewsView* v, int row) {
    return v->ItemModel()->index(row, 1).data().toString();
}
// Unread items are drawn bold, so a bold font in column 1 shows the item's unread state.
bool BoldAt(const TNewsView* v, int row) {
    return v->ItemModel()->index(row, 1).data(Qt::FontRole).value<QFont>().bold();
}
// The user moving the selection (the keyboard's way).
void UserSelect(QTreeView* view, int row) {
    // Setting the current index through the view takes the same path as a keyboard move, which the
    // view treats as the user's choice.
    view->setCurrentIndex(view->model()->index(row, 0));
}

class NewsWindowTest : public ::testing::Test {
protected:
    TLogPanel panel; // outlives the context
    test::KxTestEnv env;
    // Owned by the fixture. The empty-window case resets it to see windows made with no store at
    // all.
    std::unique_ptr<TNewsStore> store;
    std::unique_ptr<QWidget> host;
    TWsManager* m = nullptr;
    QStringList saveAnswers, openAnswers;
    // Records every caption the store sends. The last entry is current, and its number follows
    // UnreadTotal: 4 at first, 3 after one item is read.
    QStringList captions;

    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        // The default config is global, so it is reset on both ends to keep changes such as
        // MarkAsReadAuto or menu command 8 from reaching the next test.
        DefaultNewsConfig() = TNewsConfig();
        RegisterNewsWindows();
        QDir().mkpath(env.Path(QStringLiteral("Workspace")));
        store = std::make_unique<TNewsStore>();
        store->ButtonCaption = [this](const QString& c) { captions << c; };
        store->InitNews();

        host = std::make_unique<QWidget>();
        m = new TWsManager(host.get(), host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m->AreaWidget());
        host->resize(800, 600);
        host->show();
        QApplication::processEvents();
        m->SaveFileDialog = [this](const TWsFileDialogRequest&) {
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        m->OpenFileDialog = [this](const TWsFileDialogRequest&) {
            QStringList files = openAnswers;
            openAnswers.clear();
            return files;
        };
        m->InitWS();
    }
    void TearDown() override {
        // The manager exits while the store still exists, so news windows close before the store
        // they list is released.
        if (host) {
            env.ctx.Closing = true;
            m->SessionEnding = true;
            m->Main_ExitWS();
            host.reset();
            env.ctx.Closing = false;
            Flush();
        }
        store.reset();
        RegisterWsWindowKind(wkNews, nullptr);
        DefaultNewsConfig() = TNewsConfig();
        env.ctx.SetLogPanel(nullptr);
    }

    // Every item's text is "text of <title>", which the checks on the shown text rely on. sourceId
    // must differ between items of a case.
    TNews* Add(const char* group, const QString& title, qint32 sourceId, double time) {
        return store->InsertNews(QString::fromUtf8(group), title, sourceId,
                                 {QStringLiteral("text of ") + title}, 30, time);
    }
    // Groups and items as at a first start: no news files, no items.
    void FreshStore() {
        // Groups are saved and freed before their folder is removed, so InitNews starts with only
        // the default groups and no items.
        store->SaveAllNGAndFree();
        ASSERT_TRUE(QDir(env.Path(QStringLiteral("Database/News"))).removeRecursively());
        store->InitNews();
    }
    TfrmNews* NewWindow() {
        auto* w = dynamic_cast<TfrmNews*>(m->Main_NewsNew());
        // Events are processed so the new window has listed its group and shown its first item
        // before the checks.
        QApplication::processEvents();
        return w;
    }
    QString WsFile(const char* name) const {
        return env.Path(QStringLiteral("Workspace/") + QLatin1String(name));
    }
};

TEST_F(NewsWindowTest, ListsItsGroupAndMarksAnItemReadWhenTheUserOpensIt) {
    Add("Forex", QStringLiteral("A"), 1, Dec(10, 9, 30));
    Add("Forex", QStringLiteral("B"), 2, Dec(11, 14, 0));
    Add("Forex", QStringLiteral("C"), 3, Dec(12, 8, 15));
    Add("Kestrelix", QStringLiteral("K"), 4, Dec(12, 18, 45));
    TfrmNews* w = NewWindow();
    ASSERT_NE(w, nullptr);
    TNewsView* v = w->View();
    EXPECT_EQ(w->WinType, 3);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Новости"));

    // Four groups are listed in ID order, whether empty or not. The item list shows the selected
    // group, Forex, newest first: C, B, A.
    ASSERT_EQ(v->GroupModel()->rowCount(), 4);
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (3/3)"));
    EXPECT_EQ(GroupRow(v, 1), QStringLiteral("Kestrelix (1/1)"));
    EXPECT_EQ(GroupRow(v, 3), QStringLiteral("Galvorin (0/0)"));
    ASSERT_EQ(v->ItemModel()->rowCount(), 3);
    EXPECT_EQ(TitleAt(v, 0), QStringLiteral("C"));
    EXPECT_EQ(TitleAt(v, 2), QStringLiteral("A"));
    EXPECT_EQ(v->ItemModel()->index(0, 0).data().toString(), QStringLiteral("12.12.26 08:15"));
    EXPECT_EQ(v->ItemModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Дата"));
    EXPECT_EQ(v->ItemModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Тема"));
    // Shown by the program, the newest stays unread.
    ASSERT_NE(v->ShownItem(), nullptr);
    // The window shows the newest item on its own; this does not mark it read, so row 0 stays
    // bold.
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("C"));
    EXPECT_TRUE(BoldAt(v, 0));
    EXPECT_EQ(captions.last(), QStringLiteral("Новости (4)"));

    // The user clicks B.
    QTreeView* box = v->NewsBox();
    const QRect r = box->visualRect(box->model()->index(1, 1));
    ASSERT_TRUE(r.isValid());
    // A mouse click on B's title marks B read. The group count, UnreadTotal, the caption and the
    // workspace's modified flag all follow.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("B"));
    EXPECT_FALSE(v->ShownItem()->Unread);
    EXPECT_FALSE(BoldAt(v, 1));
    EXPECT_TRUE(BoldAt(v, 0));
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (2/3)"));
    EXPECT_EQ(store->UnreadTotal(), 3);
    EXPECT_EQ(captions.last(), QStringLiteral("Новости (3)"));
    EXPECT_EQ(v->NewsText()->toPlainText(), QStringLiteral("text of B"));
    EXPECT_TRUE(m->ActiveWs()->Modified());
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();
}

TEST_F(NewsWindowTest, WithoutMarkAsReadAutoOpeningLeavesTheItemUnread) {
    Add("Forex", QStringLiteral("A"), 1, Dec(10, 9, 30));
    Add("Forex", QStringLiteral("B"), 2, Dec(11, 14, 0));
    DefaultNewsConfig().MarkAsReadAuto = false;
    TNewsView* v = NewWindow()->View();
    // With MarkAsReadAuto off, even a user's selection leaves A unread, so the group keeps 2/2.
    UserSelect(v->NewsBox(), 1);
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("A"));
    EXPECT_TRUE(v->ShownItem()->Unread);
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (2/2)"));
}

// Saved with group 3 and its second item, the window comes back showing
// them; when that item has gone meanwhile, it shows the first row.
TEST_F(NewsWindowTest, ComesBackWithTheWorkspace) {
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "item gone" : "item kept");
        FreshStore();
        // Each pass gets its own range of source ids.
        const qint32 base = gone ? 20 : 10;
        Add("Marrowind", QStringLiteral("M1"), base + 1, Dec(10, 9, 30));
        TNews* m2 = Add("Marrowind", QStringLiteral("M2"), base + 2, Dec(11, 14, 0));
        TNews* m3 = Add("Marrowind", QStringLiteral("M3"), base + 3, Dec(12, 8, 15));
        TfrmNews* w = NewWindow();
        ASSERT_NE(w, nullptr);
        TNewsView* v = w->View();
        // Group row 2 is Marrowind, whose ID is 3. Item row 1 is M2, since rows run newest first:
        // M3, M2, M1.
        UserSelect(v->NGBox(), 2);
        EXPECT_EQ(v->Data().LastNG, 3);
        UserSelect(v->NewsBox(), 1);
        EXPECT_EQ(v->Data().LastNews, m2->ID);
        TNewsWindowData d = v->Data();
        d.NewsLast = false;
        d.SplitNews1Ratio = 0.4;
        v->SetData(d);

        saveAnswers << WsFile(gone ? "Gone.kxw" : "Kept.kxw");
        m->Main_SaveWS();
        ASSERT_TRUE(m->Main_CloseWS());
        Flush();
        const qint32 m2Id = m2->ID, m3Id = m3->ID;
        // The ids are copied before noDelete(m2), and m2 is not used after that call.
        if (gone) store->noDelete(m2);

        openAnswers << WsFile(gone ? "Gone.kxw" : "Kept.kxw");
        m->Main_OpenWS();
        ASSERT_EQ(m->ActiveWs()->Windows.size(), 1);
        auto* back = dynamic_cast<TfrmNews*>(m->ActiveWs()->Windows[0]);
        ASSERT_NE(back, nullptr);
        TNewsView* bv = back->View();
        EXPECT_EQ(bv->Data().LastNG, 3);
        // Kept: M2 was read when selected, so the group shows 2/3. Gone: only M1 and M3 remain,
        // both unread, giving 2/2.
        EXPECT_EQ(GroupRow(bv, bv->NGBox()->currentIndex().row()),
                  gone ? QStringLiteral("Marrowind (2/2)") : QStringLiteral("Marrowind (2/3)"));
        // With M2 gone, the window falls back to row 0, which is now M3.
        EXPECT_EQ(bv->Data().LastNews, gone ? m3Id : m2Id);
        EXPECT_EQ(bv->SelectedRow(), gone ? 0 : 1);
        EXPECT_FALSE(bv->Data().NewsLast);
        EXPECT_DOUBLE_EQ(bv->Data().SplitNews1Ratio, 0.4);
        // Loading a window does not mark the workspace modified; the next user selection does.
        EXPECT_FALSE(m->ActiveWs()->Modified());
        // Read back, the window's changes count again.
        UserSelect(bv->NewsBox(), gone ? 1 : 0);
        EXPECT_TRUE(m->ActiveWs()->Modified());
        env.prompter.answers << mrNo;
        ASSERT_TRUE(m->Main_CloseWS());
        Flush();
    }
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();
}

TEST_F(NewsWindowTest, TableTitlesAreShownInCourierNewWithoutWrapping) {
    Add("Forex", QStringLiteral("Обзор рынка"), 1, Dec(10, 9, 30));
    Add("Forex", QStringLiteral("Календарь на неделю 14.12 - 18.12"), 2, Dec(11, 14, 0));
    Add("Forex", QStringLiteral("Курсы валют при закрытии торгового дня 11.12"), 3, Dec(11, 23, 0));
    TNewsView* v = NewWindow()->View();
    TNewsWindowData d = v->Data();
    d.font.name = QStringLiteral("Arial");
    v->SetData(d);
    const struct {
        int row;
        const char* family;
        bool wrap;
    } cases[] = {{0, "Courier New", false}, {1, "Courier New", false}, {2, "Arial", true}};
    // Rows run newest first. Rows 0 and 1 switch to Courier New with no wrapping and a horizontal
    // bar as needed, while row 2 keeps the window's Arial font and wraps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        UserSelect(v->NewsBox(), c.row);
        EXPECT_EQ(v->NewsText()->font().family(), QString::fromLatin1(c.family));
        EXPECT_EQ(v->NewsText()->lineWrapMode(),
                  c.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        EXPECT_EQ(v->NewsText()->horizontalScrollBarPolicy(),
                  c.wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
}

TEST_F(NewsWindowTest, AnArrivalListsTheGroupAgainAndShowsTheNewest) {
    Add("Forex", QStringLiteral("A"), 1, Dec(10, 9, 30));
    Add("Forex", QStringLiteral("B"), 2, Dec(11, 14, 0));
    Add("Kestrelix", QStringLiteral("K"), 3, Dec(11, 15, 0));
    TNewsView* v = NewWindow()->View();
    TNewsView* other = NewWindow()->View();
    // The second window switches to Kestrelix, so only the first window has Forex's items listed.
    UserSelect(other->NGBox(), 1); // Kestrelix
    UserSelect(v->NewsBox(), 1);   // A, read now
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("A"));

    // With NewsLast on by default, an arrival lists the group again and selects row 0, the new
    // item N. N is shown but stays unread.
    Add("Forex", QStringLiteral("N"), 4, Dec(12, 8, 15));
    ASSERT_EQ(v->ItemModel()->rowCount(), 3);
    EXPECT_EQ(v->SelectedRow(), 0);
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("N"));
    EXPECT_TRUE(v->ShownItem()->Unread) << "shown by the program, not read";
    // A was read, and B and the new N are unread, so the group shows 2/3 in both windows.
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (2/3)"));
    // The other window keeps its group; its Forex row follows the counters.
    EXPECT_EQ(other->ItemModel()->rowCount(), 1);
    EXPECT_EQ(GroupRow(other, 0), QStringLiteral("Forex (2/3)"));

    // Without NewsLast the item being read stays in view.
    TNewsWindowData d = v->Data();
    d.NewsLast = false;
    v->SetData(d);
    UserSelect(v->NewsBox(), 2);
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("A"));
    Add("Forex", QStringLiteral("N2"), 5, Dec(13, 8, 0));
    ASSERT_EQ(v->ItemModel()->rowCount(), 4);
    EXPECT_EQ(v->ShownItem()->Title, QStringLiteral("A"));
    // With NewsLast off, the new N2 enters at the top, so A, the item being read, moves from row 2
    // to row 3 and stays shown.
    EXPECT_EQ(v->SelectedRow(), 3);
}

// Rows C, B, A; opening a row whose text file has gone removes the item and
// shows the row that takes its place (or the last row).
TEST_F(NewsWindowTest, AnItemWhoseTextFileVanishedIsRemovedWhenOpened) {
    // In the third case, opening row 1 removes B, and A, which takes row 1, has lost its file too
    // and is removed as well, leaving C shown.
    const struct {
        QList<int> vanished; // rows whose text files are deleted
        int open;
        QStringList left;
        const char* shown;
    } cases[] = {
        {{1}, 1, {"C", "A"}, "A"},
        {{2}, 2, {"C", "B"}, "B"},
        {{1, 2}, 1, {"C"}, "C"},
    };
    qint32 source = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        FreshStore();
        Add("Galvorin", QStringLiteral("A"), ++source, Dec(10, 9, 30));
        Add("Galvorin", QStringLiteral("B"), ++source, Dec(11, 14, 0));
        Add("Galvorin", QStringLiteral("C"), ++source, Dec(12, 8, 15));
        TfrmNews* w = NewWindow();
        TNewsView* v = w->View();
        // Group row 3 is Galvorin.
        UserSelect(v->NGBox(), 3);
        QStringList gone;
        // File names are collected before the opening, while the rows still hold their items.
        for (int row : c.vanished) {
            gone << v->ItemModel()->ItemAt(row)->TextFileName();
            ASSERT_TRUE(QFile::remove(gone.last()));
        }
        UserSelect(v->NewsBox(), c.open);
        QStringList titles;
        for (const TNews* item : store->FindNG(QStringLiteral("Galvorin"))->NewsItems())
            titles << item->Title;
        EXPECT_EQ(titles, c.left);
        ASSERT_EQ(v->ItemModel()->rowCount(), c.left.size());
        ASSERT_NE(v->ShownItem(), nullptr);
        EXPECT_EQ(v->ShownItem()->Title, QString::fromLatin1(c.shown));
        EXPECT_EQ(v->NewsText()->toPlainText(), QStringLiteral("text of ") + c.shown);
        EXPECT_EQ(GroupRow(v, 3),
                  QStringLiteral("Galvorin (%1/%2)").arg(c.left.size()).arg(c.left.size()));
        w->close();
        Flush();
    }
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();
}

// Two passes: a store whose groups were freed, and then no store at all. Both must leave the
// window empty without error lines.
TEST_F(NewsWindowTest, AnEmptyGroupListLeavesTheWindowEmpty) {
    for (const bool noStore : {false, true}) {
        SCOPED_TRACE(noStore ? "no store" : "no groups");
        if (noStore)
            store.reset();
        else
            store->SaveAllNGAndFree();
        TfrmNews* w = NewWindow();
        ASSERT_NE(w, nullptr);
        TNewsView* v = w->View();
        EXPECT_EQ(v->GroupModel()->rowCount(), 0);
        EXPECT_EQ(v->ItemModel()->rowCount(), 0);
        EXPECT_TRUE(v->NewsText()->toPlainText().isEmpty());
        EXPECT_EQ(v->NewsSelectedGroup(), nullptr);
        // With nothing selected, the single-item marks (1 and 3) are disabled, and the commands
        // clicked next must do nothing harmful.
        v->PreparePopup();
        EXPECT_FALSE(v->MenuItem(1)->isEnabled());
        EXPECT_FALSE(v->MenuItem(3)->isEnabled());
        for (int tag : {1, 2, 3, 4, 7, 11})
            v->MenuClick(tag);
        // Saved and read back, it stays empty.
        saveAnswers << WsFile(noStore ? "Empty2.kxw" : "Empty1.kxw");
        m->Main_SaveWS();
        ASSERT_TRUE(m->Main_CloseWS());
        Flush();
        openAnswers << WsFile(noStore ? "Empty2.kxw" : "Empty1.kxw");
        m->Main_OpenWS();
        ASSERT_EQ(m->ActiveWs()->Windows.size(), 1);
        auto* back = dynamic_cast<TfrmNews*>(m->ActiveWs()->Windows[0]);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->View()->GroupModel()->rowCount(), 0);
        ASSERT_TRUE(m->Main_CloseWS());
        Flush();
    }
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();
}

TEST_F(NewsWindowTest, SplittersFollowRatiosOrKeepTheirPixels) {
    Add("Forex", QStringLiteral("A"), 1, Dec(10, 9, 30));
    TfrmNews* w = NewWindow();
    TNewsView* v = w->View();
    // The defaults keep pixel positions.
    EXPECT_EQ(v->Splitter1Position(), 90);
    EXPECT_EQ(v->Splitter2Position(), 98);

    TNewsWindowData d = v->Data();
    d.FixedSplitersPosition = false;
    d.SplitNews1Ratio = 0.25;
    d.SplitNews2Ratio = 0.4;
    v->SetData(d);
    w->resize(w->width() - 40, w->height() - 30);
    QApplication::processEvents();
    // With ratios, positions are rounded from the view's size. For a height of 400, a ratio of
    // 0.25 gives 100.
    EXPECT_EQ(v->Splitter1Position(), int(std::nearbyint(v->height() * 0.25)));
    EXPECT_EQ(v->Splitter2Position(), int(std::nearbyint(v->width() * 0.4)));

    // "Зафиксировать" keeps the pixels it finds.
    const int p1 = v->Splitter1Position(), p2 = v->Splitter2Position();
    // Command 10 fixes the splitters at the pixels it finds. Later resizes then leave those pixels
    // unchanged.
    v->MenuClick(10);
    EXPECT_TRUE(v->Data().FixedSplitersPosition);
    EXPECT_EQ(v->Data().FixedSpliter1Position, p1);
    EXPECT_EQ(v->Data().FixedSpliter2Position, p2);
    w->resize(w->width() + 60, w->height() + 50);
    QApplication::processEvents();
    EXPECT_EQ(v->Splitter1Position(), p1);
    EXPECT_EQ(v->Splitter2Position(), p2);
    // Turned off again, the ratios come from those pixels.
    v->MenuClick(10);
    // Turning fixing off derives the ratios from the kept pixels: p1 over the height and p2 over
    // the width.
    EXPECT_FALSE(v->Data().FixedSplitersPosition);
    EXPECT_DOUBLE_EQ(v->Data().SplitNews1Ratio, double(p1) / v->height());
    EXPECT_DOUBLE_EQ(v->Data().SplitNews2Ratio, double(p2) / v->width());

    // A user's move of SplitNews2 is a new ratio and a change.
    m->ActiveWs()->SetModified(false);
    QSplitter* s = v->SplitNews2();
    // A splitter move of 150 pixels stores 150 divided by the view's width as the new ratio, and
    // marks the workspace modified.
    Q_EMIT s->splitterMoved(150, 1);
    EXPECT_DOUBLE_EQ(v->Data().SplitNews2Ratio, 150.0 / v->width());
    EXPECT_TRUE(m->ActiveWs()->Modified());
}

TEST_F(NewsWindowTest, PopupMenuCommands) {
    Add("Forex", QStringLiteral("A"), 1, Dec(10, 9, 30));
    Add("Forex", QStringLiteral("B"), 2, Dec(11, 14, 0));
    TfrmNews* w = NewWindow();
    TNewsView* v = w->View();
    const struct {
        int tag;
        const char* text;
    } texts[] = {{1, "Отметить все как прочитанные"},
                 {2, "Отметить все как не прочитанные"},
                 {3, "Отметить как прочитанную"},
                 {4, "Отметить как не прочитанную"},
                 {5, "Свойства..."},
                 {6, "&Шрифт..."},
                 {7, "Автоматически отмечать как прочитанную"},
                 {8, "Сохранить настройки по умолчанию"},
                 {9, "Загрузить настройки по умолчанию"},
                 {10, "Зафиксировать"},
                 {11, "Показывать последнюю новость"}};
    // Each menu item is looked up by its tag, from 1 to 11.
    for (const auto& t : texts)
        EXPECT_EQ(v->MenuItem(t.tag)->text(), QString::fromUtf8(t.text)) << t.tag;

    // Only the mark that changes the selected item is offered.
    v->PreparePopup();
    // The selected newest item is unread, so only mark-as-read (3) is enabled. Toggles 7, 10 and
    // 11 start checked.
    EXPECT_TRUE(v->MenuItem(3)->isEnabled());
    EXPECT_FALSE(v->MenuItem(4)->isEnabled());
    EXPECT_TRUE(v->MenuItem(7)->isChecked());
    EXPECT_TRUE(v->MenuItem(10)->isChecked());
    EXPECT_TRUE(v->MenuItem(11)->isChecked());
    // Marking the selected item read takes Forex from 2/2 to 1/2 and swaps which single mark is
    // enabled.
    v->MenuClick(3);
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (1/2)"));
    v->PreparePopup();
    EXPECT_FALSE(v->MenuItem(3)->isEnabled());
    EXPECT_TRUE(v->MenuItem(4)->isEnabled());
    // Command 1 marks the whole group read (0/2), and command 2 marks it unread again (2/2).
    v->MenuClick(1);
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (0/2)"));
    EXPECT_FALSE(BoldAt(v, 1));
    v->MenuClick(2);
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (2/2)"));
    EXPECT_TRUE(BoldAt(v, 0));

    // Toggles are changes of the workspace.
    m->ActiveWs()->SetModified(false);
    // Toggles change the window's data and mark the workspace modified.
    v->MenuClick(7);
    EXPECT_FALSE(v->Data().MarkAsReadAuto);
    EXPECT_TRUE(m->ActiveWs()->Modified());
    v->MenuClick(11);
    EXPECT_FALSE(v->Data().NewsLast);

    // No internet source: the reason, once.
    env.prompter.asked.clear();
    // With no properties opener set, command 5 shows one warning.
    v->MenuClick(5);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral(
                  "Для получения новостей необходимо установить сервис Galvorin Internet Server."));
    EXPECT_EQ(env.prompter.asked[0].kind, TMsgDlgType::Warning);
    // An opener that finds no client gives the same reason; one that opens
    // the window says nothing.
    int opened = 0;
    // An opener returning false gives the same warning, and one returning true gives none. Both
    // calls count in opened.
    for (const bool found : {false, true}) {
        env.prompter.asked.clear();
        NewsPropertiesOpener() = [&opened, found] {
            ++opened;
            return found;
        };
        v->MenuClick(5);
        EXPECT_EQ(env.prompter.asked.size(), found ? 0 : 1);
    }
    EXPECT_EQ(opened, 2);
    // The global opener is cleared so it does not reach other tests.
    NewsPropertiesOpener() = nullptr;

    // The window's settings become the defaults, in the settings file too,
    // and a window with other settings takes them back.
    v->MenuClick(8);
    // Command 8 copies the window's settings into the global defaults and the settings file;
    // NewsLast was turned off above, so false is written.
    EXPECT_FALSE(DefaultNewsConfig().MarkAsReadAuto);
    EXPECT_FALSE(
        env.ctx.Ini->ReadBool(QStringLiteral("TfrmNews"), QStringLiteral("NewsLast"), true));
    TNewsWindowData d = v->Data();
    d.MarkAsReadAuto = true;
    d.font.name = QStringLiteral("Arial");
    v->SetData(d);
    // Command 9 loads the defaults back: MarkAsReadAuto false and the Courier New font, while
    // LastNG stays the window's own group.
    v->MenuClick(9);
    EXPECT_FALSE(v->Data().MarkAsReadAuto);
    EXPECT_EQ(v->Data().font.name, QStringLiteral("Courier New"));
    EXPECT_EQ(v->NewsText()->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(v->Data().LastNG, 1) << "the window's own";
}

TEST_F(NewsWindowTest, ANewGroupJoinsEveryWindowInIdOrder) {
    TNewsView* v = NewWindow()->View();
    ASSERT_EQ(v->GroupModel()->rowCount(), 4);
    // The new group is appended after the four default groups in ID order, and the window's
    // selection stays on group ID 1.
    Add("Analytics", QStringLiteral("X"), 1, Dec(12, 9, 0));
    ASSERT_EQ(v->GroupModel()->rowCount(), 5);
    EXPECT_EQ(GroupRow(v, 4), QStringLiteral("Analytics (1/1)"));
    EXPECT_EQ(GroupRow(v, 0), QStringLiteral("Forex (0/0)"));
    EXPECT_EQ(v->NewsSelectedGroup()->ID, 1) << "the selection stays";
}

} // namespace
} // namespace kx
