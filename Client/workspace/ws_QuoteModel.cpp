/*
 * The table model behind each quote grid, with free helpers for its cells and columns and the
 * routine that spreads portfolio events to every grid. Each TQuoteModel adds itself to a static
 * list on construction and removes itself on destruction. QuotesOperations walks a copy of that
 * list to repaint rows, count down tick marks or drop deleted symbols. Rows are symbol pointers
 * that the model never deletes, and there is at least one row, left empty when the list is empty.
 * Drag and drop moves rows within one model only: the mime data carries the model's address and
 * the source row.
 */
#include "ws_QuoteModel.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "ws_Symbols.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// Every live model, in construction order.
QList<TQuoteModel*>& Grids() {
    static QList<TQuoteModel*> grids;
    return grids;
}

} // namespace

TQuoteMark QuoteMarkOf(const TSymbolBasic& symbol) {
    // A TickMark below 1 shows no arrow. Otherwise the arrow compares Bid with PrevBid, and a
    // PrevBid of 0 counts as unchanged.
    if (symbol.TickMark < 1) return TQuoteMark::None;
    if (symbol.PrevBid != 0 && symbol.PrevBid < symbol.Bid) return TQuoteMark::Up;
    if (symbol.PrevBid != 0 && symbol.PrevBid > symbol.Bid) return TQuoteMark::Down;
    return TQuoteMark::Unchanged;
}

QString QuoteTimeText(double dateTime) {
    // Only the day fraction is used: 0.75 gives 64800000 ms, shown as 18:00:00. Zero, NaN or
    // infinity gives an empty text. The clamp turns a fraction that rounds up to a whole day into
    // 23:59:59.
    if (dateTime == 0 || !std::isfinite(dateTime)) return QString();
    constexpr qint64 msPerDay = 86400000;
    const double frac = std::fabs(dateTime - std::trunc(dateTime));
    qint64 ms = std::llround(frac * double(msPerDay));
    ms = std::clamp<qint64>(ms, 0, msPerDay - 1);
    const qint64 s = ms / 1000;
    char text[9];
    // After the clamp, h is at most 23, so two digits always suffice.
    const int h = int(s / 3600), m = int(s / 60 % 60), sec = int(s % 60);
    text[0] = char('0' + h / 10);
    text[1] = char('0' + h % 10);
    text[2] = ':';
    text[3] = char('0' + m / 10);
    text[4] = char('0' + m % 10);
    text[5] = ':';
    text[6] = char('0' + sec / 10);
    text[7] = char('0' + sec % 10);
    text[8] = 0;
    return QString::fromLatin1(text, 8);
}

QString QuoteHeaderText(int column) {
    switch (column) {
    case 0:
        return T(QStringLiteral("Символ"));
    case 1:
        return QStringLiteral("S");
    case 2:
        return QStringLiteral("Bid");
    case 3:
        return QStringLiteral("Ask");
    case 4:
        return QStringLiteral("Open");
    case 5:
        return QStringLiteral("High");
    case 6:
        return QStringLiteral("Low");
    case 7:
        return T(QStringLiteral("Время"));
    case 8:
        return T(QStringLiteral("Источник"));
    // Indices outside 0..8 give an empty header.
    default:
        return QString();
    }
}

// Texts for the column chooser. Among 0..8 they differ from the headers only for column 1, which
// gets a word instead of "S".
QString QuoteColumnItemText(int column) {
    switch (column) {
    case 0:
        return T(QStringLiteral("Символ"));
    case 1:
        return T(QStringLiteral("Статус"));
    case 7:
        return T(QStringLiteral("Время"));
    case 8:
        return T(QStringLiteral("Источник"));
    default:
        return QuoteHeaderText(column);
    }
}

bool QuoteCellDrawn(int column, int width) {
    // The symbol column is always drawn; the mark column needs at least 5 pixels, and the others
    // more than 3.
    if (column == 0) return true;
    if (column == QuoteMarkColumn) return width >= 5;
    return width > 3;
}

// ---- Columns ----

std::array<bool, QuoteDataColumns> TQuoteColumns::Shown() const {
    std::array<bool, QuoteDataColumns> shown{};
    // A column counts as shown when its width is not zero.
    for (int i = 0; i < QuoteDataColumns; ++i)
        shown[i] = Widths[i] != 0;
    return shown;
}

// Hiding stores the current width in Hided and sets the width to 0. Showing restores the stored
// width, or QuoteShowDefaultWidth when none above 0 was stored. The result tells whether any
// column changed.
bool TQuoteColumns::ApplyChecks(const std::array<bool, QuoteDataColumns>& checked) {
    bool changed = false;
    for (int i = 0; i < QuoteDataColumns; ++i) {
        if (!checked[i] && Widths[i] != 0) {
            Hided[i] = Widths[i];
            Widths[i] = 0;
            changed = true;
        } else if (checked[i] && Widths[i] == 0) {
            Widths[i] = Hided[i] > 0 ? Hided[i] : QuoteShowDefaultWidth;
            changed = true;
        }
    }
    return changed;
}

// Sums the data columns' widths, counting negatives as 0. Example: a sum of 300 in a grid 500 wide
// gives a filler of 500 - 300 - 4 = 196, and a sum of 498 gives the minimum of 3. A sum at or
// above the grid width asks for a horizontal scroll bar instead, and a sum of 0 gives the filler
// the whole grid.
TQuoteFill QuoteFillerFit(const std::array<qint32, QuoteColumnCount>& widths, int gridWidth) {
    qint64 sum = 0;
    for (int i = 0; i < QuoteDataColumns; ++i)
        sum += std::max<qint32>(widths[i], 0);
    TQuoteFill fill;
    if (sum == 0) {
        fill.setFiller = true;
        fill.filler = std::max(gridWidth, 0);
    } else if (sum < gridWidth) {
        fill.setFiller = true;
        fill.filler = std::max(int(gridWidth - sum - 4), 3);
    } else {
        fill.horizontalBar = true;
    }
    return fill;
}

// ---- The model ----

TQuoteModel::TQuoteModel(int gridKind, QObject* parent)
    : QAbstractTableModel(parent), m_kind(gridKind) {
    // Registration is what lets QuotesOperations reach this grid.
    Grids().append(this);
}

TQuoteModel::~TQuoteModel() {
    Grids().removeAll(this);
}

void TQuoteModel::ResetRows() {
    // Makes views fetch every row again without changing the list.
    beginResetModel();
    endResetModel();
}

void TQuoteModel::SetSymbols(const QList<TSymbolBasic*>& symbols) {
    beginResetModel();
    m_symbols.clear();
    // Null pointers are skipped.
    for (TSymbolBasic* s : symbols)
        if (s) m_symbols.append(s);
    endResetModel();
}

void TQuoteModel::ApplyChosen(const QList<TSymbolBasic*>& checked) {
    // Checked symbols already present keep their row order; newly checked ones are appended in the
    // order given, without duplicates; unchecked ones drop out.
    QList<TSymbolBasic*> list;
    for (TSymbolBasic* s : m_symbols)
        if (checked.contains(s)) list.append(s);
    for (TSymbolBasic* s : checked)
        if (s && !list.contains(s)) list.append(s);
    SetSymbols(list);
}

int TQuoteModel::RowOf(const TSymbolBasic* symbol) const {
    // A linear search by pointer; -1 when the symbol is absent.
    const qsizetype n = m_symbols.size();
    const auto* data = m_symbols.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (data[i] == symbol) return int(i);
    return -1;
}

TSymbolBasic* TQuoteModel::SymbolAt(int row) const {
    return row >= 0 && row < m_symbols.size() ? m_symbols[row] : nullptr;
}

bool TQuoteModel::MoveRow(int from, int to) {
    const int n = int(m_symbols.size());
    // A move that is out of range, to the same row or refused by Qt returns false and leaves the
    // list unchanged.
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return false;
    // Qt's destination is the row before which the moved row lands.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), from < to ? to + 1 : to))
        return false;
    // QList::move takes the final index: moving row 1 to 3 among four rows gives Qt destination 4,
    // but index 3 here.
    m_symbols.move(from, to);
    endMoveRows();
    return true;
}

bool TQuoteModel::RemoveSymbolID(qint32 id) {
    bool removed = false;
    // Walking backwards means a removal never shifts the rows still to be checked; every row with
    // the ID goes.
    for (int i = int(m_symbols.size()) - 1; i >= 0; --i) {
        if (m_symbols[i]->ID != id) continue;
        // The last symbol leaves its row standing, empty.
        if (m_symbols.size() == 1) {
            // rowCount stays 1, so no row is removed; the placeholder row is repainted instead.
            m_symbols.clear();
            Q_EMIT dataChanged(index(0, 0), index(0, QuoteColumnCount - 1));
        } else {
            beginRemoveRows(QModelIndex(), i, i);
            m_symbols.removeAt(i);
            endRemoveRows();
        }
        removed = true;
    }
    return removed;
}

void TQuoteModel::InvalidateSymbol(const TSymbolBasic* symbol) {
    const int row = RowOf(symbol);
    if (row < 0) return;
    Q_EMIT dataChanged(index(row, 0), index(row, QuoteColumnCount - 1));
}

void TQuoteModel::CountDown(QSet<TSymbolBasic*>& done) {
    // done is shared by all grids in one tick, so a symbol shown in several grids loses one
    // TickMark, not one per grid. Each grid still repaints its mark column.
    if (m_symbols.isEmpty()) return;
    for (TSymbolBasic* s : m_symbols) {
        if (done.contains(s)) continue;
        done.insert(s);
        if (s->TickMark > 0) --s->TickMark;
    }
    Q_EMIT dataChanged(index(0, QuoteMarkColumn), index(rowCount() - 1, QuoteMarkColumn));
}

void TQuoteModel::RepaintAll() {
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, QuoteColumnCount - 1));
}

void TQuoteModel::Retranslate() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, QuoteColumnCount - 1);
}

int TQuoteModel::rowCount(const QModelIndex& parent) const {
    // At least one row, even with no symbols, which is the empty row RemoveSymbolID leaves behind.
    return parent.isValid() ? 0 : std::max(int(m_symbols.size()), 1);
}

int TQuoteModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : QuoteColumnCount;
}

QVariant TQuoteModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    // The placeholder row has no symbol: empty text, no mark, and a SymbolRole of 0.
    const TSymbolBasic* s = SymbolAt(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        if (!s) return QString();
        switch (column) {
        case 0:
            return s->Name;
        case 2:
            return f2s(s->Round, s->Bid);
        case 3:
            return f2s(s->Round, s->Ask);
        case 4:
            return f2s(s->Round, s->DayOpen);
        case 5:
            return f2s(s->Round, s->DayHigh);
        case 6:
            return f2s(s->Round, s->DayLow);
        case 7:
            return QuoteTimeText(s->LastTime);
        case 8:
            return s->LastSource;
        default:
            return QString();
        }
    }
    case Qt::TextAlignmentRole:
        switch (column) {
        case 1:
        case 7:
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case MarkRole:
        return int(s && column == QuoteMarkColumn ? QuoteMarkOf(*s) : TQuoteMark::None);
    case SymbolRole:
        // The pointer travels as an integer.
        return QVariant::fromValue(quintptr(s));
    default:
        return QVariant();
    }
}

QVariant TQuoteModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return QVariant();
    if (role == Qt::DisplayRole) return QuoteHeaderText(section);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TQuoteModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only rows with a symbol can be dragged or dropped on.
    if (SymbolAt(index.row())) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

QStringList TQuoteModel::mimeTypes() const {
    return {QString::fromLatin1(MimeType)};
}

QMimeData* TQuoteModel::mimeData(const QModelIndexList& indexes) const {
    // The last valid index with a symbol decides the row. The owner address written with it makes
    // DropSource in any other model reject the data.
    int row = -1;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && SymbolAt(i.row())) row = i.row();
    if (row < 0) return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint64(quintptr(this)) << qint32(row);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(MimeType), bytes);
    return mime;
}

Qt::DropActions TQuoteModel::supportedDropActions() const {
    // Copy, so that the view never removes the dragged row itself.
    return Qt::CopyAction;
}

Qt::DropActions TQuoteModel::supportedDragActions() const {
    return Qt::CopyAction;
}

int TQuoteModel::DropSource(const QMimeData* data) const {
    // -1 unless the data has this format, reads without error, names this very model, and names a
    // row still in range.
    if (!data || !data->hasFormat(QString::fromLatin1(MimeType))) return -1;
    QByteArray bytes = data->data(QString::fromLatin1(MimeType));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    quint64 owner = 0;
    qint32 row = -1;
    in >> owner >> row;
    if (in.status() != QDataStream::Ok || owner != quint64(quintptr(this))) return -1;
    return row >= 0 && row < m_symbols.size() ? row : -1;
}

bool TQuoteModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                  const QModelIndex& parent) const {
    const int from = DropSource(data);
    // Only a drop onto another existing row is accepted; a drop between rows has an invalid parent
    // and is refused.
    const int to = parent.isValid() ? parent.row() : -1;
    return from >= 0 && to >= 0 && to < m_symbols.size() && to != from;
}

bool TQuoteModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                               const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const int to = parent.row();
    if (!MoveRow(DropSource(data), to)) return false;
    // rowDropped reports the row the moved symbol landed on.
    Q_EMIT rowDropped(to);
    return true;
}

// ---- QuotesOperations ----

const QList<TQuoteModel*>& QuoteGrids() {
    return Grids();
}

void QuotesOperations(TQuoteOperation operation, TSymbolBasic* symbol) {
    // Does nothing while the program is closing. Exceptions are logged here and not raised
    // further.
    if (Kx().Closing) return;
    try {
        // A copy (shared, not copied) in case a grid goes away meanwhile.
        const QList<TQuoteModel*> grids = Grids();
        switch (operation) {
        case otOnDayQuote_InvalidateRow:
            if (!symbol) return;
            for (TQuoteModel* g : grids) {
                if (g->Symbols().isEmpty()) continue;
                // A floating grid repaints entirely, and calls its OnQuote hook, only when it
                // shows the symbol. Other grids repaint just that symbol's row, which
                // InvalidateSymbol skips when the row is absent.
                if (g->GridKind() == qgkFloating) {
                    if (g->RowOf(symbol) < 0) continue;
                    g->RepaintAll();
                    if (g->OnQuote) g->OnQuote(symbol);
                } else {
                    g->InvalidateSymbol(symbol);
                }
            }
            break;
        case otOnTimer_InvalidateCell: {
            QSet<TSymbolBasic*> done;
            for (TQuoteModel* g : grids)
                g->CountDown(done);
            break;
        }
        case otOnNetClient_Repaint:
            for (TQuoteModel* g : grids)
                if (!g->Symbols().isEmpty()) g->RepaintAll();
            break;
        case otSymAfterDel_DelSym:
            // Every grid with symbols drops all rows carrying the deleted symbol's ID.
            if (!symbol) return;
            for (TQuoteModel* g : grids)
                if (!g->Symbols().isEmpty()) g->RemoveSymbolID(symbol->ID);
            break;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QuotesOperations: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("QuotesOperations: ") + UnknownExceptionText());
    }
}

void QuotesTick() {
    QuotesOperations(otOnTimer_InvalidateCell, nullptr);
}

QObject* ConnectQuotesOperations(TKxPortfolio* portfolio) {
    // The returned object is the context of the three connections, so deleting it disconnects
    // them. It deletes itself when the portfolio is destroyed. With no portfolio nothing is
    // connected, and the object stays with the caller.
    auto* link = new QObject;
    if (portfolio) {
        QObject::connect(portfolio, &TKxPortfolio::symbolQuoted, link,
                         [](TSymbolBasic* s) { QuotesOperations(otOnDayQuote_InvalidateRow, s); });
        QObject::connect(portfolio, &TKxPortfolio::symbolDeleted, link,
                         [](TSymbolBasic* s) { QuotesOperations(otSymAfterDel_DelSym, s); });
        // Day values arrive for every symbol at once.
        QObject::connect(portfolio, &TKxPortfolio::dayDataLoaded, link,
                         [] { QuotesOperations(otOnNetClient_Repaint, nullptr); });
        QObject::connect(portfolio, &QObject::destroyed, link, [link] { delete link; });
    }
    return link;
}

} // namespace kx
