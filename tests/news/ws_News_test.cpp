// The news storage: index and text files, loading with expiry, arrivals,
// read state, new groups and the views' operations.
#include "kx_TestSupport.h"

#include "kx_Cp1251.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "ws_News.h"

#include <QDir>
#include <QFile>

using namespace kx;
using namespace kx::test;

namespace {

// Tests TNewsStore against real files: one index file NewsListN.txt per group, one text file per
// item, and the group list in the settings. Each index line reads
// ID^SourceID^KeepDays^time^unread^title, newest first. The time is a day number with eight
// decimals, so 12:00 is .5 and 15:30 is .64583333. InitNews loads the groups and items and drops
// those past NewsLive days. InsertNews adds a new arrival or updates an earlier one by its
// SourceID. The mark, delete and switch calls update the counters and notify every registered
// INewsView. TFakeView logs each notification as a string, so a test can check both what was sent
// and in what order.
double At(int y, int mo, int d, int h, int mi) {
    return EncodeDateTime(QDate(y, mo, d), QTime(h, mi));
}

// A view that notes what it is told.
struct TFakeView : INewsView {
    // The store asks each view for this group through NewsSelectedGroup. The tests below show that
    // nullptr means the view hears nothing.
    TNewsGroup* selected = nullptr;
    QStringList calls;
    TNewsGroup* NewsSelectedGroup() const override { return selected; }
    // Records the group's name, so a test can tell which group's counters were refreshed.
    void RefreshNGCounters(TNewsGroup* g) override {
        calls << QStringLiteral("counters ") + g->Name;
    }
    void NewsRepaint(TNewsGroup* g, bool arrival) override {
        calls << QStringLiteral("repaint ") + g->Name +
                     (arrival ? QStringLiteral(" arrival") : QString());
    }
    void NewsReassign(TNews* item) override { calls << QStringLiteral("reassign ") + item->Title; }
    // Logs the item's row at the moment of the call: -2 without a group, and -1 when the group no
    // longer lists it.
    void NewsDeleteItem(TNews* item) override {
        calls << QStringLiteral("delete ") + item->Title + QStringLiteral(" row ") +
                     QString::number(item->Group ? item->Group->IndexOf(item) : -2);
    }
    void NewsGroupAdded(TNewsGroup* g) override { calls << QStringLiteral("added ") + g->Name; }
    // Clears selected as a real view would, since the groups it points to are about to be freed.
    void NewsCleared() override {
        selected = nullptr;
        calls << QStringLiteral("cleared");
    }
};

class NewsTest : public ::testing::Test {
protected:
    // InitNews is not called here, so a test can write index and settings files first and then
    // load them.
    NewsTest() {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        QDir().mkpath(env.Path(QStringLiteral("Database/News")));
    }
    QString NewsFile(const QString& name) const {
        return env.Path(QStringLiteral("Database/News/") + name);
    }
    TLogPanel panel; // outlives the context
    KxTestEnv env;   // now: 2026-12-13 15:30, local = UTC
};

// ---- The index file ----

TEST_F(NewsTest, IndexFileIsWrittenByteForByte) {
    TNewsStore store;
    store.InitNews();
    // Arrival order differs from time order; the index is newest first.
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("Rates ^ outlook"), 501,
                     {QStringLiteral("a")}, 3, At(2026, 12, 12, 6, 0));
    // "forex" lands in the Forex group, so group names match without regard to case.
    store.InsertNews(QStringLiteral("forex"), QStringLiteral("Line one\r\nline two"), 502,
                     {QStringLiteral("b")}, 1000, At(2026, 12, 13, 12, 0));
    TNews* read = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("Евро растёт"), 503, {},
                                   7, At(2026, 12, 13, 15, 30));
    ASSERT_NE(read, nullptr);
    // Only the newest item is marked read, so its line carries 0 in the unread field.
    store.noMarkAsRead(read);
    ASSERT_TRUE(store.SaveNews(store.GroupByID(1)));

    // IDs follow arrival order (1, 2, 3), but the lines follow time order. The CRLF in the title
    // became two spaces. The caret inside the last title is written as-is.
    const QByteArray expected = QStringLiteral("3^503^7^46369.64583333^0^Евро растёт\r\n"
                                               "2^502^1000^46369.50000000^1^Line one  line two\r\n"
                                               "1^501^3^46368.25000000^1^Rates ^ outlook\r\n")
                                    .toUtf8();
    EXPECT_EQ(ReadAll(NewsFile(QStringLiteral("NewsList1.txt"))), expected);
    // Item texts: one file per item, CRLF lines.
    EXPECT_EQ(ReadAll(NewsFile(QStringLiteral("00000002.txt"))), QByteArray("b\r\n"));
    // Item 3 arrived with no text lines, yet it still gets a file, which is empty. Item 2's single
    // line "b" is written with CRLF.
    EXPECT_TRUE(QFile::exists(NewsFile(QStringLiteral("00000003.txt"))));
    EXPECT_EQ(ReadAll(NewsFile(QStringLiteral("00000003.txt"))), QByteArray());
    EXPECT_TRUE(ErrorLines(panel).isEmpty()) << ErrorLines(panel).join(u'\n').toStdString();
}

TEST_F(NewsTest, IndexFileLoadsWithTitlesWhole) {
    // Holds a title with carets, a blank line, a line of spaces, an LF-only line, and a line with
    // a non-numeric ID and no title.
    WriteAll(NewsFile(QStringLiteral("NewsList2.txt")), "12^900^3^46369.50000000^1^A ^ B ^ C\r\n"
                                                        "\r\n"
                                                        "   \n"
                                                        "11^899^3^46368.25000000^0^Second\n"
                                                        "x^^^46368.10000000^1\r\n");
    TNewsStore store;
    store.InitNews();
    TNewsGroup* g = store.GroupByID(2);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Name, QStringLiteral("Kestrelix"));
    // The blank line and the whitespace line produce no items. The other three lines all load.
    ASSERT_EQ(g->NewsItems().size(), 3);
    const TNews* first = g->NewsItems()[0];
    EXPECT_EQ(first->ID, 12);
    EXPECT_EQ(first->SourceID, 900);
    EXPECT_EQ(first->KeepDays, 3);
    // 46369.50000000 decodes to 12:00 on the test's day.
    EXPECT_DOUBLE_EQ(first->NewsTime, At(2026, 12, 13, 12, 0));
    EXPECT_TRUE(first->Unread);
    EXPECT_EQ(first->Title, QStringLiteral("A ^ B ^ C"));
    EXPECT_FALSE(g->NewsItems()[1]->Unread);
    // Missing or bad numbers read as 0; a missing title is empty.
    const TNews* third = g->NewsItems()[2];
    EXPECT_EQ(third->ID, 0);
    EXPECT_EQ(third->SourceID, 0);
    EXPECT_EQ(third->Title, QString());
    EXPECT_EQ(g->UnreadCount(), 2);
    EXPECT_EQ(store.UnreadTotal(), 2);
    EXPECT_TRUE(ErrorLines(panel).isEmpty());
}

TEST_F(NewsTest, Windows1251IndexAndTextAreRead) {
    // The title bytes are Windows-1251, not UTF-8, and the loader still decodes them.
    WriteAll(NewsFile(QStringLiteral("NewsList1.txt")),
             QByteArray("5^1^3^46369.50000000^1^") + StringToCp1251(QStringLiteral("Курсы валют")) +
                 "\r\n");
    WriteAll(NewsFile(QStringLiteral("00000005.txt")),
             StringToCp1251(QStringLiteral("Доллар\r\nЕвро\r\n")));
    TNewsStore store;
    store.InitNews();
    ASSERT_EQ(store.GroupByID(1)->NewsItems().size(), 1);
    const TNews* item = store.GroupByID(1)->NewsItems()[0];
    EXPECT_EQ(item->Title, QStringLiteral("Курсы валют"));
    EXPECT_EQ(ReadNewsText(*item), (QStringList{QStringLiteral("Доллар"), QStringLiteral("Евро")}));
}

// An index written in UTF-8 with one stray byte, and one that mixes a
// Windows-1251 line into UTF-8 ones: every other title stays readable.
TEST_F(NewsTest, EachLineIsDecodedOnItsOwn) {
    // The middle line mixes ASCII with Windows-1251 bytes between two UTF-8 lines. Every line is
    // still decoded correctly.
    WriteAll(NewsFile(QStringLiteral("NewsList1.txt")),
             QStringLiteral("3^30^3^46369.50000000^1^Евро растёт\r\n").toUtf8() +
                 "2^20^3^46369.40000000^1^Old " + StringToCp1251(QStringLiteral("Курсы")) +
                 "\r\n" + QStringLiteral("1^10^3^46369.30000000^1^Доллар\r\n").toUtf8());
    TNewsStore store;
    store.InitNews();
    const TNewsGroup* g = store.GroupByID(1);
    ASSERT_EQ(g->NewsItems().size(), 3);
    EXPECT_EQ(g->NewsItems()[0]->Title, QStringLiteral("Евро растёт"));
    EXPECT_EQ(g->NewsItems()[1]->Title, QStringLiteral("Old Курсы"));
    EXPECT_EQ(g->NewsItems()[2]->Title, QStringLiteral("Доллар"));
}

// One bad line costs that line only; the rest loads and one entry says why.
TEST_F(NewsTest, DamagedLineCostsThatItemOnly) {
    WriteAll(NewsFile(QStringLiteral("NewsList1.txt")), "3^30^3^46369.50000000^1^Before\r\n"
                                                        "2^20^3^46369.4x^1^Damaged\r\n"
                                                        "9^90^3^^1^No time\r\n"
                                                        "1^10^3^46368.50000000^0^After\r\n");
    TNewsStore store;
    store.InitNews();
    const TNewsGroup* g = store.GroupByID(1);
    ASSERT_EQ(g->NewsItems().size(), 2);
    EXPECT_EQ(g->NewsItems()[0]->Title, QStringLiteral("Before"));
    EXPECT_EQ(g->NewsItems()[1]->Title, QStringLiteral("After"));
    EXPECT_EQ(g->UnreadCount(), 1);
    const QStringList errors = ErrorLines(panel);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("NewsGroup.LoadNews: NewsList1.txt, line 2")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("2 unreadable lines skipped")));
}

// ---- Expiry ----

TEST_F(NewsTest, ExpiryKeepsExactlyTheLimitAndDropsOneDayMore) {
    // now is 46369.645833.. (2026-12-13 15:30); NewsLive is the default 1000.
    WriteAll(NewsFile(QStringLiteral("NewsList1.txt")), "2^20^3^45369.64583333^1^1000 days\r\n"
                                                        "1^10^3^45368.64583333^1^1001 days\r\n");
    // Item 1 is 1001 days old, one day past the default limit of 1000, so its text file goes with
    // it.
    WriteAll(NewsFile(QStringLiteral("00000001.txt")), "old\r\n");
    WriteAll(NewsFile(QStringLiteral("00000002.txt")), "kept\r\n");
    TNewsStore store;
    store.InitNews();
    const TNewsGroup* g = store.GroupByID(1);
    // 45369.64583333 is exactly 1000 days before 46369.64583333, and the limit keeps it.
    ASSERT_EQ(g->NewsItems().size(), 1);
    EXPECT_EQ(g->NewsItems()[0]->Title, QStringLiteral("1000 days"));
    EXPECT_EQ(store.UnreadTotal(), 1);
    EXPECT_FALSE(QFile::exists(NewsFile(QStringLiteral("00000001.txt"))));
    EXPECT_TRUE(QFile::exists(NewsFile(QStringLiteral("00000002.txt"))));
}

TEST_F(NewsTest, ExpiryFollowsNewsLiveAndReadOnlyDeletesNothing) {
    // NewsLive is read from the Main section. With 3, the item at 46366.64583333 (3 days old)
    // stays and the one at 46365.64583333 (4 days old) expires.
    env.ctx.Ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), 3);
    WriteAll(NewsFile(QStringLiteral("NewsList1.txt")), "2^20^3^46366.64583333^1^3 days\r\n"
                                                        "1^10^3^46365.64583333^1^4 days\r\n");
    WriteAll(NewsFile(QStringLiteral("00000001.txt")), "old\r\n");
    {
        TNewsStore store;
        // Even in ReadOnly mode, the expired item is left out of memory, so the group loads with
        // one item.
        store.ReadOnly = true;
        store.InitNews();
        EXPECT_EQ(store.GroupByID(1)->NewsItems().size(), 1);
    }
    // ReadOnly skips deleting the expired item's text file.
    EXPECT_TRUE(QFile::exists(NewsFile(QStringLiteral("00000001.txt"))));
}

// ---- Arrivals ----

TEST_F(NewsTest, ItemArrivingAgainKeepsItsIdAndBecomesUnread) {
    TNewsStore store;
    store.InitNews();
    TNews* item = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("First"), 77,
                                   {QStringLiteral("old text")}, 3, At(2026, 12, 13, 10, 0));
    ASSERT_NE(item, nullptr);
    const qint32 id = item->ID;
    store.noMarkAsRead(item);
    EXPECT_EQ(store.UnreadTotal(), 0);

    // The same SourceID, 77, under "FOREX" finds the earlier item. Its title, keep-days and text
    // are replaced and it turns unread again.
    TNews* again = store.InsertNews(QStringLiteral("FOREX"), QStringLiteral("Corrected"), 77,
                                    {QStringLiteral("new"), QStringLiteral("text")}, 5,
                                    At(2026, 12, 13, 10, 0));
    // The same object is returned, so pointers that views already hold stay valid.
    EXPECT_EQ(again, item);
    EXPECT_EQ(again->ID, id);
    EXPECT_EQ(again->Title, QStringLiteral("Corrected"));
    EXPECT_EQ(again->KeepDays, 5);
    EXPECT_TRUE(again->Unread);
    EXPECT_EQ(store.GroupByID(1)->NewsItems().size(), 1);
    EXPECT_EQ(store.GroupByID(1)->UnreadCount(), 1);
    EXPECT_EQ(store.UnreadTotal(), 1);
    EXPECT_EQ(ReadNewsText(*again), (QStringList{QStringLiteral("new"), QStringLiteral("text")}));
    // The News/ID setting holds the last issued ID, and an update does not issue a new one.
    EXPECT_EQ(env.ctx.Ini->ReadInteger(QStringLiteral("News"), QStringLiteral("ID"), 0), id);

    // Still unread: arriving again does not count it twice.
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("Corrected"), 77, {}, 5,
                     At(2026, 12, 13, 10, 0));
    // The item was already unread, so the group's and the store's counters stay at 1.
    EXPECT_EQ(store.UnreadTotal(), 1);
}

TEST_F(NewsTest, ItemsGoInTimeOrderAndSameTimeGoesAfter) {
    TNewsStore store;
    store.InitNews();
    const double t = At(2026, 12, 13, 10, 0);
    // Items are inserted as t, t+1h, t again and t-1h.
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("A"), 1, {}, 3, t);
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("Newer"), 2, {}, 3, t + kOneHour);
    // B has the same time as A and goes after it, so items with equal times keep their arrival
    // order.
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("B"), 3, {}, 3, t);
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("Older"), 4, {}, 3, t - kOneHour);
    auto titles = [&] {
        QStringList out;
        for (const TNews* n : store.GroupByID(1)->NewsItems())
            out << n->Title;
        return out.join(u',');
    };
    EXPECT_EQ(titles(), QStringLiteral("Newer,A,B,Older"));
    // A new time on arrival moves the item to its place.
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("Older"), 4, {}, 3, t + 2 * kOneHour);
    // Older's new time is t+2h, the newest of all, so the update moves it to the front.
    EXPECT_EQ(titles(), QStringLiteral("Older,Newer,A,B"));
}

TEST_F(NewsTest, NewGroupTakesTheNextIdAndIsWrittenClean) {
    TFakeView view; // outlives the store, which tells it when the groups go
    TNewsStore store;
    store.AddView(&view);
    store.InitNews();
    // InitNews announces the four built-in groups, in ID order, to each view added before it ran.
    EXPECT_EQ(view.calls.join(u','),
              QStringLiteral("added Forex,added Kestrelix,added Marrowind,added Galvorin"));
    view.calls.clear();

    // Control characters from the feed never reach the settings file.
    TNews* item = store.InsertNews(QStringLiteral("\x01 Analytics\r\n"), QStringLiteral("t"), 1, {},
                                   30, At(2026, 12, 13, 10, 0));
    ASSERT_NE(item, nullptr);
    // The new group takes ID 5, one past the highest ID so far, and the News/Count setting follows
    // it.
    TNewsGroup* g = store.GroupByID(5);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(item->Group, g);
    // The control character, the spaces and the CR/LF are all stripped from the group's name.
    EXPECT_EQ(g->Name, QStringLiteral("Analytics"));
    EXPECT_EQ(view.calls.value(0), QStringLiteral("added Analytics"));
    EXPECT_EQ(env.ctx.Ini->ReadInteger(QStringLiteral("News"), QStringLiteral("Count"), 0), 5);
    ASSERT_TRUE(env.ctx.Ini->UpdateFile());
    const QByteArray ini = ReadAll(env.Path(QStringLiteral("Kestrelix.ini")));
    // Either line ending is accepted, since only the key and the value are being checked.
    EXPECT_TRUE(ini.contains("\n5=Analytics\n") || ini.contains("\n5=Analytics\r\n")) << ini.data();
    EXPECT_FALSE(ini.contains('\x01'));

    // The same name again finds it; another name takes 6 (without the quotes
    // the settings file would drop on reading).
    EXPECT_EQ(store
                  .InsertNews(QStringLiteral("ANALYTICS"), QStringLiteral("u"), 2, {}, 30,
                              At(2026, 12, 13, 11, 0))
                  ->Group,
              g);
    // The surrounding quotes are stripped, so the group is named Calendar and takes the next ID,
    // 6.
    EXPECT_EQ(store
                  .InsertNews(QStringLiteral("\"Calendar\""), QStringLiteral("v"), 3, {}, 30,
                              At(2026, 12, 13, 11, 0))
                  ->Group->ID,
              6);
    // Writes every group's files and frees the groups, so a second store can load them from disk.
    store.SaveAllNGAndFree();

    // The next run finds both groups and their items.
    TNewsStore next;
    next.InitNews();
    ASSERT_NE(next.GroupByID(5), nullptr);
    EXPECT_EQ(next.GroupByID(5)->Name, QStringLiteral("Analytics"));
    EXPECT_EQ(next.GroupByID(5)->NewsItems().size(), 2);
    EXPECT_EQ(next.GroupByID(6)->Name, QStringLiteral("Calendar"));
    // Three items in all, two in Analytics and one in Calendar, are still unread after reloading.
    EXPECT_EQ(next.UnreadTotal(), 3);
}

TEST_F(NewsTest, DamagedCountersNeverReuseIds) {
    // The settings lost their counters while the files remain.
    WriteAll(NewsFile(QStringLiteral("NewsList1.txt")), "40^1^3^46369.50000000^0^Stored\r\n");
    WriteAll(NewsFile(QStringLiteral("00000028.txt")), "stored text\r\n");
    // Count 2 lies below the four built-in groups, and ID is not a number. Neither may cause an ID
    // to be reused.
    env.ctx.Ini->WriteInteger(QStringLiteral("News"), QStringLiteral("Count"), 2);
    env.ctx.Ini->WriteString(QStringLiteral("News"), QStringLiteral("ID"), QStringLiteral("junk"));
    TNewsStore store;
    store.InitNews();
    TNews* item = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("New"), 2,
                                   {QStringLiteral("new text")}, 3, At(2026, 12, 13, 10, 0));
    ASSERT_NE(item, nullptr);
    // The new ID is one past the highest ID loaded from the index, 40, not one past the damaged
    // counter.
    EXPECT_EQ(item->ID, 41);
    // ID 40's text file has the ID in eight hex digits, 00000028. It is left untouched because 41
    // gets its own file.
    EXPECT_EQ(ReadAll(NewsFile(QStringLiteral("00000028.txt"))), QByteArray("stored text\r\n"));
    // The new group still gets 5, after the built-in groups 1 to 4, even though Count said 2.
    EXPECT_EQ(store
                  .InsertNews(QStringLiteral("Other"), QStringLiteral("x"), 1, {}, 3,
                              At(2026, 12, 13, 10, 0))
                  ->Group->ID,
              5);
}

TEST_F(NewsTest, NamedGroupsLoadFromSettings) {
    TKXIniFile& ini = *env.ctx.Ini;
    ini.WriteInteger(QStringLiteral("News"), QStringLiteral("Count"), 8);
    ini.WriteString(QStringLiteral("News"), QStringLiteral("5"), QStringLiteral("  Analytics "));
    // The name for key 6 is blank after trimming, so no group is created. Key 7 is missing, and
    // key 9 lies past Count 8.
    ini.WriteString(QStringLiteral("News"), QStringLiteral("6"), QStringLiteral("   "));
    ini.WriteString(QStringLiteral("News"), QStringLiteral("8"), QStringLiteral("Eight"));
    ini.WriteString(QStringLiteral("News"), QStringLiteral("9"), QStringLiteral("Past count"));
    TNewsStore store;
    QString caption;
    store.ButtonCaption = [&](const QString& c) { caption = c; };
    store.InitNews();
    QStringList names;
    for (const TNewsGroup* g : store.Groups())
        names << QString::number(g->ID) + QLatin1Char('=') + g->Name;
    // Key 5's name is trimmed, and keys 6, 7 and 9 produce nothing. Groups keep the IDs of their
    // keys, leaving gaps.
    EXPECT_EQ(names.join(u','), QStringLiteral("1=Forex,2=Kestrelix,3=Marrowind,4=Galvorin,"
                                               "5=Analytics,8=Eight"));
    // FindNG matches names without regard to case and returns nullptr when nothing matches.
    EXPECT_EQ(store.FindNG(QStringLiteral("galvorin")), store.GroupByID(4));
    EXPECT_EQ(store.FindNG(QStringLiteral("none")), nullptr);
    // With nothing unread, the button caption has no count in brackets.
    EXPECT_EQ(caption, QStringLiteral("Новости"));
}

// ---- Counters and texts ----

TEST_F(NewsTest, GroupRowAndButtonShowTheCounts) {
    TNewsStore store;
    QString caption;
    store.ButtonCaption = [&](const QString& c) { caption = c; };
    store.InitNews();
    QList<TNews*> items;
    // Ten items at 10:00 to 10:09, one minute apart.
    for (int i = 0; i < 10; ++i)
        items << store.InsertNews(QStringLiteral("Forex"), QStringLiteral("n%1").arg(i), i, {}, 3,
                                  At(2026, 12, 13, 10, i));
    // Items 2 to 9 are marked read, which leaves n0 and n1 unread: 2 of 10.
    for (int i = 2; i < 10; ++i)
        store.noMarkAsRead(items[i]);
    EXPECT_EQ(NewsGroupRowText(*store.GroupByID(1)), QStringLiteral("Forex (2/10)"));
    EXPECT_EQ(NewsGroupRowText(*store.GroupByID(2)), QStringLiteral("Kestrelix (0/0)"));
    // The caption shows the store's total of unread items, not one group's.
    EXPECT_EQ(caption, QStringLiteral("Новости (2)"));
    EXPECT_EQ(NewsButtonCaption(0), QStringLiteral("Новости"));

    const TNews* first = store.GroupByID(1)->NewsItems()[0];
    EXPECT_EQ(NewsTimeText(first->NewsTime), QStringLiteral("13.12.26 10:09"));
    // The row text joins date, time and title with semicolons, for the newest item, n9.
    EXPECT_EQ(NewsItemRowText(*first), QStringLiteral("13.12.26;10:09;n9"));
    EXPECT_TRUE(NewsTextIsTable(QStringLiteral("Календарь на неделю 14.12")));
    EXPECT_FALSE(NewsTextIsTable(QStringLiteral("Евро")));
}

TEST_F(NewsTest, ReadStateKeepsGroupAndTotalCounts) {
    TNewsStore store;
    store.InitNews();
    // Times are given here as raw day numbers. Increasing fractions keep a before b in time.
    TNews* a = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("a"), 1, {}, 3, 46369.1);
    TNews* b = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("b"), 2, {}, 3, 46369.2);
    TNews* c =
        store.InsertNews(QStringLiteral("Kestrelix"), QStringLiteral("c"), 3, {}, 3, 46369.3);
    TNewsGroup* forex = store.GroupByID(1);
    EXPECT_EQ(store.UnreadTotal(), 3);
    store.noMarkAsRead(a);
    // Marking an item that is already read changes no counter.
    store.noMarkAsRead(a); // already read: no change
    EXPECT_EQ(forex->UnreadCount(), 1);
    EXPECT_EQ(store.UnreadTotal(), 2);
    // Marks the whole group at once and lowers the store total by that group's unread count.
    store.noMarkAllAsRead_Repaint(forex);
    EXPECT_EQ(forex->UnreadCount(), 0);
    EXPECT_EQ(store.UnreadTotal(), 1);
    store.noMarkAsUnRead(b);
    EXPECT_EQ(store.UnreadTotal(), 2);
    store.noMarkAllAsUnRead_Repaint(forex);
    EXPECT_EQ(forex->UnreadCount(), 2);
    EXPECT_EQ(store.UnreadTotal(), 3);
    store.noMarkAsRead(c);
    EXPECT_EQ(store.GroupByID(2)->UnreadCount(), 0);
    EXPECT_EQ(store.UnreadTotal(), 2);
}

// ---- Views ----

TEST_F(NewsTest, OperationsReachTheViewsOfTheirGroup) {
    // One view shows Forex and one shows Kestrelix. The third has no selected group.
    TFakeView onForex, onOther, empty;
    TNewsStore store;
    store.InitNews();
    TNewsGroup* forex = store.GroupByID(1);
    TNewsGroup* kestrelix = store.GroupByID(2);
    onForex.selected = forex;
    onOther.selected = kestrelix;
    store.AddView(&onForex);
    store.AddView(&onOther);
    store.AddView(&empty);

    TNews* item = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("x"), 1, {}, 3, 46369.1);
    store.noMarkAsRead(item);
    store.noMarkAllAsUnRead_Repaint(forex);
    // Each of the three operations first sends counters for the item's group. Only the view
    // showing Forex then also gets the arrival repaint, the reassign and the plain repaint.
    EXPECT_EQ(onForex.calls.join(u'|'), QStringLiteral("counters Forex|repaint Forex arrival|"
                                                       "counters Forex|reassign x|"
                                                       "counters Forex|repaint Forex"));
    EXPECT_EQ(onOther.calls.join(u'|'),
              QStringLiteral("counters Forex|counters Forex|counters Forex"));
    // A view with no selected group gets no calls at all, not even counters.
    EXPECT_TRUE(empty.calls.isEmpty());

    // A view that went away hears nothing more.
    store.RemoveView(&onOther);
    onOther.calls.clear();
    // After RemoveView, that view gets no calls at all.
    store.noMarkAsRead(item);
    EXPECT_TRUE(onOther.calls.isEmpty());
}

TEST_F(NewsTest, DeleteRemovesTheItemAndItsTextFile) {
    TFakeView view;
    TNewsStore store;
    store.InitNews();
    view.selected = store.GroupByID(1);
    store.AddView(&view);
    store.InsertNews(QStringLiteral("Forex"), QStringLiteral("keep"), 1, {QStringLiteral("k")}, 3,
                     46369.1);
    TNews* gone = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("gone"), 2,
                                   {QStringLiteral("g")}, 3, 46369.2);
    const QString text = gone->TextFileName();
    ASSERT_TRUE(QFile::exists(text));
    view.calls.clear();
    // Deletes the item's text file and takes it out of its group before the views hear of it.
    store.noDelete(gone);
    EXPECT_FALSE(QFile::exists(text));
    // The counters are refreshed first. The delete call then finds the item gone from the group's
    // rows, hence -1.
    EXPECT_EQ(view.calls.join(u'|'), QStringLiteral("counters Forex|delete gone row -1"));
    EXPECT_EQ(store.GroupByID(1)->NewsItems().size(), 1);
    // The deleted item was unread, so both counters drop by one, and "keep" stays unread.
    EXPECT_EQ(store.GroupByID(1)->UnreadCount(), 1);
    EXPECT_EQ(store.UnreadTotal(), 1);

    // An item whose text has vanished goes without an error.
    TNews* vanished = store.GroupByID(1)->NewsItems()[0];
    QFile::remove(vanished->TextFileName());
    // The item's text file is already gone, and deleting the item still logs nothing.
    store.noDelete(vanished);
    EXPECT_EQ(store.UnreadTotal(), 0);
    EXPECT_TRUE(ErrorLines(panel).isEmpty()) << ErrorLines(panel).join(u'\n').toStdString();
}

TEST_F(NewsTest, SwitchToLastUsesTheHooksOrRelistsTheViews) {
    TFakeView view;
    TNewsStore store;
    store.InitNews();
    view.selected = store.GroupByID(1);
    store.AddView(&view);
    QStringList hooks;
    // Both hooks only record their calls, so the test can see what noSwitchToLast chose.
    store.ShowNewest = [&](TNewsGroup* g) { hooks << QStringLiteral("newest ") + g->Name; };
    store.BringUp = [&] { hooks << QStringLiteral("up"); };

    bool shown = false;
    // The group is found without regard to case, and shown is set to true.
    store.noSwitchToLast(QStringLiteral("forex"), true, false, shown);
    EXPECT_TRUE(shown);
    store.noSwitchToLast(QStringLiteral("forex"), true, false, shown); // once a batch
    store.noSwitchToLast(QStringLiteral("forex"), true, true, shown);
    EXPECT_EQ(hooks.join(u','), QStringLiteral("newest Forex,newest Forex,up"));
    EXPECT_TRUE(view.calls.isEmpty());
    // With the third argument false, the hooks are not used. The view showing the group gets an
    // arrival repaint instead.
    store.noSwitchToLast(QStringLiteral("Forex"), false, false, shown);
    EXPECT_EQ(view.calls.join(u','), QStringLiteral("repaint Forex arrival"));
    // An unknown group adds no hook call and sends nothing to the views.
    store.noSwitchToLast(QStringLiteral("unknown"), true, true, shown);
    EXPECT_EQ(hooks.size(), 3);
}

TEST_F(NewsTest, SaveAllWritesEveryGroupAndFrees) {
    TFakeView view; // outlives the store, which tells it when the groups go
    TNewsStore store;
    store.AddView(&view);
    store.InitNews();
    view.selected = store.GroupByID(3);
    store.InsertNews(QStringLiteral("Marrowind"), QStringLiteral("m"), 1, {}, 3, 46369.5);
    store.SaveAllNGAndFree();
    // The view was told the groups were cleared, which reset its selection.
    EXPECT_EQ(view.selected, nullptr);
    EXPECT_TRUE(store.Groups().isEmpty());
    EXPECT_EQ(store.UnreadTotal(), 0);
    // Every group gets an index file, including the three with no items.
    for (int id = 1; id <= 4; ++id)
        EXPECT_TRUE(QFile::exists(NewsFile(QStringLiteral("NewsList%1.txt").arg(id)))) << id;
    EXPECT_EQ(ReadAll(NewsFile(QStringLiteral("NewsList3.txt"))),
              QByteArray("1^1^3^46369.50000000^1^m\r\n"));
}

TEST_F(NewsTest, StoreIsTheContextsAndFreeRoutinesAreNilSafe) {
    {
        TNewsStore store;
        // Constructing the store registers it in the context, and its destructor clears that
        // entry.
        EXPECT_EQ(env.ctx.News, &store);
        store.InitNews();
        EXPECT_EQ(FindNG(QStringLiteral("Forex")), store.GroupByID(1));
        EXPECT_NE(InsertNews(QStringLiteral("Forex"), QStringLiteral("t"), 1, {}, 3, 46369.5),
                  nullptr);
        EXPECT_TRUE(SaveNews(store.GroupByID(1)));
    }
    EXPECT_EQ(env.ctx.News, nullptr);
    // Without a store, FindNG and InsertNews return nullptr, and noSwitchToLast leaves shown
    // false.
    EXPECT_EQ(FindNG(QStringLiteral("Forex")), nullptr);
    EXPECT_EQ(InsertNews(QStringLiteral("Forex"), QStringLiteral("t"), 1, {}, 3, 46369.5), nullptr);
    bool shown = false;
    noSwitchToLast(QStringLiteral("Forex"), true, true, shown);
    EXPECT_FALSE(shown);
}

TEST_F(NewsTest, UnwritableFolderIsReportedNotFatal) {
    // A file where the news folder should be.
    QDir(env.Path(QStringLiteral("Database/News"))).removeRecursively();
    // A plain file now sits where the news folder should be, so no index or text file can be
    // created.
    WriteAll(env.Path(QStringLiteral("Database/News")), "not a folder");
    TNewsStore store;
    store.InitNews();
    TNews* item = store.InsertNews(QStringLiteral("Forex"), QStringLiteral("t"), 1,
                                   {QStringLiteral("x")}, 3, 46369.5);
    // The item is in memory even though its text file could not be written.
    ASSERT_NE(item, nullptr); // kept in memory
    EXPECT_FALSE(store.SaveNews(store.GroupByID(1)));
    const QStringList errors = ErrorLines(panel);
    // Exactly two errors are logged: the failed text write during InsertNews, then the failed
    // index write during SaveNews.
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("InsertNews: ")));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("NewsGroup.SaveNews: ")));
}

TEST(NewsTexts, CleaningTable) {
    struct Case {
        QString in, name, title;
    };
    // Each case gives the input, the cleaned group name and the cleaned title. Names lose all
    // whitespace and control characters, including U+0085 and U+2028. Titles only have CR and LF
    // each turned into a space.
    const Case cases[] = {
        {QStringLiteral("Forex"), QStringLiteral("Forex"), QStringLiteral("Forex")},
        {QStringLiteral(" A\tB "), QStringLiteral("AB"), QStringLiteral(" A\tB ")},
        {QStringLiteral("a\r\nb"), QStringLiteral("ab"), QStringLiteral("a  b")},
        {QStringLiteral("x\ny\rz"), QStringLiteral("xyz"), QStringLiteral("x y z")},
        {QString(QChar(0x85)) + QStringLiteral("Новости") + QChar(0x2028),
         QStringLiteral("Новости"),
         QString(QChar(0x85)) + QStringLiteral("Новости") + QChar(0x2028)},
        {QStringLiteral("\x01\x02"), QString(), QStringLiteral("\x01\x02")},
        // The settings file would drop the quotes on reading.
        {QStringLiteral(" \"'Hot' \" "), QStringLiteral("Hot"), QStringLiteral(" \"'Hot' \" ")},
        {QStringLiteral("\"a\" b"), QStringLiteral("\"a\" b"), QStringLiteral("\"a\" b")},
    };
    // The quoted " \"'Hot' \" " shows that double and single quotes are stripped from a name once
    // surrounding spaces are removed, while "\"a\" b" keeps its quotes because they do not enclose
    // the whole name.
    for (const Case& c : cases) {
        EXPECT_EQ(CleanNewsGroupName(c.in), c.name) << c.in.toStdString();
        EXPECT_EQ(CleanNewsTitle(c.in), c.title) << c.in.toStdString();
    }
}

} // namespace
