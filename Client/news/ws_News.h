// The news storage: news items (TNews) in named groups (TNewsGroup), kept on
// disk under "Database/News/" of the program folder, one index file per
// group ("NewsList" + group ID + ".txt") and one text file per item (the
// item's ID as 8 upper-case hex digits + ".txt"), and the views that show
// them kept in step through NewsOperations.
//
// Index lines: ID^SourceID^KeepDays^NewsTime^Unread^Title, NewsTime with 8
// decimals and ".", Unread "1" or "0", newest first, CRLF line ends, UTF-8.
// Index and text files that are not valid UTF-8 are read as Windows-1251.
//
// Promises:
//  - The store owns its groups and each group its items, from InitNews or
//    InsertNews to SaveAllNGAndFree or the store's destruction.
//  - A group's UnreadCount is changed only by the store, and UnreadTotal
//    always equals the sum of the groups' counts.
//  - A title is the whole rest of its index line; titles never carry CR or
//    LF into the index; a group name reaches the settings file only without
//    control characters and trimmed.
//  - One unreadable index line costs that item only; the rest of the file
//    loads.
//  - Files are rewritten whole through a temporary file and a rename. A
//    read-only store (tools that only list) writes and deletes nothing.
//  - Every operation catches its own failures and writes them once to the
//    error log with its prefix ("InsertNews: ", "NewsGroup.LoadNews: ", ...).
//  - The free routines at the end use Kx().News and are nil-safe.
#pragma once

#include "ws_Symbols.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kx {

class TKxContext;
class TNewsGroup;
class TNewsStore;

// Built-in groups and settings.
inline constexpr int kNewsBuiltInGroups = 4; // 1 "Forex" .. 4 "Galvorin"
inline constexpr int kNewsLiveDefault = 1000;
inline constexpr char kNewsSection[] = "News";
// Text lines of one item, as the feed bounds them.
inline constexpr int kNewsMaxLines = 999;

// ---- Items and groups ----

class TNews {
public:
    qint32 ID = 0;
    qint32 SourceID = 0;
    QString Title;
    double NewsTime = 0; // local time, days since 1899-12-30
    qint32 KeepDays = 0;
    bool Unread = true;
    TNewsGroup* Group = nullptr;

    // Full path of the item's text file.
    QString TextFileName() const;
};

class TNewsGroup : public TIDObject {
public:
    TNewsGroup(TNewsStore& store, qint32 id, const QString& name);
    ~TNewsGroup() override; // frees the items; their unread count leaves the total
    TNewsGroup(const TNewsGroup&) = delete;
    TNewsGroup& operator=(const TNewsGroup&) = delete;

    QString Name;
    // Owned; newest first.
    const QList<TNews*>& NewsItems() const { return m_items; }
    qint32 UnreadCount() const { return m_unread; }
    TNewsStore& Store() const { return *m_store; }

    // Full path of the index file.
    QString IndexFileName() const;
    // Reads the index once: items older than keepLimit days (now - NewsTime
    // > keepLimit) are dropped and their text files deleted; unreadable
    // lines are skipped and reported in one entry "NewsGroup.LoadNews: ".
    void LoadNews(double keepLimit);
    // The index text as SaveNews writes it.
    QByteArray IndexText() const;
    // Rewrites the index; false (logged "NewsGroup.SaveNews: ") on failure.
    bool SaveNews();

    // Takes item into the list at its place by time: after every item with
    // the same or a later time.
    void InsertByTime(TNews* item);
    TNews* FindBySourceID(qint32 sourceId) const;
    TNews* FindByID(qint32 id) const;
    // Row of the item, -1 when not in this group.
    int IndexOf(const TNews* item) const { return static_cast<int>(m_items.indexOf(item)); }

private:
    friend class TNewsStore;
    // Takes the item out of the list (not freed); false when not there.
    bool Take(TNews* item);

    TNewsStore* m_store;
    QList<TNews*> m_items;
    qint32 m_unread = 0;
};

// ---- Views ----

enum TNewsOperation { otRepaint, otReassign, otDeleteItem };

// A view of the news: the main window's news page and every news window.
// Views register with the store and unregister before they go away.
class INewsView {
public:
    virtual ~INewsView() = default;
    // The group the view lists; null while it lists no group. Only views
    // with a selected group take part in NewsOperations.
    virtual TNewsGroup* NewsSelectedGroup() const = 0;
    // Redraws the group's row (its counters) in the view's group list.
    virtual void RefreshNGCounters(TNewsGroup* group) = 0;
    // Lists the group again as a programmatic group click; arrival tells that
    // news has just arrived (the newest row is selected when NewsLast is on).
    virtual void NewsRepaint(TNewsGroup* group, bool arrival) = 0;
    // Redraws the item's row.
    virtual void NewsReassign(TNews* item) = 0;
    // Deletes the item's row. The item is already out of its group (Group
    // still names it) and is freed after this returns.
    virtual void NewsDeleteItem(TNews* item) = 0;
    // A group joined the store (start-up or a new group from the feed).
    virtual void NewsGroupAdded(TNewsGroup* /*group*/) {}
    // Every group is about to be freed: drop every reference to them.
    virtual void NewsCleared() {}
};

// ---- The store ----

class TNewsStore {
public:
    // Becomes Kx().News when the context has none, and leaves it again on
    // destruction. Destruction frees the groups without saving.
    TNewsStore();
    ~TNewsStore();
    TNewsStore(const TNewsStore&) = delete;
    TNewsStore& operator=(const TNewsStore&) = delete;

    // Writes nothing and deletes nothing (expired items are only left out).
    bool ReadOnly = false;

    // Hooks of the main window. The caption of its news button (see
    // NewsButtonCaption), refreshed by every view operation and after loading.
    std::function<void(const QString& caption)> ButtonCaption;
    // Progress texts (translated): "Загрузка новостей".
    std::function<void(const QString& text)> Progress;
    // noSwitchToLast: select the group and its newest item on the news page.
    std::function<void(TNewsGroup* group)> ShowNewest;
    // noSwitchToLast: restore the program from the tray and switch to the
    // news page.
    std::function<void()> BringUp;

    // The context the store was made in (its program folder and settings).
    TKxContext& Context() const { return *m_ctx; }

    // ---- Registry ----
    // Groups by ID.
    const TAr& NewsGroups() const { return m_byId; }
    TNewsGroup* GroupByID(int id) const { return static_cast<TNewsGroup*>(m_byId.Get(id)); }
    // Every group in ID order.
    QList<TNewsGroup*> Groups() const;
    qint32 UnreadTotal() const { return m_unreadTotal; }

    // ---- Storage ----
    // Start-up, once: Main.NewsLive, the four built-in groups, then groups 5
    // .. News.Count with a name, each loaded with NewsLive as the limit and
    // announced to the views in ID order. The caller then selects its first
    // group. "InitNews: " on failure.
    void InitNews();
    // First group in ID order named so, ignoring case; null when none.
    TNewsGroup* FindNG(const QString& name) const;
    // Stores an arriving item: a new group when the name is unknown, the
    // stored item with that source ID replaced (keeping its local ID) or a
    // new one; the text file rewritten; the item marked unread and the views
    // told as of an arrival. Null (logged "InsertNews: ") on failure. The
    // index is written by SaveNews.
    TNews* InsertNews(const QString& groupName, const QString& title, qint32 sourceId,
                      const QStringList& lines, qint32 keepDays, double time);
    bool SaveNews(TNewsGroup* group);
    // SaveNews for every group; false when any failed.
    bool SaveAllNews();
    // Exit: SaveNews and free every group.
    void SaveAllNGAndFree();

    // ---- Read state ----
    void noMarkAsRead(TNews* item);
    void noMarkAsUnRead(TNews* item);
    // Unread, then the group repainted (arrival: as after news arrived).
    void noMarkAsUnRead_Repaint(TNews* item, bool arrival = false);
    void noMarkAllAsRead_Repaint(TNewsGroup* group);
    void noMarkAllAsUnRead_Repaint(TNewsGroup* group);
    // Removes the item from its group and the views, deletes its text file
    // and frees it.
    void noDelete(TNews* item);

    // After a batch of news: with showNewest (once a batch unless bringUp)
    // the news page shows the group's newest item; with bringUp the program
    // comes up on its news page; with neither, every view listing the group
    // lists it again as after an arrival.
    void noSwitchToLast(const QString& groupName, bool showNewest, bool bringUp, bool& shown);

    // ---- Views ----
    void AddView(INewsView* view);
    void RemoveView(INewsView* view);
    const QList<INewsView*>& Views() const { return m_views; }
    // Runs op for the group (or the item's group; nothing when it has none):
    // the button caption first, then in every view with a selected group the
    // group's row is redrawn and, where that group is selected, op runs.
    void NewsOperations(TNewsOperation op, TNewsGroup* group, TNews* item = nullptr,
                        bool arrival = false);

private:
    friend class TNewsGroup;
    TNewsGroup* AddGroup(qint32 id, const QString& name, double keepLimit);
    void AdjustUnread(TNewsGroup* group, int delta);
    void SetUnread(TNews* item, bool unread);
    void RefreshCaption();
    void FreeGroups();
    // Keeps the highest item ID seen, so new IDs never meet a stored one.
    void NoteItemID(qint32 id);

    TKxContext* m_ctx;
    TAr m_byId;
    qint32 m_unreadTotal = 0;
    qint32 m_maxItemId = 0;
    QList<INewsView*> m_views;
};

// ---- Texts for the views ----

// "Новости" + " (" + count + ")" when count > 0, else "Новости" (translated).
QString NewsButtonCaption(int unreadTotal);
// Name + " (" + unread + "/" + items + ")".
QString NewsGroupRowText(const TNewsGroup& group);
// "dd.mm.yy hh:nn" of a news time.
QString NewsTimeText(double time);
// "dd.mm.yy" + ";" + "hh:nn" + ";" + title: the row text of the item list.
QString NewsItemRowText(const TNews& item);
// Items with these titles are tables: shown in a fixed font without wrapping.
bool NewsTextIsTable(const QString& title);
// The item's text lines; empty when the file is missing or unreadable.
QStringList ReadNewsText(const TNews& item);
// A group name as the settings keep it: control characters and enclosing
// quotes removed, trimmed.
QString CleanNewsGroupName(const QString& name);
// A title as the index may keep it: CR and LF become spaces.
QString CleanNewsTitle(const QString& title);

// ---- Over Kx().News ----

TNewsGroup* FindNG(const QString& name);
TNews* InsertNews(const QString& groupName, const QString& title, qint32 sourceId,
                  const QStringList& lines, qint32 keepDays, double time);
bool SaveNews(TNewsGroup* group);
void noSwitchToLast(const QString& groupName, bool showNewest, bool bringUp, bool& shown);

} // namespace kx
