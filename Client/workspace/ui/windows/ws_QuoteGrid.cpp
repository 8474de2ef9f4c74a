/*
 * Draws the quote table: a QTableView over a TQuoteModel, with TQuoteHeader for the titles and
 * TQuoteDelegate painting each cell with the window's font, colour and change marks. Widths live
 * in m_columns and ApplyWidths pushes them to the header with m_resizing set, so these resizes are
 * not taken for the user's. A user resize updates m_columns, refits the filler column and emits
 * userChanged. Rows can be dragged only within the same grid; the model moves them and reports
 * rowDropped.
 */
#include "ws_QuoteGrid.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "ws_QuoteDialogs.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"
#include "ws_UtilsUi.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

namespace kx {

namespace {

// Used to turn points into pixels as points * 96 / 72.
constexpr int kPixelsPerInch = 96;
constexpr int kMarkWidth = 12;

// The design font of the grid before any settings arrive.
TKxFont DesignFont() {
    TKxFont f;
    f.name = QStringLiteral("MS Sans Serif");
    f.height = -15;
    f.size = 11;
    f.pitch = fpFixed;
    return f;
}

// The three change marks, 12 pixels wide and 8 high.
void PaintMark(QPainter* p, TQuoteMark mark, int left, int top) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(Qt::NoPen);
    switch (mark) {
    case TQuoteMark::Up:
        p->setBrush(QColor(0x00, 0x99, 0x33));
        // A triangle with its base on row top+7, from left+2 to left+10, and its tip at left+6,
        // top. The down mark mirrors it.
        p->drawPolygon(QPolygon(
            {QPoint(left + 2, top + 7), QPoint(left + 10, top + 7), QPoint(left + 6, top)}));
        break;
    case TQuoteMark::Down:
        p->setBrush(QColor(0xcc, 0x11, 0x11));
        p->drawPolygon(
            QPolygon({QPoint(left + 2, top), QPoint(left + 10, top), QPoint(left + 6, top + 7)}));
        break;
    case TQuoteMark::Unchanged:
        p->setBrush(QColor(0x70, 0x70, 0x70));
        p->drawRect(QRect(left + 2, top + 3, 9, 2));
        break;
    case TQuoteMark::None:
        break;
    }
    p->restore();
}

class TQuoteDelegate : public QStyledItemDelegate {
public:
    explicit TQuoteDelegate(TQuoteGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        try {
            const QRect r = option.rect;
            p->fillRect(r, Qt::white);
            const auto* model = m_grid->Model();
            const int row = index.row(), column = index.column();
            // The cell is already cleared to white, so rows without a symbol and cells not drawn
            // stay blank.
            if (model->Symbols().isEmpty() || !model->SymbolAt(row)) return;
            if (!QuoteCellDrawn(column, r.width())) return;
            if (column == QuoteMarkColumn) {
                const auto mark = TQuoteMark(index.data(TQuoteModel::MarkRole).toInt());
                if (mark == TQuoteMark::None) return;
                // Example: a 20-pixel cell with 18-pixel rows gives left = r.left()+4 and top =
                // r.top()+6, or r.top()+7 for the down mark.
                const int left = r.left() + (r.width() - kMarkWidth) / 2;
                int top = r.top() + (m_grid->DataRowHeight() - 10) / 2 + 2;
                if (mark == TQuoteMark::Down) ++top;
                PaintMark(p, mark, left, top);
                return;
            }
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) return;
            p->save();
            p->setClipRect(r);
            p->setFont(m_grid->RowFont(row));
            p->setPen(QuoteFontColor(m_grid->QuoteFont()));
            // Texts sit 2 pixels in from the sides and 2 pixels higher.
            const QRect t = r.adjusted(2, -2, -2, -2);
            p->drawText(t, index.data(Qt::TextAlignmentRole).toInt(), text);
            p->restore();
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TfrmQuote.qGridDrawCell:") + ExceptionText(e));
        } catch (...) {
            ErrorLog(QStringLiteral("TfrmQuote.qGridDrawCell:") + UnknownExceptionText());
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(m_grid->columnWidth(index.column()), m_grid->DataRowHeight());
    }

private:
    TQuoteGrid* m_grid;
};

} // namespace

int QuoteFontHeight(const TKxFont& font) {
    // A nonzero point size wins and comes back as a negative pixel height: size 9 gives -(9*96/72)
    // = -12. With size 0 the stored height is used as it is.
    return font.size != 0 ? -MulDiv(font.size, kPixelsPerInch, 72) : font.height;
}

QFont ToQuoteQFont(const TKxFont& font) {
    return WinFontToQFont(font, QStringLiteral("Arial CYR"));
}

TKxFont FromQuoteQFont(const QFont& font, const TKxFont& base) {
    return WinFontFromQFont(font, base);
}

QColor QuoteFontColor(const TKxFont& font) {
    const auto c = quint32(font.color);
    // Otherwise the low byte is red, the next green and the next blue: 0x00336699 gives red 0x99,
    // green 0x66 and blue 0x33.
    if (c & 0xFF000000u) return Qt::black; // a system colour: window text
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QFont QuoteHeaderFont() {
    // Falls back to Arial at 8 points when the main font name or size is unset. Size 9 gives 12
    // pixels, and RowHeight adds 5, making 17.
    QFont f(Kx().MainFont.isEmpty() ? QStringLiteral("Arial") : Kx().MainFont);
    const int size = Kx().MainFontSize > 0 ? Kx().MainFontSize : 8;
    f.setPixelSize(MulDiv(size, kPixelsPerInch, 72));
    return f;
}

// ---- Header ----

TQuoteHeader::TQuoteHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionsMovable(false);
    setMinimumSectionSize(0);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setFont(QuoteHeaderFont());
}

int TQuoteHeader::RowHeight() const {
    return QuoteHeaderFont().pixelSize() + 5;
}

QSize TQuoteHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(RowHeight());
    return s;
}

void TQuoteHeader::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    p->save();
    // A raised look: white lines on top and left, grey on bottom and right. The title is then
    // drawn 2 pixels in, clipped, and skipped for sections 3 pixels wide or less.
    p->fillRect(rect, palette().color(QPalette::Button));
    p->setPen(Qt::white);
    p->drawLine(rect.topLeft(), rect.topRight());
    p->drawLine(rect.topLeft(), rect.bottomLeft());
    p->setPen(Qt::gray);
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->drawLine(rect.topRight(), rect.bottomRight());
    const QString text =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    if (!text.isEmpty() && rect.width() > 3) {
        p->setClipRect(rect);
        p->setFont(QuoteHeaderFont());
        p->setPen(palette().color(QPalette::WindowText));
        p->drawText(rect.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p->restore();
}

// ---- Grid ----

TQuoteGrid::TQuoteGrid(int gridKind, QWidget* parent)
    : QTableView(parent), m_model(new TQuoteModel(gridKind, this)),
      m_header(new TQuoteHeader(this)) {
    setHorizontalHeader(m_header);
    setModel(m_model);
    setItemDelegate(new TQuoteDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The horizontal bar starts off, and FitFiller turns it on when the columns need it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QHeaderView::sectionResized, this, &TQuoteGrid::SectionResized);
    connect(m_model, &TQuoteModel::rowDropped, this, &TQuoteGrid::RowDropped);
    // Set before the first ApplyWidths so that rows have a height before any settings arrive.
    SetQuoteFont(DesignFont());
    ApplyWidths();

    m_popup = new QMenu(this);
    m_mnuSymbols = m_popup->addAction(QString());
    m_mnuColumns = m_popup->addAction(QString());
    m_mnuFont = m_popup->addAction(QString());
    m_popup->addSeparator();
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->popup(viewport()->mapToGlobal(p)); });
    RetranslateMenu();
}

TQuoteGrid::~TQuoteGrid() = default;

void TQuoteGrid::ApplyWidths() {
    // The previous flag is restored rather than cleared, so a nested call keeps the outer caller's
    // guard on.
    const bool was = m_resizing;
    m_resizing = true;
    for (int i = 0; i < QuoteColumnCount; ++i)
        m_header->resizeSection(i, std::max<qint32>(m_columns.Widths[i], 0));
    m_resizing = was;
    FitFiller();
}

void TQuoteGrid::SetColumns(const TQuoteColumns& columns) {
    m_columns = columns;
    // Negative widths and hidden widths are clamped to 0 before they reach the header.
    for (auto& w : m_columns.Widths)
        w = std::max<qint32>(w, 0);
    for (auto& w : m_columns.Hided)
        w = std::max<qint32>(w, 0);
    ApplyWidths();
}

void TQuoteGrid::SetColumnWidths(const std::array<qint32, QuoteColumnCount>& widths) {
    TQuoteColumns c = m_columns;
    c.Widths = widths;
    SetColumns(c);
}

bool TQuoteGrid::ApplyColumnChecks(const std::array<bool, QuoteDataColumns>& checked) {
    // Which widths change is decided by ApplyChecks; the header and cells are redrawn whatever it
    // returns.
    const bool changed = m_columns.ApplyChecks(checked);
    ApplyWidths();
    viewport()->update();
    return changed;
}

void TQuoteGrid::FitFiller() {
    const bool was = m_resizing;
    m_resizing = true;
    const TQuoteFill fill = QuoteFillerFit(m_columns.Widths, viewport()->width());
    // QuoteFillerFit decides, for this viewport width, whether the filler column gets a new width
    // and whether the horizontal bar is needed. The stored width follows the header so that saving
    // keeps it.
    if (fill.setFiller) {
        m_columns.Widths[QuoteFillerColumn] = fill.filler;
        m_header->resizeSection(QuoteFillerColumn, fill.filler);
    }
    const auto policy = fill.horizontalBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
    m_resizing = was;
}

void TQuoteGrid::SectionResized(int logicalIndex, int, int newSize) {
    // Resizes made by the code arrive with m_resizing set and are ignored, so only a user drag
    // counts as a change.
    if (m_resizing || logicalIndex < 0 || logicalIndex >= QuoteColumnCount) return;
    KxGuard(QStringLiteral("TfrmQuote.qGridColumnSized: "), [&] {
        m_columns.Widths[logicalIndex] = newSize;
        FitFiller();
        Q_EMIT userChanged();
    });
}

void TQuoteGrid::SetQuoteFont(const TKxFont& font) {
    m_font = font;
    if (m_font.name.isEmpty()) m_font.name = QStringLiteral("Arial CYR");
    m_qfont = ToQuoteQFont(m_font);
    setFont(m_qfont);
    const int h = DataRowHeight();
    // The default section size covers rows the model adds later.
    verticalHeader()->setDefaultSectionSize(h);
    // Rows take the new height even after a user resized one.
    for (int r = 0, n = m_model->rowCount(); r < n; ++r)
        verticalHeader()->resizeSection(r, h);
    viewport()->update();
}

int TQuoteGrid::DataRowHeight() const {
    return QuoteDataRowHeight(QuoteFontHeight(m_font));
}

QFont TQuoteGrid::RowFont(int row) const {
    QFont f = m_qfont;
    // The current row is drawn with bold inverted: a bold font shows that row plain, and a plain
    // font shows it bold.
    if (row == currentIndex().row()) f.setBold(!m_font.bold);
    return f;
}

void TQuoteGrid::Retranslate() {
    m_header->setFont(QuoteHeaderFont());
    m_model->Retranslate();
    m_header->updateGeometry();
    m_header->viewport()->update();
    RetranslateMenu();
}

void TQuoteGrid::RetranslateMenu() {
    m_mnuSymbols->setText(T(QStringLiteral("&Символы...")));
    m_mnuColumns->setText(T(QStringLiteral("Стол&бцы...")));
    m_mnuFont->setText(T(QStringLiteral("&Шрифт...")));
}

bool TQuoteGrid::ChooseSymbols(QWidget* dialogParent) {
    if (!QuoteChooseSymbols(dialogParent, *m_model)) return false;
    viewport()->update();
    return true;
}

bool TQuoteGrid::ChooseColumns(QWidget* dialogParent, std::array<bool, QuoteDataColumns>& shown) {
    // shown starts from what is on screen. Nothing is applied here; the caller applies the result.
    shown = m_columns.Shown();
    return QuoteChooseColumns(dialogParent, shown);
}

bool TQuoteGrid::ChooseFont(QWidget* dialogParent, TKxFont* chosen) {
    TKxFont font = m_font;
    if (!QuoteChooseFont(dialogParent, font)) return false;
    SetQuoteFont(font);
    // chosen may be null when the caller only wants the grid changed.
    if (chosen) *chosen = font;
    return true;
}

void TQuoteGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                             const QList<int>&) {
    // Only the visible part of the changed cells is repainted, and nothing is repainted while the
    // grid is hidden.
    if (!isVisible() || !topLeft.isValid() || !bottomRight.isValid()) return;
    const int top = rowViewportPosition(topLeft.row());
    const int bottom = rowViewportPosition(bottomRight.row()) + rowHeight(bottomRight.row());
    const int left = columnViewportPosition(topLeft.column());
    const int right =
        columnViewportPosition(bottomRight.column()) + columnWidth(bottomRight.column());
    const QRect changed = QRect(QPoint(left, top), QPoint(right, bottom)).normalized();
    const QRect visible = changed.intersected(viewport()->rect());
    if (!visible.isEmpty()) viewport()->update(visible);
}

void TQuoteGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // The filler column is refitted to the new viewport width after the base resize.
    FitFiller();
}

void TQuoteGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    KxGuard(QStringLiteral("TfrmQuote.qGridSelectCell: "), [&] {
        QTableView::currentChanged(current, previous);
        // The bold inversion follows the current row: redraw both rows.
        const int width = viewport()->width();
        for (const QModelIndex& i : {previous, current})
            if (i.isValid())
                viewport()->update(
                    QRect(0, rowViewportPosition(i.row()), width, rowHeight(i.row())));
    });
}

bool TQuoteGrid::AcceptsDrop(const QDropEvent* event) const {
    // Only drags started in this grid count. The model judges the target cell, passed as the
    // parent with row and column -1.
    if (event->source() != this) return false;
    const QModelIndex target = indexAt(event->position().toPoint());
    return m_model->canDropMimeData(event->mimeData(), Qt::CopyAction, -1, -1, target);
}

void TQuoteGrid::dragEnterEvent(QDragEnterEvent* event) {
    // On entering, only the source and the model's format are checked; the target cell is checked
    // on each move and on the drop.
    if (event->source() == this &&
        event->mimeData()->hasFormat(QString::fromLatin1(TQuoteModel::MimeType))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TQuoteGrid::dragMoveEvent(QDragMoveEvent* event) {
    KxGuard(QStringLiteral("TfrmQuote.qGridDragOver: "), [&] {
        if (AcceptsDrop(event)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    });
}

void TQuoteGrid::dropEvent(QDropEvent* event) {
    KxGuard(QStringLiteral("TfrmQuote.qGridDragDrop: "), [&] {
        if (!AcceptsDrop(event)) {
            event->ignore();
            return;
        }
        const QModelIndex target = indexAt(event->position().toPoint());
        m_model->dropMimeData(event->mimeData(), Qt::CopyAction, -1, -1, target);
        event->setDropAction(Qt::CopyAction);
        event->accept();
    });
    // Reset even when the drop was refused, so the view leaves its drag state.
    setState(NoState);
}

void TQuoteGrid::RowDropped(int to) {
    // The moved row becomes current in the same column, or column 0 when there was none, and the
    // move counts as a user change.
    setCurrentIndex(m_model->index(to, std::max(currentIndex().column(), 0)));
    viewport()->update();
    Q_EMIT userChanged();
}

} // namespace kx
