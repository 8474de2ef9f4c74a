// The quote grid on screen: an owner-drawn table view over a TQuoteModel,
// shared by the quote window, the main window's quote page and the floating
// window. It draws the ten columns (change marks painted, no image files),
// keeps the column widths and the widths of hidden columns, sizes the last
// column to the rest of its width, takes its row heights from its font,
// inverts the bold style of the current row and lets the user reorder rows
// by dragging them within the grid.
//
// Its pop-up menu opens on a right click: "&Символы...", "Стол&бцы...",
// "&Шрифт..." and a separator; the owner adds its own items below and runs
// the three commands through ChooseSymbols, ChooseColumns and ChooseFont,
// keeping what it keeps itself.
//
// Promises: programmatic changes (widths, font, list) never emit
// userChanged; a user's column resize or row drop does, once. A cancelled
// dialog changes nothing.
#pragma once

#include "ws_QuoteData.h"
#include "ws_QuoteModel.h"

#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include <array>

class QAction;
class QMenu;

namespace kx {

// The effective pixel height of a stored font: the size, set after the
// height, decides it (a negative size gives a positive cell height).
int QuoteFontHeight(const TKxFont& font);
// The font as Qt draws it, and back from a font chosen in a font dialog
// (character set and colour kept from base).
QFont ToQuoteQFont(const TKxFont& font);
TKxFont FromQuoteQFont(const QFont& font, const TKxFont& base);
// The colour of a stored font (system colours resolve to black text).
QColor QuoteFontColor(const TKxFont& font);
// The header font: the program's main font and size.
QFont QuoteHeaderFont();

// The header row: button-face cells with a raised edge, texts 2 pixels in.
class TQuoteHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TQuoteHeader(QWidget* parent = nullptr);
    // Height of the header row: |header font height| + 5.
    int RowHeight() const;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class TQuoteGrid : public QTableView {
    Q_OBJECT
public:
    explicit TQuoteGrid(int gridKind, QWidget* parent = nullptr);
    ~TQuoteGrid() override;

    TQuoteModel* Model() const { return m_model; }
    TQuoteHeader* Header() const { return m_header; }

    // ---- Columns ----
    const TQuoteColumns& Columns() const { return m_columns; }
    std::array<qint32, QuoteColumnCount> ColumnWidths() const { return m_columns.Widths; }
    // Widths (negative as 0) and hidden widths, then the filler.
    void SetColumns(const TQuoteColumns& columns);
    void SetColumnWidths(const std::array<qint32, QuoteColumnCount>& widths);
    // The column dialog's result; true when a width changed.
    bool ApplyColumnChecks(const std::array<bool, QuoteDataColumns>& checked);
    // The filler rule against the current width (also run after resizes).
    void FitFiller();

    // ---- Font ----
    const TKxFont& QuoteFont() const { return m_font; }
    // Takes the font; data rows |height| + 1, the header |height| + 3 until
    // it is next drawn.
    void SetQuoteFont(const TKxFont& font);
    const QFont& DataFont() const { return m_qfont; }
    // The font of a data row: the current row has the bold style inverted.
    QFont RowFont(int row) const;
    int DataRowHeight() const;

    // Texts in the current language (the header and the menu's items).
    void Retranslate();

    // ---- The pop-up menu ----
    QMenu* PopupMenu() const { return m_popup; }
    QAction* SymbolsAction() const { return m_mnuSymbols; }
    QAction* ColumnsAction() const { return m_mnuColumns; }
    QAction* FontAction() const { return m_mnuFont; }
    // The symbol dialog over the portfolio; on OK the grid lists the choice.
    bool ChooseSymbols(QWidget* dialogParent);
    // The column dialog from the shown columns; on OK shown holds the
    // choice (the grid is not changed: the owner applies it).
    bool ChooseColumns(QWidget* dialogParent, std::array<bool, QuoteDataColumns>& shown);
    // The font dialog; on OK the grid takes the font (and chosen, when
    // given, the font as the dialog gave it).
    bool ChooseFont(QWidget* dialogParent, TKxFont* chosen = nullptr);

Q_SIGNALS:
    // The user resized a column or moved a row.
    void userChanged();

protected:
    // Redraws just the changed cells' rectangle (a quote changes one row).
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ApplyWidths();
    void RetranslateMenu();
    void SectionResized(int logicalIndex, int oldSize, int newSize);
    void RowDropped(int to);
    bool AcceptsDrop(const QDropEvent* event) const;

    TQuoteModel* m_model = nullptr;
    TQuoteHeader* m_header = nullptr;
    QMenu* m_popup = nullptr;
    QAction* m_mnuSymbols = nullptr;
    QAction* m_mnuColumns = nullptr;
    QAction* m_mnuFont = nullptr;
    TQuoteColumns m_columns;
    TKxFont m_font;
    QFont m_qfont;
    // Set while the grid itself changes widths (not the user).
    bool m_resizing = false;
};

} // namespace kx
