// The news view shared by the main window's news page and the news windows:
// the group list (NGBox), the selected group's items (NewsBox, "Дата" and
// "Тема", bold while unread), the selected item's text (NewsText), two
// splitters (SplitNews1 between the lists above and the text below,
// SplitNews2 between the groups and the items) and the pop-up menu. The
// lists' models are in ws_NewsModel.h; the view adds the fonts.
//
// It is an INewsView of the store Kx().News: arrivals, read marks and
// deletions reach it through NewsOperations. It never keeps the store's
// address: it asks Kx().News each time, so a store that goes away first
// leaves nothing dangling.
//
// Promises:
//  - Programmatic selections (re-listing, InitNews, arrivals) never mark an
//    item read; a user's selection does when MarkAsReadAuto is on.
//  - An item whose text file has vanished is removed when it is shown, and
//    the row that takes its place is shown instead.
//  - Every handler catches its failures and logs them with the view's
//    prefix ("TfrmNews.<handler>: ").
#pragma once

#include "ws_News.h"
#include "ws_NewsData.h"
#include "ws_NewsModel.h"

#include <QFont>
#include <QList>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTreeView;

namespace kx {

// The text view's font as Qt draws it: the height, then the size (the size
// decides when it is set), the name, the pitch and the style.
QFont NewsQFont(const TKxFont& font);
// A font chosen in a font dialog, with the character set forced to 204 and
// the colour kept from base.
TKxFont NewsFontFromQFont(const QFont& font, const TKxFont& base);
// The lists' font: the program's main font name and size.
QFont NewsListFont();

// The items' model as the lists show it: the rows in the lists' font, the
// title of an unread item in its bold form.
class TNewsItemListModel : public TNewsItemModel {
    Q_OBJECT
public:
    using TNewsItemModel::TNewsItemModel;
    QVariant data(const QModelIndex& index, int role) const override;
    void SetListFont(const QFont& font);

private:
    QFont m_font;
};

class TNewsView : public QWidget, public INewsView {
    Q_OBJECT
public:
    // A page keeps its splitters at pixel positions and has no commands for
    // the windows' defaults; a window follows the ratio rules.
    enum TMode { NewsWindow, NewsPage };
    explicit TNewsView(TMode mode, QWidget* parent = nullptr);
    ~TNewsView() override;

    TMode Mode() const { return m_mode; }

    // Registers with Kx().News and lists its groups (nothing without a
    // store). A window calls it at creation, the page once the program has
    // loaded the news.
    void AttachStore();

    // Fills NGBox with every group in ID order, selects the group with
    // groupId (row 0 when none) and lists it, then the item with itemId (row
    // 0 when none) and shows it.
    void InitNews(qint32 groupId, qint32 itemId);
    // NGBox click: programmatic or by the user; arrival when news has just
    // come (the newest row is selected when NewsLast is on).
    void NGBoxClick(int row, bool programmatic, bool arrival = false);
    // NewsBox click on a row.
    void NewsBoxClick(int row, bool programmatic);
    // noSwitchToLast: the group selected and its newest item shown.
    void ShowNewest(TNewsGroup* group);

    // Row of the group / item with the ID; -1 when none.
    int IndexByID_NewsGroup(qint32 id) const;
    int IndexByID_News(qint32 id) const;

    // The settings as a window stores them, and taking them (font to the
    // text view, the item shown again with it, the splitters laid out).
    const TNewsWindowData& Data() const { return m_data; }
    void SetData(const TNewsWindowData& data);
    // ApplyDefaulTNewsConfig / UpdateDefaulTNewsConfig.
    void ApplyDefaults();
    void UpdateDefaults();

    // The splitters to their positions for the current size.
    void LayoutSplitters();
    // Current pixel positions: the lists' height and the groups' width.
    int Splitter1Position() const;
    int Splitter2Position() const;

    // noChangeListBoxFont on both lists.
    void ApplyMainFont();
    void Retranslate();
    // Redraws the lists (FormRefresh).
    void RefreshLists();

    // The workspace changed (a window marks its workspace modified).
    std::function<void()> Modified;

    // ---- INewsView ----
    TNewsGroup* NewsSelectedGroup() const override;
    void RefreshNGCounters(TNewsGroup* group) override;
    void NewsRepaint(TNewsGroup* group, bool arrival) override;
    void NewsReassign(TNews* item) override;
    void NewsDeleteItem(TNews* item) override;
    void NewsGroupAdded(TNewsGroup* group) override;
    void NewsCleared() override;

    // ---- Pieces, for tests ----
    QTreeView* NGBox() const { return m_ngBox; }
    QTreeView* NewsBox() const { return m_newsBox; }
    QPlainTextEdit* NewsText() const { return m_text; }
    QSplitter* SplitNews1() const { return m_split1; }
    QSplitter* SplitNews2() const { return m_split2; }
    TNewsGroupModel* GroupModel() const { return m_groups; }
    TNewsItemModel* ItemModel() const { return m_items; }
    QMenu* PopupMenu() const { return m_popup; }
    // The menu item with the tag (1 .. 11), null when the mode has none.
    QAction* MenuItem(int tag) const;
    // Enables [3] / [4] for the selected item, checks the toggles.
    void PreparePopup();
    // Runs the menu item with the tag.
    void MenuClick(int tag);
    // The item whose text is shown, or null.
    TNews* ShownItem() const;
    int SelectedRow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenu();
    void SetModified();
    void SelectNewsRow(int row);
    void ShowSelected();
    void ShowText(TNews* item);
    void OnSplitterMoved(int which, int pos);
    void ChooseFont();
    void ToggleFixed();
    static QString HandlerPrefix(const char* handler);

    TMode m_mode;
    TNewsWindowData m_data;
    int m_row = 0; // the last selected row of NewsBox
    bool m_programmatic = false;
    bool m_inShow = false;
    bool m_reshow = false;
    bool m_laying = false;
    TNewsGroupModel* m_groups = nullptr;
    TNewsItemListModel* m_items = nullptr;
    QTreeView* m_ngBox = nullptr;
    QTreeView* m_newsBox = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QSplitter* m_split1 = nullptr;
    QSplitter* m_split2 = nullptr;
    QMenu* m_popup = nullptr;
    QList<QAction*> m_actions; // index = tag; null where the mode has none
};

// The main window's news page and every news window take the program's
// main font in their lists.
void noChangeMainFont();

// "Свойства..." of the news pop-up menu: opens the internet source's
// property window on its news page; false when there is none. While it is
// empty or answers false the menu shows why news cannot be received.
std::function<bool()>& NewsPropertiesOpener();

} // namespace kx
