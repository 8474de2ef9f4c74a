// The quote grid on screen: an owner-drawn table view over a TQuoteModel,
// shared by the quote window, the main window's quote page and the floating
// window. It draws the ten columns (change marks painted, no image files),
// keeps the column widths and the widths of hidden columns, sizes the last
// column to the rest of its width, takes its row heights from its font,
// inverts the bold style of the current row and lets the user reorder rows
// by dragging them within the grid.
//
// Promises: programmatic changes (widths, font, list) never emit
// userChanged; a user's column resize or row drop does, once.
#pragma once

#include "ws_QuoteData.h"
#include "ws_QuoteModel.h"

#include <QFont>
#include <QHeaderView>
#include <QTableView>

namespace kx {

// The effective pixel height of a stored font: the size, set after the
// height, decides it (a negative size gives a positive cell height).
int QuoteFontHeight(const TQuoteFont& font);
// The font as Qt draws it, and back from a font chosen in a font dialog
// (character set and colour kept from base).
QFont ToQuoteQFont(const TQuoteFont& font);
TQuoteFont FromQuoteQFont(const QFont& font, const TQuoteFont& base);
// The colour of a stored font (system colours resolve to black text).
QColor QuoteFontColor(const TQuoteFont& font);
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
    const TQuoteFont& QuoteFont() const { return m_font; }
    // Takes the font; data rows |height| + 1, the header |height| + 3 until
    // it is next drawn.
    void SetQuoteFont(const TQuoteFont& font);
    const QFont& DataFont() const { return m_qfont; }
    // The font of a data row: the current row has the bold style inverted.
    QFont RowFont(int row) const;
    int DataRowHeight() const;

    // Texts in the current language.
    void Retranslate();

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
    void SectionResized(int logicalIndex, int oldSize, int newSize);
    void RowDropped(int to);
    bool AcceptsDrop(const QDropEvent* event) const;

    TQuoteModel* m_model = nullptr;
    TQuoteHeader* m_header = nullptr;
    TQuoteColumns m_columns;
    TQuoteFont m_font;
    QFont m_qfont;
    // Set while the grid itself changes widths (not the user).
    bool m_resizing = false;
};

} // namespace kx
