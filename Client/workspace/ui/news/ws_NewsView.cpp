/*
 * Implements a news view that runs either as a news window or as a page in another window
 * (NewsPage mode): a group list and an item list side by side above a read-only text pane, in two
 * splitters. The view registers with the context's news store, which reaches it through the
 * INewsView methods when groups are added, items change, arrive or are deleted. Selection runs
 * from NGBoxClick, which loads a group's items, to NewsBoxClick, then to ShowSelected, which loads
 * the item's text file. m_programmatic mutes the selection handlers while code moves the selection
 * itself. Splitter, font and flag settings live in m_data, and each user change is reported
 * through Modified.
 */
#include "ws_NewsView.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "ws_Utils.h"
#include "ws_UtilsUi.h"

#include <QAction>
#include <QFile>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

constexpr int kPixelsPerInch = 96;
// Highest menu tag; m_actions has one more slot so a tag indexes it directly.
constexpr int kMenuTags = 11;
const QString kTableFontName = QStringLiteral("Courier New");

// Rounding of the splitter arithmetic: halves to even.
int RoundEven(double v) {
    // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

QColor FontColor(qint32 color) {
    const auto c = quint32(color);
    if (c & 0xFF000000u) return Qt::black; // a system colour: window text
    // The red byte is lowest, then green, then blue: 0x0000FF gives red and 0xFF0000 gives blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Sets a flag for the scope, restoring what it was.
class TFlagSet {
public:
    // The old value is restored on exit, so a nested guard does not clear an outer one's flag.
    explicit TFlagSet(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~TFlagSet() { m_flag = m_old; }
    TFlagSet(const TFlagSet&) = delete;
    TFlagSet& operator=(const TFlagSet&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

void SetCurrentRow(QTreeView* view, int row) {
    // A row outside the model gives an invalid index, which leaves no current row; only a valid
    // one is scrolled to.
    const QModelIndex index = view->model()->index(row, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    if (index.isValid()) view->scrollTo(index);
}

// Both lists are read-only, select whole single rows, and ask for the shared pop-up menu through
// customContextMenuRequested.
void SetupList(QTreeView* view) {
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->header()->setSectionsMovable(false);
    view->header()->setSectionsClickable(false);
    view->header()->setStretchLastSection(true);
}

} // namespace

// ---- Fonts ----

QFont NewsQFont(const TKxFont& font) {
    return WinFontToQFont(font, QString::fromLatin1(kNewsDefaultFontName));
}

TKxFont NewsFontFromQFont(const QFont& font, const TKxFont& base) {
    TKxFont f = WinFontFromQFont(font, base);
    // The charset is set to a fixed value whatever the dialog returned.
    f.charset = 204;
    return f;
}

QFont NewsListFont() {
    const TKxContext& c = Kx();
    // Falls back to Arial at 8 points when the context has no main font or size.
    QFont f(c.MainFont.isEmpty() ? QStringLiteral("Arial") : c.MainFont);
    f.setPointSize(c.MainFontSize > 0 ? c.MainFontSize : 8);
    return f;
}

// ---- TNewsItemListModel ----

QVariant TNewsItemListModel::data(const QModelIndex& index, int role) const {
    // Only the font role is handled here: column 1 of an unread item is bold and every other cell
    // uses the list font.
    if (role != Qt::FontRole) return TNewsItemModel::data(index, role);
    const TNews* item = ItemAt(index.row());
    if (!item) return {};
    if (index.column() == 1 && item->Unread) {
        QFont bold = m_font;
        bold.setBold(true);
        return bold;
    }
    return m_font;
}

void TNewsItemListModel::SetListFont(const QFont& font) {
    m_font = font;
    // Both columns of every row are reported changed so the view redraws with the new font; an
    // empty list emits nothing.
    if (!Items().isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(Items().size()) - 1, 1),
                           {Qt::FontRole});
}

// ---- TNewsView ----

QString TNewsView::HandlerPrefix(const char* handler) {
    // Log prefixes read "TfrmNews.<handler>: " in both window and page mode.
    return QStringLiteral("TfrmNews.") + QLatin1String(handler) + QStringLiteral(": ");
}

TNewsView::TNewsView(TMode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    KxGuard(HandlerPrefix("FormCreate"), [&] {
        m_groups = new TNewsGroupModel(this);
        m_items = new TNewsItemListModel(this);

        m_split1 = new QSplitter(Qt::Vertical, this);
        m_split1->setObjectName(QStringLiteral("SplitNews1"));
        m_split1->setChildrenCollapsible(false);
        m_split2 = new QSplitter(Qt::Horizontal, m_split1);
        m_split2->setObjectName(QStringLiteral("SplitNews2"));
        m_split2->setChildrenCollapsible(false);

        m_ngBox = new QTreeView(m_split2);
        m_ngBox->setObjectName(QStringLiteral("NGBox"));
        m_ngBox->setModel(m_groups);
        SetupList(m_ngBox);
        m_newsBox = new QTreeView(m_split2);
        m_newsBox->setObjectName(QStringLiteral("NewsBox"));
        m_newsBox->setModel(m_items);
        SetupList(m_newsBox);
        // The first column of the item list starts 100 pixels wide; the last column stretches.
        m_newsBox->setColumnWidth(0, 100);
        m_split2->addWidget(m_ngBox);
        m_split2->addWidget(m_newsBox);

        m_text = new QPlainTextEdit(m_split1);
        m_text->setObjectName(QStringLiteral("NewsText"));
        m_text->setReadOnly(true);
        m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_text->setContextMenuPolicy(Qt::CustomContextMenu);
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::Base, Qt::white);
        m_text->setPalette(pal);
        m_split1->addWidget(m_split2);
        m_split1->addWidget(m_text);
        // Small enough for any stored splitter position.
        for (QWidget* w : {static_cast<QWidget*>(m_ngBox), static_cast<QWidget*>(m_newsBox),
                           static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_split2)})
            w->setMinimumSize(16, 16);
        m_split1->setStretchFactor(0, 0);
        m_split1->setStretchFactor(1, 1);
        m_split2->setStretchFactor(0, 0);
        m_split2->setStretchFactor(1, 1);

        // A user drag updates the stored ratio or fixed position; moves made by LayoutSplitters
        // are ignored there.
        connect(m_split1, &QSplitter::splitterMoved, this,
                [this](int pos, int) { OnSplitterMoved(1, pos); });
        connect(m_split2, &QSplitter::splitterMoved, this,
                [this](int pos, int) { OnSplitterMoved(2, pos); });
        connect(m_ngBox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    // Selection changes made by code, or to no row, do not count as a click.
                    if (!m_programmatic && current.isValid()) NGBoxClick(current.row(), false);
                });
        connect(m_newsBox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    if (!m_programmatic && current.isValid()) NewsBoxClick(current.row(), false);
                });

        BuildMenu();
        // All three panes open the same menu at the click point, mapped from each one's viewport.
        for (QAbstractScrollArea* w : {static_cast<QAbstractScrollArea*>(m_ngBox),
                                       static_cast<QAbstractScrollArea*>(m_newsBox),
                                       static_cast<QAbstractScrollArea*>(m_text)})
            connect(w, &QWidget::customContextMenuRequested, this,
                    [this, w](const QPoint& p) { m_popup->popup(w->viewport()->mapToGlobal(p)); });
        if (m_mode == NewsPage) {
            // The page sits in a wider window than a news window.
            m_data.FixedSplitersPosition = true;
            m_data.FixedSpliter2Position = 140;
        }
        // The empty text pane gets the stored font and colour before any item is shown.
        ApplyMainFont();
        ShowText(nullptr);
        Retranslate();
    });
}

TNewsView::~TNewsView() {
    // Only the store of this context can hold the view; one that has gone
    // already left Kx().News empty.
    if (TNewsStore* store = Kx().News) store->RemoveView(this);
}

void TNewsView::BuildMenu() {
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("NewsPopup"));
    // Every slot starts null; tags not added in this mode (8, 9 and 10 in page mode) stay null,
    // and MenuItem returns null for them.
    m_actions.fill(nullptr, kMenuTags + 1);
    auto add = [&](int tag, bool checkable = false) {
        QAction* a = m_popup->addAction(QString());
        a->setObjectName(QStringLiteral("mnuNews") + QString::number(tag));
        a->setData(tag);
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [this, tag] { MenuClick(tag); });
        m_actions[tag] = a;
    };
    add(1);
    add(2);
    m_popup->addSeparator();
    add(3);
    add(4);
    m_popup->addSeparator();
    add(5);
    add(6);
    m_popup->addSeparator();
    // Tag 10 exists only in window mode; PreparePopup and MenuClick both allow for its absence.
    if (m_mode == NewsWindow) add(10, true);
    add(7, true);
    add(11, true);
    if (m_mode == NewsWindow) {
        m_popup->addSeparator();
        add(8);
        add(9);
    }
    connect(m_popup, &QMenu::aboutToShow, this, &TNewsView::PreparePopup);
}

QAction* TNewsView::MenuItem(int tag) const {
    return tag >= 0 && tag < m_actions.size() ? m_actions[tag] : nullptr;
}

void TNewsView::Retranslate() {
    KxGuard(HandlerPrefix("Retranslate"), [&] {
        const struct {
            int tag;
            QString text;
        } texts[] = {
            {1, T(QStringLiteral("Отметить все как прочитанные"))},
            {2, T(QStringLiteral("Отметить все как не прочитанные"))},
            {3, T(QStringLiteral("Отметить как прочитанную"))},
            {4, T(QStringLiteral("Отметить как не прочитанную"))},
            {5, T(QStringLiteral("Свойства..."))},
            {6, T(QStringLiteral("&Шрифт..."))},
            {7, T(QStringLiteral("Автоматически отмечать как прочитанную"))},
            {8, T(QStringLiteral("Сохранить настройки по умолчанию"))},
            {9, T(QStringLiteral("Загрузить настройки по умолчанию"))},
            {10, T(QStringLiteral("Зафиксировать"))},
            {11, T(QStringLiteral("Показывать последнюю новость"))},
        };
        // Texts are set only for actions that exist in this mode.
        for (const auto& t : texts)
            if (QAction* a = MenuItem(t.tag)) a->setText(t.text);
        m_groups->Retranslate();
        m_items->Retranslate();
    });
}

void TNewsView::SetModified() {
    // Modified is an optional callback; nothing happens when it is empty.
    if (Modified) Modified();
}

// ---- The store ----

void TNewsView::AttachStore() {
    KxGuard(HandlerPrefix("AttachStore"), [&] {
        TNewsStore* store = Kx().News;
        if (!store) return;
        // The view is added to the store before the groups are listed; loading the list fires no
        // click handlers.
        store->AddView(this);
        TFlagSet programmatic(m_programmatic);
        m_groups->SetGroups(store->Groups());
    });
}

void TNewsView::InitNews(qint32 groupId, qint32 itemId) {
    KxGuard(HandlerPrefix("InitNews"), [&] {
        TNewsStore* store = Kx().News;
        {
            TFlagSet programmatic(m_programmatic);
            m_items->SetItems({});
            // Groups are listed only when this view is registered with the store; otherwise the
            // list stays empty and the method returns below.
            m_groups->SetGroups(store && store->Views().contains(this) ? store->Groups()
                                                                       : QList<TNewsGroup*>());
            m_text->clear();
        }
        // Resetting LastNG and LastNews makes the following clicks reload instead of taking the
        // group or item as already shown.
        m_data.LastNG = -1;
        m_data.LastNews = -1;
        if (m_groups->rowCount() == 0) return;
        int g = IndexByID_NewsGroup(groupId);
        // An unknown group or item ID falls back to the first row. Example: groupId 9 not listed
        // selects row 0 and shows that group's first item.
        if (g < 0) g = 0;
        {
            TFlagSet programmatic(m_programmatic);
            SetCurrentRow(m_ngBox, g);
        }
        NGBoxClick(g, true);
        if (m_items->rowCount() == 0) return;
        int r = IndexByID_News(itemId);
        if (r < 0) r = 0;
        SelectNewsRow(r);
        NewsBoxClick(r, true);
    });
}

int TNewsView::IndexByID_NewsGroup(qint32 id) const {
    const QList<TNewsGroup*>& groups = m_groups->Groups();
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i]->ID == id) return i;
    return -1;
}

int TNewsView::IndexByID_News(qint32 id) const {
    const QList<TNews*>& items = m_items->Items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->ID == id) return i;
    return -1;
}

// ---- Selecting ----

void TNewsView::NGBoxClick(int row, bool programmatic, bool arrival) {
    KxGuard(HandlerPrefix("NGBoxClick"), [&] {
        TNewsGroup* group = m_groups->GroupAt(row);
        if (!group) return;
        // A user click on the group already shown is ignored; a programmatic call reloads it
        // anyway.
        if (group->ID == m_data.LastNG && !programmatic) return;
        const bool sameGroup = group->ID == m_data.LastNG;
        // The item being read is remembered only when the same group is reloaded.
        TNews* shown = sameGroup ? ShownItem() : nullptr;
        m_data.LastNG = group->ID;
        {
            TFlagSet guard(m_programmatic);
            if (m_ngBox->currentIndex().row() != row) SetCurrentRow(m_ngBox, row);
            m_text->clear();
            m_items->SetItems(group->NewsItems());
        }
        const int rows = m_items->rowCount();
        // With NewsLast on, a reload caused by arrival jumps to row 0; otherwise the previous row
        // index m_row is reused while still in range.
        const bool newest = arrival && m_data.NewsLast;
        if (rows > 0 && (newest || (m_row >= 0 && m_row < rows))) {
            const qint32 shownId = m_data.LastNews;
            // LastNews is reset so ShowSelected does not take the reselected item as already shown
            // and does show it.
            m_data.LastNews = -1;
            int select = newest ? 0 : m_row;
            // Listed again in place, the item being read stays in view
            // rather than the one that slid into its row.
            if (!newest && shown && shown->ID == shownId) {
                const int at = m_items->RowOf(shown);
                // Example: the reader is on item 42 at row 3 and a new item pushes it to row 4;
                // without NewsLast, row 4 is selected, not row 3.
                if (at >= 0) select = at;
            }
            SelectNewsRow(select);
            NewsBoxClick(select, true);
        }
        m_newsBox->viewport()->update();
        SetModified();
    });
}

void TNewsView::SelectNewsRow(int row) {
    TFlagSet guard(m_programmatic);
    SetCurrentRow(m_newsBox, row);
}

int TNewsView::SelectedRow() const {
    // -1 when the item list has no current row.
    return m_newsBox->currentIndex().isValid() ? m_newsBox->currentIndex().row() : -1;
}

TNews* TNewsView::ShownItem() const {
    // Found again by ID in the current item list; null when nothing is shown or the item is not
    // listed.
    if (m_data.LastNews < 0) return nullptr;
    const int row = IndexByID_News(m_data.LastNews);
    return row >= 0 ? m_items->ItemAt(row) : nullptr;
}

void TNewsView::NewsBoxClick(int row, bool programmatic) {
    KxGuard(HandlerPrefix("NewsBoxClick"), [&] {
        TNews* item = m_items->ItemAt(row);
        if (!item) return;
        m_row = row;
        if (SelectedRow() != row) SelectNewsRow(row);
        // Only a user click marks an unread item as read, and only with auto-marking on.
        if (item->Unread && !programmatic && m_data.MarkAsReadAuto)
            if (TNewsStore* store = Kx().News) store->noMarkAsRead(item);
        ShowSelected();
        SetModified();
    });
}

// Shows the selected row's item unless it is shown already. An item whose
// text file has gone is removed; the row that takes its place is shown in
// its stead (a loop, so that a run of vanished files cannot nest deeply).
void TNewsView::ShowSelected() {
    for (;;) {
        TNews* item = m_items->ItemAt(SelectedRow());
        // Stops when no row is selected or its item is already on show.
        if (!item || item->ID == m_data.LastNews) return;
        // The ID is recorded before the file check, so the same vanished item is never tried
        // twice.
        m_data.LastNews = item->ID;
        if (QFile::exists(item->TextFileName())) {
            ShowText(item);
            return;
        }
        m_text->clear();
        TNewsStore* store = Kx().News;
        if (!store) return;
        // If deleting the item reaches NewsDeleteItem, that call selects the next row and sets
        // m_reshow instead of recursing; without it the loop ends.
        m_reshow = false;
        {
            TFlagSet inShow(m_inShow);
            store->noDelete(item);
        }
        if (!m_reshow) return;
        m_reshow = false;
        m_row = SelectedRow();
    }
}

void TNewsView::ShowText(TNews* item) {
    KxGuard(HandlerPrefix("ShowText"), [&] {
        QFont font = NewsQFont(m_data.font);
        // A null item only applies the font, wrapping and colour and leaves the text as it is.
        const bool table = item && NewsTextIsTable(item->Title);
        if (table) {
            // The feed's tables line up only in a fixed font, unwrapped.
            font.setFamily(kTableFontName);
            m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
            m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        } else {
            m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        m_text->setFont(font);
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::Text, FontColor(m_data.font.color));
        m_text->setPalette(pal);
        // The text file's lines are joined with newlines into the pane.
        if (item) m_text->setPlainText(ReadNewsText(*item).join(QLatin1Char('\n')));
    });
}

void TNewsView::ShowNewest(TNewsGroup* group) {
    KxGuard(HandlerPrefix("ShowNewest"), [&] {
        const int row = m_groups->RowOf(group);
        if (row < 0) return;
        // Row 0 is selected after the reload whatever NewsLast says.
        NGBoxClick(row, true);
        if (m_items->rowCount() == 0) return;
        SelectNewsRow(0);
        NewsBoxClick(0, true);
    });
}

// ---- INewsView ----

TNewsGroup* TNewsView::NewsSelectedGroup() const {
    const QModelIndex current = m_ngBox->currentIndex();
    return current.isValid() ? m_groups->GroupAt(current.row()) : nullptr;
}

void TNewsView::RefreshNGCounters(TNewsGroup* group) {
    m_groups->RowChanged(m_groups->RowOf(group));
}

void TNewsView::NewsRepaint(TNewsGroup* group, bool arrival) {
    const int row = m_groups->RowOf(group);
    // The group is reloaded as a programmatic click; arrival lets NGBoxClick jump to the newest
    // item.
    if (row >= 0) NGBoxClick(row, true, arrival);
}

void TNewsView::NewsReassign(TNews* item) {
    m_items->RowChanged(m_items->RowOf(item));
}

void TNewsView::NewsDeleteItem(TNews* item) {
    const int row = m_items->RowOf(item);
    if (row < 0) return;
    // Whether the removed row was the selected one decides the rest: only then is another item
    // shown.
    const bool wasSelected = row == SelectedRow();
    {
        TFlagSet guard(m_programmatic);
        m_items->RemoveRow(row);
    }
    const int rows = m_items->rowCount();
    if (!wasSelected) {
        // When another row is removed, m_row follows the selected row to its new index.
        if (SelectedRow() >= 0) m_row = SelectedRow();
        return;
    }
    if (rows == 0) {
        m_text->clear();
        return;
    }
    // The row that slid into place is chosen, or the last one when the end was removed: removing
    // row 5 of 6 leaves 5 rows, so row 4 is selected.
    const int next = row < rows ? row : rows - 1;
    SelectNewsRow(next);
    m_row = next;
    if (m_inShow)
        m_reshow = true; // ShowSelected goes on with it
    else
        ShowSelected();
}

void TNewsView::NewsGroupAdded(TNewsGroup* group) {
    TFlagSet guard(m_programmatic);
    m_groups->AddGroup(group);
}

void TNewsView::NewsCleared() {
    TFlagSet guard(m_programmatic);
    m_items->SetItems({});
    m_groups->SetGroups({});
    m_text->clear();
}

// ---- Settings ----

void TNewsView::SetData(const TNewsWindowData& data) {
    KxGuard(HandlerPrefix("SetData"), [&] {
        m_data = data;
        // Page mode always keeps fixed splitter positions, whatever the stored data says.
        if (m_mode == NewsPage) m_data.FixedSplitersPosition = true;
        // Redraws the shown item with the new font and colour.
        ShowText(ShownItem());
        LayoutSplitters();
    });
}

void TNewsView::ApplyDefaults() {
    KxGuard(HandlerPrefix("ApplyDefaulTNewsConfig"), [&] {
        m_data.Apply(DefaultNewsConfig());
        if (m_mode == NewsPage) m_data.FixedSplitersPosition = true;
        // LastNews is cleared so ShowSelected reloads the current item with the default font.
        m_data.LastNews = -1;
        ShowText(nullptr);
        ShowSelected();
        LayoutSplitters();
        SetModified();
    });
}

void TNewsView::UpdateDefaults() {
    KxGuard(HandlerPrefix("UpdateDefaulTNewsConfig"), [&] {
        // The view's settings are copied into the shared default config, which is then saved to
        // the settings file.
        m_data.Update(DefaultNewsConfig());
        if (TKXIniFile* ini = Kx().Ini.get()) {
            DefaultNewsConfig().Save(*ini);
            ini->UpdateFile();
        }
    });
}

// ---- Splitters ----

int TNewsView::Splitter1Position() const {
    // value(0) gives 0 when the splitter has no panes.
    return m_split1->sizes().value(0);
}

int TNewsView::Splitter2Position() const {
    return m_split2->sizes().value(0);
}

void TNewsView::LayoutSplitters() {
    KxGuard(HandlerPrefix("FormResize"), [&] {
        // m_laying stops re-entry through the resize that setGeometry causes, and keeps
        // OnSplitterMoved from recording these moves.
        if (m_laying) return;
        TFlagSet laying(m_laying);
        m_split1->setGeometry(rect());
        const int h = height(), w = width();
        if (h <= 0 || w <= 0) return;
        int p1 = 0, p2 = 0;
        if (m_data.FixedSplitersPosition) {
            p1 = m_data.FixedSpliter1Position;
            p2 = m_data.FixedSpliter2Position;
        } else {
            p1 = RoundEven(h * m_data.SplitNews1Ratio);
            // Example: height 600 and ratio 0.3 give p1 180; with a 4-pixel handle the sizes are
            // {180, 416}. p1 is then clamped to at most height minus handle width.
            p2 = RoundEven(w * m_data.SplitNews2Ratio);
        }
        const int h1 = m_split1->handleWidth(), h2 = m_split2->handleWidth();
        p1 = std::clamp(p1, 0, std::max(0, h - h1));
        p2 = std::clamp(p2, 0, std::max(0, w - h2));
        m_split1->setSizes({p1, h - h1 - p1});
        m_split2->setSizes({p2, w - h2 - p2});
    });
}

void TNewsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutSplitters();
}

void TNewsView::OnSplitterMoved(int which, int pos) {
    KxGuard(HandlerPrefix(which == 1 ? "SplitNews1Moved" : "SplitNews2Moved"), [&] {
        if (m_laying) return;
        if (which == 1) {
            // Ratios are taken only for a positive position and size; fixed positions are recorded
            // only in fixed mode.
            if (pos > 0 && height() > 0) m_data.SplitNews1Ratio = double(pos) / height();
            if (m_data.FixedSplitersPosition) m_data.FixedSpliter1Position = pos;
        } else {
            if (pos > 0 && width() > 0) m_data.SplitNews2Ratio = double(pos) / width();
            if (m_data.FixedSplitersPosition) m_data.FixedSpliter2Position = pos;
        }
        SetModified();
    });
}

// ---- Fonts and drawing ----

void TNewsView::ApplyMainFont() {
    KxGuard(HandlerPrefix("noChangeListBoxFont"), [&] {
        const QFont font = NewsListFont();
        for (QTreeView* list : {m_ngBox, m_newsBox}) {
            list->setFont(font);
            list->header()->setFont(font);
            // The header is as tall as one line of the list font, plus its leading, plus 4 pixels.
            list->header()->setFixedHeight(QFontMetrics(font).height() +
                                           QFontMetrics(font).leading() + 4);
            list->header()->viewport()->update();
        }
        m_items->SetListFont(font);
    });
}

void TNewsView::RefreshLists() {
    m_ngBox->viewport()->update();
    m_newsBox->viewport()->update();
}

// ---- The pop-up menu ----

void TNewsView::PreparePopup() {
    KxGuard(HandlerPrefix("PopupMenuPopup"), [&] {
        const bool haveGroup = NewsSelectedGroup() != nullptr;
        TNews* item = m_items->ItemAt(SelectedRow());
        // Tags 1 to 7 and 11 exist in both modes; only tag 10 needs the null check below.
        MenuItem(1)->setEnabled(haveGroup);
        MenuItem(2)->setEnabled(haveGroup);
        MenuItem(3)->setEnabled(item && item->Unread);
        MenuItem(4)->setEnabled(item && !item->Unread);
        MenuItem(7)->setChecked(m_data.MarkAsReadAuto);
        MenuItem(11)->setChecked(m_data.NewsLast);
        if (QAction* fixed = MenuItem(10)) fixed->setChecked(m_data.FixedSplitersPosition);
    });
}

void TNewsView::MenuClick(int tag) {
    KxGuard(HandlerPrefix("PopupMenuClick"), [&] {
        TNewsStore* store = Kx().News;
        TNews* item = m_items->ItemAt(SelectedRow());
        switch (tag) {
        case 1:
            if (store && NewsSelectedGroup()) store->noMarkAllAsRead_Repaint(NewsSelectedGroup());
            break;
        case 2:
            if (store && NewsSelectedGroup()) store->noMarkAllAsUnRead_Repaint(NewsSelectedGroup());
            break;
        case 3:
            if (store && item) store->noMarkAsRead(item);
            break;
        case 4:
            if (store && item) store->noMarkAsUnRead(item);
            break;
        case 5:
            // A warning is shown when no opener is set or the opener reports failure.
            if (!NewsPropertiesOpener() || !NewsPropertiesOpener()())
                MessageDlg2(T(QStringLiteral("Для получения новостей необходимо установить сервис "
                                             "Galvorin Internet Server.")),
                            TMsgDlgType::Warning, mbOK);
            break;
        case 6:
            ChooseFont();
            break;
        case 7:
            m_data.MarkAsReadAuto = !m_data.MarkAsReadAuto;
            SetModified();
            break;
        case 8:
            UpdateDefaults();
            break;
        case 9:
            ApplyDefaults();
            break;
        case 10:
            if (m_mode == NewsWindow) ToggleFixed();
            break;
        case 11:
            m_data.NewsLast = !m_data.NewsLast;
            SetModified();
            break;
        default:
            break;
        }
    });
}

void TNewsView::ChooseFont() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, NewsQFont(m_data.font), this);
    // Cancelling the dialog leaves the font unchanged.
    if (!ok) return;
    m_data.font = NewsFontFromQFont(chosen, m_data.font);
    // LastNews is cleared so ShowSelected redraws the current item in the new font.
    m_data.LastNews = -1;
    ShowText(nullptr);
    ShowSelected();
    SetModified();
}

void TNewsView::ToggleFixed() {
    // Positions are read before the flag flips: fixing freezes the splitters where they are, and
    // unfixing derives ratios from them, e.g. 200 of a 500-pixel height gives 0.4.
    const int p1 = Splitter1Position(), p2 = Splitter2Position();
    m_data.FixedSplitersPosition = !m_data.FixedSplitersPosition;
    if (m_data.FixedSplitersPosition) {
        m_data.FixedSpliter1Position = p1;
        m_data.FixedSpliter2Position = p2;
    } else {
        if (p1 > 0 && height() > 0) m_data.SplitNews1Ratio = double(p1) / height();
        if (p2 > 0 && width() > 0) m_data.SplitNews2Ratio = double(p2) / width();
    }
    SetModified();
}

// ---- Free routines ----

void noChangeMainFont() {
    KxGuard(QStringLiteral("noChangeMainFont: "), [] {
        TNewsStore* store = Kx().News;
        if (!store) return;
        for (INewsView* view : store->Views())
            if (auto* v = dynamic_cast<TNewsView*>(view)) v->ApplyMainFont();
    });
}

std::function<bool()>& NewsPropertiesOpener() {
    // A single function-local opener, empty until assigned; MenuClick checks it before calling.
    static std::function<bool()> opener;
    return opener;
}

} // namespace kx
