// The quote grid without widgets: a table model over a list of symbols (the
// ten quote columns, change marks, drag-and-drop row moves), the column
// widths with their hidden widths and the filler rule of the last column,
// and QuotesOperations, the repaint operations run on every live quote grid
// of the program at once.
//
// Promises:
//  - The model never owns its symbols; a symbol leaves every list through
//    otSymAfterDel_DelSym (or RemoveSymbolID) before it could be freed.
//  - There is always at least one data row: an empty list shows one empty row.
//  - Every model registers itself with QuotesOperations for its lifetime;
//    no operation runs while the program is closing.
//  - A change mark counts down once per timer tick, however many grids list
//    the symbol.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <functional>

namespace kx {

class TKxPortfolio;

class TSymbolBasic;

constexpr int QuoteColumnCount = 10;
// Columns 0 .. 8 carry data; column 9 fills the rest of the grid's width.
constexpr int QuoteDataColumns = 9;
constexpr int QuoteFillerColumn = 9;
constexpr int QuoteMarkColumn = 1;
// Widths of a grid before any settings are applied.
constexpr std::array<qint32, QuoteColumnCount> QuoteDesignWidths{65, 18, 54, 56, 54,
                                                                 58, 61, 62, 64, 64};
// The width a column shown again gets when it has no remembered width.
constexpr qint32 QuoteShowDefaultWidth = 60;

// The repaint operations of QuotesOperations.
enum TQuoteOperation {
    otOnDayQuote_InvalidateRow, // a symbol got a new quote
    otOnTimer_InvalidateCell,   // the one-second tick: change marks count down
    otOnNetClient_Repaint,      // the network client wants every grid repainted
    otSymAfterDel_DelSym,       // a symbol was deleted from the portfolio
};

// Grid kinds.
enum TQuoteGridKind {
    qgkQuotePage = 0, // the main window's quote page
    qgkFloating = 1,  // the floating window
    qgkWindow = 2,    // a quote window of a workspace
};

// What column 1 shows.
enum class TQuoteMark { None, Up, Down, Unchanged };
// The mark of a symbol now: none once its TickMark has run out, else the
// direction of the last bid against the previous one (a previous bid of 0
// is a first quote: unchanged).
TQuoteMark QuoteMarkOf(const TSymbolBasic& symbol);

// "hh:nn:ss" of a day count (only the time of day); "" for 0.
QString QuoteTimeText(double dateTime);
// The column's header in the current language; "" for the filler.
QString QuoteHeaderText(int column);
// The items of the column dialog, columns 0 .. 8, in the current language.
QString QuoteColumnItemText(int column);
// Whether a cell of the column is drawn at that width: the mark column from
// 5 pixels, the others from 4; the symbol always.
bool QuoteCellDrawn(int column, int width);

// Column widths and the widths hidden columns had.
struct TQuoteColumns {
    std::array<qint32, QuoteColumnCount> Widths = QuoteDesignWidths;
    std::array<qint32, QuoteColumnCount> Hided{};

    // Columns 0 .. 8 that are shown (width not 0).
    std::array<bool, QuoteDataColumns> Shown() const;
    // The column dialog's OK: an unchecked column with a width remembers it
    // in Hided and gets 0; a checked column of width 0 gets its remembered
    // width (QuoteShowDefaultWidth when none is remembered, so that a
    // checked column always shows). True when a width changed.
    bool ApplyChecks(const std::array<bool, QuoteDataColumns>& checked);
};

// The filler rule for a grid of gridWidth pixels. S = sum of columns 0 .. 8:
// 0 < S < width: filler = max(width - S - 4, 3), vertical bar only;
// S >= width: the filler is left alone, both bars; S = 0: filler = width,
// vertical bar only.
struct TQuoteFill {
    bool setFiller = false;
    int filler = 0;
    bool horizontalBar = false;
};
TQuoteFill QuoteFillerFit(const std::array<qint32, QuoteColumnCount>& widths, int gridWidth);

// Row heights from a font's pixel height (its |Height|).
inline int QuoteDataRowHeight(int fontHeight) {
    return (fontHeight < 0 ? -fontHeight : fontHeight) + 1;
}
inline int QuoteHeaderRowHeight(int fontHeight) {
    return (fontHeight < 0 ? -fontHeight : fontHeight) + 3;
}

class TQuoteModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        MarkRole = Qt::UserRole + 1, // int(TQuoteMark) of column 1
        SymbolRole,                  // the row's symbol (quintptr), 0 for the empty row
    };
    static constexpr const char* MimeType = "application/x-kestrelix-quote-row";

    explicit TQuoteModel(int gridKind, QObject* parent = nullptr);
    ~TQuoteModel() override;

    int GridKind() const { return m_kind; }

    // ---- The list ----
    const QList<TSymbolBasic*>& Symbols() const { return m_symbols; }
    void SetSymbols(const QList<TSymbolBasic*>& symbols);
    // The symbol dialog's OK: the symbols already listed stay in their order
    // when still checked, the others leave; checked ones not yet listed are
    // appended in the order given.
    void ApplyChosen(const QList<TSymbolBasic*>& checked);
    // The data row (0-based) of the symbol, -1 when not listed.
    int RowOf(const TSymbolBasic* symbol) const;
    TSymbolBasic* SymbolAt(int row) const;
    // Moves the symbol of row from so that it ends up in row to (both data
    // rows, 0-based, different). False when either is outside the list.
    bool MoveRow(int from, int to);
    // Removes every entry with the symbol's ID; true when one was removed.
    bool RemoveSymbolID(qint32 id);

    // ---- Repaints ----
    // The symbol's row changed (all of its cells).
    void InvalidateSymbol(const TSymbolBasic* symbol);
    // The timer tick: each listed symbol not in done counts its TickMark
    // down (above 0) and joins done; then the mark column is redrawn.
    void CountDown(QSet<TSymbolBasic*>& done);
    // Every cell changed.
    void RepaintAll();
    // Headers in the current language.
    void Retranslate();

    // Called for a floating-window grid after a listed symbol's quote (the
    // window updates its own view of the symbol).
    std::function<void(TSymbolBasic*)> OnQuote;

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    // A drop of a row of this model onto another data row.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

Q_SIGNALS:
    // The user moved a row by dragging (to = its new data row).
    void rowDropped(int to);

private:
    // The source row of a drop, -1 when the data is not a row of this model.
    int DropSource(const QMimeData* data) const;
    void ResetRows();

    int m_kind;
    QList<TSymbolBasic*> m_symbols;
};

// ---- QuotesOperations ----

// Runs the operation on every live grid (the quote page, the floating
// window, every quote window); empty lists are skipped; nothing runs while
// the program is closing. Errors: "QuotesOperations: " + text.
void QuotesOperations(TQuoteOperation operation, TSymbolBasic* symbol);

// A new quote moves its symbol's row in every quote grid and a deleted
// symbol leaves every grid. The portfolio may be null. The connections end
// with the portfolio, or when the returned object is deleted (it is
// parented to nothing).
QObject* ConnectQuotesOperations(TKxPortfolio* portfolio);
// One main tick: the quote grids count their change marks down.
void QuotesTick();
// The same, and every signal ticked of ticker (the program core's main
// tick; may be null) is a main tick, until ticker goes.
template <typename T>
QObject* ConnectQuotesOperations(TKxPortfolio* portfolio, T* ticker, void (T::*ticked)()) {
    QObject* link = ConnectQuotesOperations(portfolio);
    if (ticker) {
        QObject::connect(ticker, ticked, link, [] { QuotesTick(); });
        QObject::connect(ticker, &QObject::destroyed, link, [link] { delete link; });
    }
    return link;
}

// The live grids (models register themselves).
const QList<TQuoteModel*>& QuoteGrids();

} // namespace kx
