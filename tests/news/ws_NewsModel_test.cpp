// The news lists' table models without widgets: the group rows with their
// counters, the item rows, the headers in both languages, and what each
// change announces to the views.
#include "kx_TestSupport.h"

#include "mn_DateCodec.h"
#include "mn_Translator.h"
#include "ws_News.h"
#include "ws_NewsModel.h"

#include <QDir>
#include <QSignalSpy>

using namespace kx;
using namespace kx::test;

namespace {

// Tests TNewsGroupModel and TNewsItemModel against a real TNewsStore: their rows, cell texts,
// roles, headers and the signals each change emits. The fixture points the context at a log panel,
// creates the news folder and runs InitNews, so the store already holds the four built-in groups
// with IDs 1 to 4 when a test starts. Insert adds an item with no text lines and keep-days 7, and
// the store files it into the named group. The row helpers turn a model's columns into strings, so
// one expectation can compare a whole list.
double At(int y, int mo, int d, int h, int mi) {
    return EncodeDateTime(QDate(y, mo, d), QTime(h, mi));
}

// The first and last cell of each dataChanged, as rows and columns.
QList<QList<int>> Spans(const QSignalSpy& spy) {
    QList<QList<int>> out;
    for (const QList<QVariant>& args : spy) {
        // Arguments 0 and 1 of dataChanged are the top-left and bottom-right indexes, so each
        // emission becomes {firstRow, firstColumn, lastRow, lastColumn}.
        const QModelIndex a = args[0].value<QModelIndex>();
        const QModelIndex b = args[1].value<QModelIndex>();
        out << QList<int>{a.row(), a.column(), b.row(), b.column()};
    }
    return out;
}

class NewsModelTest : public ::testing::Test {
protected:
    NewsModelTest() {
        // Log output goes to the fixture's own panel, so no test writes a log file.
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        // The folder must exist before InitNews, which reads and writes the index and text files
        // there.
        QDir().mkpath(env.Path(QStringLiteral("Database/News")));
        store.InitNews();
    }
    // SetProgramLanguage is called as a free function, so language 1 from the header test would
    // otherwise carry into later tests.
    ~NewsModelTest() override { SetProgramLanguage(0); }

    // Reads only column 0 through data() with the default role, which is exactly what a view's
    // list shows.
    QStringList GroupRows(const TNewsGroupModel& m) const {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, 0).data().toString();
        return out;
    }
    // Joins the time column and the title column with " | ", so a row reads like "13.12.26 15:30 |
    // Title".
    QStringList ItemRows(const TNewsItemModel& m) const {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, 0).data().toString() + QStringLiteral(" | ") +
                       m.index(r, 1).data().toString();
        return out;
    }
    // The two empty braces are the text lines, and 7 is the keep-days. The returned pointer
    // belongs to the store.
    TNews* Insert(const char* group, const char* title, int sourceId, double time) {
        return store.InsertNews(QString::fromUtf8(group), QString::fromUtf8(title), sourceId, {}, 7,
                                time);
    }

    TLogPanel panel; // outlives the context
    KxTestEnv env;   // now: 2026-12-13 15:30, local = UTC
    TNewsStore store;
};

TEST_F(NewsModelTest, GroupRowsCountTheirItemsAsTheyAreNow) {
    TNewsGroupModel m;
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 1);
    // On an empty model, index(0, 0) is invalid, so data() gives an invalid QVariant and GroupAt
    // gives nullptr.
    EXPECT_FALSE(m.index(0, 0).data().isValid());
    EXPECT_EQ(m.GroupAt(0), nullptr);

    TNews* a = Insert("Forex", "A", 1, At(2026, 12, 13, 9, 0));
    Insert("Forex", "B", 2, At(2026, 12, 13, 10, 0));
    Insert("Galvorin", "C", 3, At(2026, 12, 13, 11, 0));
    m.SetGroups(store.Groups());
    // Each row reads "Name (unread/total)" in the store's ID order, and the three groups left
    // empty still get rows with 0/0.
    EXPECT_EQ(GroupRows(m),
              (QStringList{"Forex (2/2)", "Kestrelix (0/0)", "Marrowind (0/0)", "Galvorin (1/1)"}));
    // Row 3 is the fourth group, ID 4. RowOf looks a group up the other way and gives -1 for
    // nullptr.
    EXPECT_EQ(m.GroupAt(3), store.GroupByID(4));
    EXPECT_EQ(m.RowOf(store.GroupByID(2)), 1);
    EXPECT_EQ(m.RowOf(nullptr), -1);
    // The text only: fonts and pictures are the view's.
    EXPECT_FALSE(m.index(0, 0).data(Qt::FontRole).isValid());
    EXPECT_FALSE(m.index(0, 0).data(Qt::DecorationRole).isValid());
    // A table: no children, no second column.
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);
    EXPECT_EQ(m.columnCount(m.index(0, 0)), 0);
    EXPECT_FALSE(m.index(0, 1).data().isValid());

    // The counters are read each time.
    store.noMarkAsRead(a);
    // No signal and no new SetGroups call happened, yet the row now reads 1/2. The text is built
    // from the group's counters on every data() call.
    EXPECT_EQ(m.index(0, 0).data().toString(), QStringLiteral("Forex (1/2)"));
}

TEST_F(NewsModelTest, ANewGroupTakesItsPlaceByID) {
    TNewsGroupModel m;
    TNewsGroup* third = store.GroupByID(3);
    QList<TNewsGroup*> groups = store.Groups();
    // Leaves the model with IDs 1, 2 and 4, so AddGroup has to put ID 3 between rows 1 and 2
    // rather than at the end.
    groups.removeOne(third);
    m.SetGroups(groups);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);

    m.AddGroup(third);
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the first and the last new row as arguments 1 and 2. Both are 2: one
    // row, in ID order.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(m.Groups(), store.Groups());

    // A group the feed brings gets the next ID: the last row.
    Insert("Новая группа", "X", 9, At(2026, 12, 13, 12, 0));
    // Inserting under an unknown name made the store create this group. It gets ID 5 and so lands
    // on row 4, after ID 4.
    TNewsGroup* added = store.FindNG(QStringLiteral("Новая группа"));
    ASSERT_NE(added, nullptr);
    m.AddGroup(added);
    EXPECT_EQ(m.RowOf(added), 4);
    EXPECT_EQ(m.index(4, 0).data().toString(), QStringLiteral("Новая группа (1/1)"));

    // Again, or nothing: no row.
    m.AddGroup(added);
    // A group already listed and a null pointer are both ignored.
    m.AddGroup(nullptr);
    EXPECT_EQ(m.rowCount(), 5);
    // Two insertions in all: ID 3 and the new group. The two ignored calls added nothing.
    EXPECT_EQ(inserted.count(), 2);
}

TEST_F(NewsModelTest, ItemRowsShowTimeAndTitleNewestFirst) {
    Insert("Forex", "Older", 1, At(2026, 12, 12, 6, 5));
    Insert("Forex", "Евро растёт", 2, At(2026, 12, 13, 15, 30));
    TNewsItemModel m;
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 2);
    m.SetItems(store.GroupByID(1)->NewsItems());
    // The items were inserted oldest first, but the rows come newest first. The time column has
    // the form dd.MM.yy hh:mm.
    EXPECT_EQ(ItemRows(m), (QStringList{"13.12.26 15:30 | Евро растёт", "12.12.26 06:05 | Older"}));
    EXPECT_EQ(m.ItemAt(1)->Title, QStringLiteral("Older"));
    // One past the last row gives nullptr, and data() on such an index is invalid.
    EXPECT_EQ(m.ItemAt(2), nullptr);
    EXPECT_EQ(m.RowOf(m.ItemAt(1)), 1);
    EXPECT_EQ(m.Items(), store.GroupByID(1)->NewsItems());
    // Unread shows in the view's font, not in the model.
    ASSERT_TRUE(m.ItemAt(0)->Unread);
    EXPECT_FALSE(m.index(0, 1).data(Qt::FontRole).isValid());
    EXPECT_FALSE(m.index(2, 0).data().isValid());
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);
}

TEST_F(NewsModelTest, HeadersInBothLanguages) {
    env.ctx.Tr().AddPair(QStringLiteral("Группа"), QStringLiteral("Group"));
    env.ctx.Tr().AddPair(QStringLiteral("Дата"), QStringLiteral("Date"));
    env.ctx.Tr().AddPair(QStringLiteral("Тема"), QStringLiteral("Subject"));
    TNewsGroupModel groups;
    TNewsItemModel items;
    QSignalSpy groupHeaders(&groups, &QAbstractItemModel::headerDataChanged);
    QSignalSpy itemHeaders(&items, &QAbstractItemModel::headerDataChanged);
    const struct {
        int language;
        QStringList texts; // group, date, subject
    } cases[] = {{0, {"Группа", "Дата", "Тема"}}, {1, {"Group", "Date", "Subject"}}};
    // Language 0 shows the Russian source texts. Language 1 shows the pairs added to the
    // translator above.
    for (const auto& c : cases) {
        SetProgramLanguage(c.language);
        groups.Retranslate();
        items.Retranslate();
        const auto header = [](const QAbstractItemModel& m, int section) {
            return m.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        };
        EXPECT_EQ((QStringList{header(groups, 0), header(items, 0), header(items, 1)}), c.texts);
        EXPECT_FALSE(groups.headerData(1, Qt::Horizontal, Qt::DisplayRole).isValid());
        EXPECT_FALSE(items.headerData(2, Qt::Horizontal, Qt::DisplayRole).isValid());
        EXPECT_FALSE(items.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
        EXPECT_FALSE(groups.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
    // Each Retranslate emits headerDataChanged once, and the loop runs it for two languages.
    ASSERT_EQ(groupHeaders.count(), 2);
    // Argument 2 is the last section: 0 for the one-column group model and 1 for the two-column
    // item model.
    EXPECT_EQ(groupHeaders[0][2].toInt(), 0);
    ASSERT_EQ(itemHeaders.count(), 2);
    EXPECT_EQ(itemHeaders[0][2].toInt(), 1);
}

TEST_F(NewsModelTest, ChangesAnnounceTheirRows) {
    for (int i = 0; i < 3; ++i)
        Insert("Forex", "N", 10 + i, At(2026, 12, 13, 9 + i, 0));
    TNewsGroupModel groups;
    groups.SetGroups(store.Groups());
    TNewsItemModel items;
    QSignalSpy reset(&items, &QAbstractItemModel::modelReset);
    items.SetItems(store.GroupByID(1)->NewsItems());
    EXPECT_EQ(reset.count(), 1);

    QSignalSpy groupChanged(&groups, &QAbstractItemModel::dataChanged);
    QSignalSpy itemChanged(&items, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&items, &QAbstractItemModel::rowsRemoved);
    // Row 3 is ID 4, the last of four groups. Row 4 and row -1 do not exist and emit nothing.
    groups.RowChanged(3);
    groups.RowChanged(4); // no such row
    groups.RowChanged(-1);
    items.RowChanged(2);
    items.RowChanged(3);
    EXPECT_EQ(Spans(groupChanged), (QList<QList<int>>{{3, 0, 3, 0}}));
    // An item row change spans both columns, 0 to 1. Row 3 lies past the three items and is
    // ignored.
    EXPECT_EQ(Spans(itemChanged), (QList<QList<int>>{{2, 0, 2, 1}}));

    // A removed row leaves the list; the store keeps the item.
    TNews* middle = items.ItemAt(1);
    // RemoveRow emits rowsRemoved only for a row that exists. Rows 5 and -1 below are no-ops.
    items.RemoveRow(1);
    items.RemoveRow(5);
    items.RemoveRow(-1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(items.rowCount(), 2);
    EXPECT_EQ(items.RowOf(middle), -1);
    // The item is still in the store's group at index 1. Only the model's list lost it.
    EXPECT_EQ(store.GroupByID(1)->IndexOf(middle), 1);

    // SetItems always resets the model, even with an empty list, so the reset count goes to 2.
    items.SetItems({});
    EXPECT_EQ(items.rowCount(), 0);
    EXPECT_EQ(reset.count(), 2);
}

} // namespace
