/*
 * Builds the portfolio page. A tool row (synonyms toggle, catalogue, floating window, search box,
 * fixed-column toggle) sits above a splitter that holds the symbol grid and the synonym panel,
 * each with its navigator buttons. The symbol grid sees the symbol table through a
 * case-insensitive sorting proxy, while the synonym grid sees its table directly. Grid cursor
 * moves are pushed into the tables' current rows, and table row changes are pulled back into the
 * grids. m_syncing stops each direction from setting off the other. Edit, search and fixed-column
 * actions run inside Guard, and eventFilter sends the grids' Enter, Insert and Ctrl+Delete keys to
 * the same actions.
 */
#include "mn_Portfolio.h"

#include "mn_Catalogue.h"
#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "ws_MemTable.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kx {

namespace {

QToolButton* MakeButton(QWidget* parent, const QString& name, bool checkable = false) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setCheckable(checkable);
    // Auto-raise draws the button flat until the mouse is over it.
    b->setAutoRaise(true);
    return b;
}

QTableView* MakeGrid(QWidget* parent, const QString& name) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    // Selection is one whole row at a time. Editing starts on a double-click, the edit key or any
    // typed key, and rows are the font's line height plus 6 pixels.
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setAlternatingRowColors(true);
    return grid;
}

} // namespace

QIcon PaintNavigatorIcon(int kind) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Kinds 1 and 3 are drawn red and every other kind green, so an unlisted kind such as 5 comes
    // out as a green cross.
    QPen pen(kind == 1 || kind == 3 ? QColor(170, 30, 30) : QColor(20, 110, 40), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    switch (kind) {
    case 0: // add: a plus
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 1: // delete: a minus
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 2: { // post: a tick
        QPainterPath tick;
        tick.moveTo(3, 8.5);
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        p.drawPath(tick);
        break;
    }
    default: // cancel: a cross
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    return QIcon(pm);
}

TfrmPortfolioPage::TfrmPortfolioPage(TKxPortfolio* portfolio, QWidget* parent)
    : QWidget(parent), m_portfolio(portfolio) {
    setObjectName(QStringLiteral("PortfolioPage"));
    BuildUi();
    // The table connections are made only when there is a portfolio. Without one the page shows
    // empty grids, and its actions return early.
    if (m_portfolio) {
        TKxMemTable& st = m_portfolio->SymbolTable();
        TKxMemTable& yt = m_portfolio->SynonymTable();
        connect(&st, &TKxMemTable::currentRowChanged, this, [this] { SyncSymbolView(); });
        connect(&yt, &TKxMemTable::currentRowChanged, this, [this] { SyncSynonymView(); });
        connect(&st, &TKxMemTable::stateChanged, this, [this] { UpdatePanelState(); });
        connect(&st, &QAbstractItemModel::modelReset, this, [this] { SyncSymbolView(); });
        // Each time a new symbol is saved, a TKxNetRestart request is made.
        connect(m_portfolio, &TKxPortfolio::newSymbolSaved, this, [] { TKxNetRestart::Request(); });
    }
    // A language change re-runs Retranslate. The first run comes right after, once BuildUi has
    // created every widget it touches.
    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    Retranslate();
    SyncSymbolView();
    SyncSynonymView();
}

void TfrmPortfolioPage::BuildUi() {
    m_synonymsToggle = MakeButton(this, QStringLiteral("tbSynonyms"), true);
    // The toggle starts checked to match the visible panel. Its toggled signal is connected only
    // later in BuildUi, so this line does not call ShowSynonyms.
    m_synonymsToggle->setChecked(true);
    m_catalogue = MakeButton(this, QStringLiteral("tbCatalogue"));
    m_float = MakeButton(this, QStringLiteral("tbFloat"));
    m_searchLabel = new QLabel(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edSearch"));
    m_search->setMaximumWidth(160);
    // The label's mnemonic puts the focus in the search box.
    m_searchLabel->setBuddy(m_search);
    m_fixColumn = MakeButton(this, QStringLiteral("tbFixColumn"), true);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 2, 2, 2);
    top->addWidget(m_synonymsToggle);
    top->addWidget(m_catalogue);
    top->addWidget(m_float);
    top->addSpacing(12);
    top->addWidget(m_searchLabel);
    top->addWidget(m_search);
    top->addWidget(m_fixColumn);
    top->addStretch();

    // Symbols: navigator over the grid.
    auto* symbolBox = new QWidget(this);
    auto* symbolNav = new QHBoxLayout;
    symbolNav->setContentsMargins(0, 0, 0, 0);
    // Add, delete, post and cancel, in this order. The index is both the icon kind and the index
    // that SymbolButton and the connects below use.
    const char* symNames[] = {"nbSymAdd", "nbSymDelete", "nbSymPost", "nbSymCancel"};
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = MakeButton(symbolBox, QString::fromLatin1(symNames[i]));
        b->setIcon(PaintNavigatorIcon(i));
        m_symbolButtons.append(b);
        symbolNav->addWidget(b);
    }
    symbolNav->addStretch();
    m_symbolGrid = MakeGrid(symbolBox, QStringLiteral("SymbolGrid"));
    auto* symbolLayout = new QVBoxLayout(symbolBox);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->addLayout(symbolNav);
    symbolLayout->addWidget(m_symbolGrid);

    // Synonyms: the panel at the right.
    m_synonymPanel = new QWidget(this);
    m_synonymPanel->setObjectName(QStringLiteral("SynonymPanel"));
    auto* synNav = new QHBoxLayout;
    synNav->setContentsMargins(0, 0, 0, 0);
    const char* synNames[] = {"nbSynAdd", "nbSynPost", "nbSynCancel"};
    // The synonym navigator has no delete button. Its three buttons (add, post, cancel) take the
    // plus, tick and cross icons, and DeleteSynonym is reached only through Ctrl+Delete.
    const int synKinds[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        QToolButton* b = MakeButton(m_synonymPanel, QString::fromLatin1(synNames[i]));
        b->setIcon(PaintNavigatorIcon(synKinds[i]));
        m_synonymButtons.append(b);
        synNav->addWidget(b);
    }
    synNav->addStretch();
    m_synonymGrid = MakeGrid(m_synonymPanel, QStringLiteral("SynonymGrid"));
    auto* synLayout = new QVBoxLayout(m_synonymPanel);
    synLayout->setContentsMargins(0, 0, 0, 0);
    synLayout->addLayout(synNav);
    synLayout->addWidget(m_synonymGrid);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(symbolBox);
    m_splitter->addWidget(m_synonymPanel);
    // The symbols take three parts of any extra width and the synonyms two.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_splitter);

    if (m_portfolio) {
        // Without a portfolio the grids get no model and m_symbolProxy stays null. The code that
        // uses it either checks the proxy or returns earlier on a missing portfolio.
        m_symbolProxy = new QSortFilterProxyModel(this);
        m_symbolProxy->setSourceModel(&m_portfolio->SymbolTable());
        m_symbolProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
        // Dynamic sorting keeps rows ordered by column 0 as names are edited. Proxy rows therefore
        // differ from table rows, and every hand-off between grid and table maps through the
        // proxy.
        m_symbolProxy->setDynamicSortFilter(true);
        m_symbolProxy->sort(0, Qt::AscendingOrder);
        m_symbolGrid->setModel(m_symbolProxy);
        m_synonymGrid->setModel(&m_portfolio->SynonymTable());
        m_symbolGrid->setColumnWidth(0, 90);
        m_symbolGrid->setColumnWidth(1, 40);
        m_synonymGrid->setColumnWidth(0, 100);
        // A view's selection model exists only after setModel, so these connections must follow
        // it.
        connect(m_symbolGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) { SymbolViewMoved(current); });
        connect(m_synonymGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) { SynonymViewMoved(current); });
    }
    // The filter sees the grids' keys before the grids do, and the symbol grid's resizes, which
    // move the fixed column.
    m_symbolGrid->installEventFilter(this);
    m_synonymGrid->installEventFilter(this);

    connect(m_synonymsToggle, &QToolButton::toggled, this, [this](bool on) { ShowSynonyms(on); });
    connect(m_catalogue, &QToolButton::clicked, this, [this] { OpenCatalogue(); });
    connect(m_float, &QToolButton::clicked, this, [this] { Q_EMIT floatingWindowRequested(); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) { Search(t); });
    connect(m_fixColumn, &QToolButton::toggled, this, [this](bool on) { FixColumn(on); });
    connect(m_symbolButtons[0], &QToolButton::clicked, this, [this] { AddSymbol(); });
    connect(m_symbolButtons[1], &QToolButton::clicked, this, [this] { DeleteSymbol(); });
    connect(m_symbolButtons[2], &QToolButton::clicked, this, [this] { PostSymbol(); });
    connect(m_symbolButtons[3], &QToolButton::clicked, this, [this] { CancelSymbol(); });
    connect(m_synonymButtons[0], &QToolButton::clicked, this, [this] { AddSynonym(); });
    connect(m_synonymButtons[1], &QToolButton::clicked, this, [this] { PostSynonym(); });
    connect(m_synonymButtons[2], &QToolButton::clicked, this, [this] { CancelSynonym(); });
}

void TfrmPortfolioPage::Retranslate() {
    m_synonymsToggle->setText(T(QStringLiteral("Синонимы")));
    m_catalogue->setText(T(QStringLiteral("Каталог символов")));
    m_float->setText(T(QStringLiteral("Плавающее окно")));
    m_searchLabel->setText(T(QStringLiteral(" Поиск:")));
    m_fixColumn->setText(T(QStringLiteral("Фиксация колонки")));
    const QStringList symTips = {
        T(QStringLiteral("Добавить символ")), T(QStringLiteral("Удалить символ")),
        T(QStringLiteral("Сохранить изменения")), T(QStringLiteral("Отменить изменения"))};
    // The tip lists match the button counts, four and three, index for index.
    for (int i = 0; i < m_symbolButtons.size(); ++i)
        m_symbolButtons[i]->setToolTip(symTips[i]);
    const QStringList synTips = {T(QStringLiteral("Добавить новый синоним")),
                                 T(QStringLiteral("Сохранить изменения")),
                                 T(QStringLiteral("Отменить изменения"))};
    for (int i = 0; i < m_synonymButtons.size(); ++i)
        m_synonymButtons[i]->setToolTip(synTips[i]);
    if (m_portfolio) {
        // The tables set their own column headers in the new language.
        m_portfolio->SymbolTable().RetranslateHeaders();
        m_portfolio->SynonymTable().RetranslateHeaders();
    }
}

QToolButton* TfrmPortfolioPage::SymbolButton(int index) const {
    // An index out of range gives null instead of failing.
    return m_symbolButtons.value(index, nullptr);
}

QToolButton* TfrmPortfolioPage::SynonymButton(int index) const {
    return m_synonymButtons.value(index, nullptr);
}

void TfrmPortfolioPage::Guard(const QString& prefix, const std::function<void()>& work) {
    KxGuard(prefix, work);
}

// ---- Keeping the grids and the tables' current rows together ----

void TfrmPortfolioPage::SyncSymbolView() {
    // Pulls the table's current row into the grid. m_syncing is held because setCurrentIndex fires
    // currentRowChanged, and SymbolViewMoved would otherwise try to move the table again.
    if (!m_portfolio || m_syncing) return;
    m_syncing = true;
    const int row = m_portfolio->SymbolTable().RecNo();
    const QModelIndex source = m_portfolio->SymbolTable().index(row, 0);
    // RecNo below zero (no current record), or a row the proxy cannot map, leaves the grid's
    // cursor where it is.
    const QModelIndex at = row >= 0 ? m_symbolProxy->mapFromSource(source) : QModelIndex();
    if (at.isValid()) {
        // The grid keeps its current column, and column 0 when it has none.
        const int column = qMax(0, m_symbolGrid->currentIndex().column());
        m_symbolGrid->setCurrentIndex(at.siblingAtColumn(column));
    }
    m_syncing = false;
}

void TfrmPortfolioPage::SyncSynonymView() {
    // Same as SyncSymbolView, but the synonym grid shows table rows directly, so no mapping is
    // needed.
    if (!m_portfolio || m_syncing) return;
    m_syncing = true;
    const int row = m_portfolio->SynonymTable().RecNo();
    if (row >= 0) {
        const int column = qMax(0, m_synonymGrid->currentIndex().column());
        m_synonymGrid->setCurrentIndex(m_portfolio->SynonymTable().index(row, column));
    }
    m_syncing = false;
}

void TfrmPortfolioPage::SymbolViewMoved(const QModelIndex& current) {
    // Pushes a grid cursor move into the table. Invalid indexes, and moves made while syncing, are
    // ignored.
    if (!m_portfolio || m_syncing || !current.isValid()) return;
    Guard(QStringLiteral("Symbol.Scroll "), [&] {
        TKxMemTable& st = m_portfolio->SymbolTable();
        const int row = m_symbolProxy->mapToSource(current).row();
        // When the table is already on that row, nothing is moved.
        if (row != st.RecNo() && !st.MoveTo(row)) {
            // The table stayed (a pending edit was refused): so does the grid.
            QMetaObject::invokeMethod(
                this, [this] { SyncSymbolView(); }, Qt::QueuedConnection);
        }
    });
}

void TfrmPortfolioPage::SynonymViewMoved(const QModelIndex& current) {
    if (!m_portfolio || m_syncing || !current.isValid()) return;
    Guard(QStringLiteral("Synonym.Scroll "), [&] {
        TKxMemTable& yt = m_portfolio->SynonymTable();
        // Grid rows are table rows here, so current.row() goes to MoveTo unmapped.
        if (current.row() != yt.RecNo() && !yt.MoveTo(current.row()))
            QMetaObject::invokeMethod(
                this, [this] { SyncSynonymView(); }, Qt::QueuedConnection);
    });
}

void TfrmPortfolioPage::UpdatePanelState() {
    if (!m_portfolio) return;
    // A new symbol has no ID yet, so it cannot take links until it is stored.
    const bool inserting =
        m_portfolio->SymbolTable().State() == TKxMemTable::TState::Insert && !m_postTried;
    m_synonymPanel->setEnabled(!inserting);
    m_synonymGrid->setEnabled(!inserting);
}

// ---- Actions ----

void TfrmPortfolioPage::Search(const QString& text) {
    Guard(QStringLiteral("Search "), [&] {
        // The proxy is searched in its sorted order and the cursor goes to the first name that is
        // not less than the trimmed key, case ignored, or to the last row when every name is less.
        // Example: names ABC, DEF, XYZ; "d" goes to DEF, "zz" to XYZ and an empty key to ABC.
        if (!m_symbolProxy || m_symbolProxy->rowCount() == 0) return;
        const QString key = text.trimmed();
        int target = m_symbolProxy->rowCount() - 1;
        for (int r = 0; r < m_symbolProxy->rowCount(); ++r) {
            const QString name = m_symbolProxy->index(r, 0).data().toString();
            if (QString::compare(name, key, Qt::CaseInsensitive) >= 0) {
                target = r;
                break;
            }
        }
        // Moving the grid's cursor fires SymbolViewMoved, which moves the table to the found
        // record.
        m_symbolGrid->setCurrentIndex(m_symbolProxy->index(target, 0));
        m_symbolGrid->scrollTo(m_symbolProxy->index(target, 0));
    });
}

TfrmCatalogue* TfrmPortfolioPage::OpenCatalogue() {
    // The catalogue opens with the page's top-level window as its parent.
    return TfrmCatalogue::Open(m_portfolio, window());
}

void TfrmPortfolioPage::ShowSynonyms(bool show) {
    // When called directly, the toggle is brought into step. Its toggled signal calls this again
    // with the same value, which then finds them equal and stops after one level.
    if (m_synonymsToggle->isChecked() != show) m_synonymsToggle->setChecked(show);
    m_synonymPanel->setVisible(show);
    // Handle 1 is the divider between the two widgets, hidden with the panel so no bare divider is
    // left.
    if (m_splitter->handle(1)) m_splitter->handle(1)->setVisible(show);
}

void TfrmPortfolioPage::FixColumn(bool fixed) {
    // Brings the toggle into step, just as ShowSynonyms does.
    if (m_fixColumn->isChecked() != fixed) m_fixColumn->setChecked(fixed);
    Guard(QStringLiteral("FixColumn "), [&] {
        // The overlay is created on the first fix, and only when there is a proxy. Later calls
        // only show or hide it.
        if (fixed && !m_fixedView && m_symbolProxy) {
            // A second view over the same model and selection, showing only
            // the name column, laid over the grid's left edge.
            m_fixedView = new QTableView(m_symbolGrid);
            m_fixedView->setObjectName(QStringLiteral("SymbolGridFixed"));
            m_fixedView->setModel(m_symbolProxy);
            // Sharing the selection model keeps the current row highlighted in both views.
            m_fixedView->setSelectionModel(m_symbolGrid->selectionModel());
            m_fixedView->setSelectionBehavior(QAbstractItemView::SelectRows);
            m_fixedView->setEditTriggers(m_symbolGrid->editTriggers());
            // Without focus, keys and editing stay with the main grid underneath.
            m_fixedView->setFocusPolicy(Qt::NoFocus);
            m_fixedView->verticalHeader()->hide();
            m_fixedView->verticalHeader()->setDefaultSectionSize(
                m_symbolGrid->verticalHeader()->defaultSectionSize());
            m_fixedView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            m_fixedView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_fixedView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_fixedView->setVerticalScrollMode(m_symbolGrid->verticalScrollMode());
            m_fixedView->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
            for (int c = 1; c < m_symbolProxy->columnCount(); ++c)
                m_fixedView->setColumnHidden(c, true);
            // The scroll bars follow each other both ways. setValue with an unchanged value emits
            // no valueChanged, so the pair does not loop.
            connect(m_fixedView->verticalScrollBar(), &QAbstractSlider::valueChanged,
                    m_symbolGrid->verticalScrollBar(), &QAbstractSlider::setValue);
            connect(m_symbolGrid->verticalScrollBar(), &QAbstractSlider::valueChanged,
                    m_fixedView->verticalScrollBar(), &QAbstractSlider::setValue);
            // The overlay follows later width changes of column 0 and is placed again.
            connect(m_symbolGrid->horizontalHeader(), &QHeaderView::sectionResized, this,
                    [this](int section, int, int size) {
                        if (section == 0 && m_fixedView) {
                            m_fixedView->setColumnWidth(0, size);
                            PlaceFixedView();
                        }
                    });
            // Columns added to the proxy later are hidden in the overlay as well.
            connect(m_symbolProxy, &QAbstractItemModel::columnsInserted, this, [this] {
                for (int c = 1; c < m_symbolProxy->columnCount(); ++c)
                    m_fixedView->setColumnHidden(c, true);
            });
        }
        // Without a proxy no overlay exists, and the toggle only changes its checked state.
        if (!m_fixedView) return;
        m_fixedView->setVisible(fixed);
        if (fixed) {
            // The width and scroll position may have changed while the overlay was hidden, so they
            // are copied again each time it is shown.
            m_fixedView->setColumnWidth(0, m_symbolGrid->columnWidth(0));
            m_fixedView->verticalScrollBar()->setValue(m_symbolGrid->verticalScrollBar()->value());
            PlaceFixedView();
            m_fixedView->raise();
        }
    });
}

void TfrmPortfolioPage::PlaceFixedView() {
    // Only a visible overlay is placed. It sits inside the grid's frame, as wide as column 0 and
    // as tall as the header plus the viewport, so it covers both.
    if (!m_fixedView || !m_fixedView->isVisible()) return;
    const int frame = m_symbolGrid->frameWidth();
    m_fixedView->setGeometry(frame, frame, m_symbolGrid->columnWidth(0),
                             m_symbolGrid->viewport()->height() +
                                 m_symbolGrid->horizontalHeader()->height());
}

void TfrmPortfolioPage::AddSymbol() {
    Guard(QStringLiteral("Symbol.Append "), [&] {
        if (!m_portfolio) return;
        // Cleared so a new insert disables the synonym panel until a post is tried. If Append
        // refuses, nothing else changes.
        m_postTried = false;
        TKxMemTable& st = m_portfolio->SymbolTable();
        if (!st.Append()) return;
        // The panel state is set first, then the grid moves to the new row and takes the focus for
        // typing.
        UpdatePanelState();
        SyncSymbolView();
        m_symbolGrid->setFocus();
    });
}

void TfrmPortfolioPage::DeleteSymbol() {
    Guard(QStringLiteral("Symbol.Delete "), [&] {
        if (!m_portfolio) return;
        TKxMemTable& st = m_portfolio->SymbolTable();
        // Nothing happens with no current record. A record still being inserted is not stored yet,
        // so it is dropped with Cancel and no question.
        if (st.RecNo() < 0) return;
        if (st.State() == TKxMemTable::TState::Insert) {
            st.Cancel();
            return;
        }
        // Only a Yes answer deletes a stored record. No, or closing the message window, keeps it.
        if (MessageDlg2(T(QStringLiteral("Удалить запись?")), TMsgDlgType::Confirmation,
                        mbYes | mbNo) != mrYes)
            return;
        st.Delete();
    });
}

void TfrmPortfolioPage::PostSymbol() {
    Guard(QStringLiteral("Symbol.Post "), [&] {
        if (!m_portfolio) return;
        // Set before Post, so UpdatePanelState enables the synonym panel after the attempt whether
        // or not the table left Insert.
        m_postTried = true;
        m_portfolio->SymbolTable().Post();
        UpdatePanelState();
    });
}

void TfrmPortfolioPage::CancelSymbol() {
    Guard(QStringLiteral("Symbol.Cancel "), [&] {
        if (!m_portfolio) return;
        m_portfolio->SymbolTable().Cancel();
        m_postTried = false;
        UpdatePanelState();
        SyncSymbolView();
    });
}

void TfrmPortfolioPage::AddSynonym() {
    Guard(QStringLiteral("Synonym.Append "), [&] {
        if (!m_portfolio) return;
        if (m_portfolio->SynonymTable().Append()) SyncSynonymView();
        // The grid takes the focus even when Append refused.
        m_synonymGrid->setFocus();
    });
}

void TfrmPortfolioPage::DeleteSynonym() {
    Guard(QStringLiteral("Synonym.Delete "), [&] {
        // The same rules as DeleteSymbol: nothing without a current record, an unstored insert is
        // dropped without asking, and a stored one is deleted only after Yes.
        if (!m_portfolio) return;
        TKxMemTable& yt = m_portfolio->SynonymTable();
        if (yt.RecNo() < 0) return;
        if (yt.State() == TKxMemTable::TState::Insert) {
            yt.Cancel();
            return;
        }
        if (MessageDlg2(T(QStringLiteral("Удалить запись?")), TMsgDlgType::Confirmation,
                        mbYes | mbNo) != mrYes)
            return;
        yt.Delete();
    });
}

void TfrmPortfolioPage::PostSynonym() {
    Guard(QStringLiteral("Synonym.Post "), [&] {
        // Unlike CancelSynonym, this does not re-sync the grid afterwards.
        if (m_portfolio) m_portfolio->SynonymTable().Post();
    });
}

void TfrmPortfolioPage::CancelSynonym() {
    Guard(QStringLiteral("Synonym.Cancel "), [&] {
        if (!m_portfolio) return;
        m_portfolio->SynonymTable().Cancel();
        SyncSynonymView();
    });
}

bool TfrmPortfolioPage::eventFilter(QObject* watched, QEvent* event) {
    // Any resize of the symbol grid moves the overlay to match.
    if (watched == m_symbolGrid && event->type() == QEvent::Resize) PlaceFixedView();
    if (event->type() == QEvent::KeyPress && m_portfolio) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Both the main Return key and the keypad Enter count.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_symbolGrid) {
            // An open cell editor takes its own keys, so this is the grid's Enter.
            if (enter && m_portfolio->SymbolTable().Editing()) {
                PostSymbol();
                return true;
            }
            // Insert always starts a new record in this grid, and the key is consumed.
            if (key->key() == Qt::Key_Insert) {
                AddSymbol();
                return true;
            }
            // Only Ctrl+Delete deletes; a plain Delete goes on to the grid.
            if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
                DeleteSymbol();
                return true;
            }
        } else if (watched == m_synonymGrid) {
            // Enter posts an edited synonym, and Enter outside editing goes on to the grid.
            if (enter && m_portfolio->SynonymTable().Editing()) {
                PostSynonym();
                return true;
            }
            if (key->key() == Qt::Key_Insert) {
                AddSynonym();
                return true;
            }
            if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
                DeleteSynonym();
                return true;
            }
        }
    }
    // Every event not consumed above goes on unchanged.
    return QWidget::eventFilter(watched, event);
}

} // namespace kx
