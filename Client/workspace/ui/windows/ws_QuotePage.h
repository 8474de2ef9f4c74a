// The main window's quote page ("Котировки"): a quote grid over the page's
// own symbol list, kept in the settings ("QGrid" Count and "0".., ordered by
// "QGridSort"; "qGrid"/"Bold"; the columns and font). The main window
// creates it, loads it at start-up and saves it at close.
//
// Where things are kept: the list in Kestrelix.ini ("QGrid", "QGridSort"),
// the bold switch in "qGrid"/"Bold", the widths of hidden columns in
// Kestrelix.ini section "qGridLC" (key = column index); the column widths
// (section "frmMain", keys "qGrid_ColWidth0".."9") and the cells' font
// (prefix "fdlg") in Kestrelix.frm. The header uses the program's main font.
#pragma once

#include <QWidget>

class QAction;
class QMenu;

namespace kx {

class TQuoteGrid;

class TfrmQuotePage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmQuotePage(QWidget* parent = nullptr);
    ~TfrmQuotePage() override;

    // At start-up, once the portfolio is loaded: the symbol list (IDs that
    // name no symbol are skipped), its order, the bold font and columns.
    void LoadSettings();
    // At close: the symbol list, its order and the columns.
    void SaveSettings();
    // Texts in the current language.
    void Retranslate();

    TQuoteGrid* Grid() const { return m_grid; }
    // The grid's menu with the page's "&Жирный шрифт" below.
    QMenu* PopupMenu() const;
    bool Bold() const;
    void SetBold(bool bold);

    // The pop-up menu's commands.
    void mnuSymbolsClick();
    // Hidden widths go to the settings (default 60 when none is kept).
    void mnuColumnSelectClick();
    void mnuFontClick();

private:
    TQuoteGrid* m_grid = nullptr;
    QAction* m_mnuBold = nullptr;
};

} // namespace kx
