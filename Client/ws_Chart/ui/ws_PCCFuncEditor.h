// TPCCFuncEditor: the properties page of the percent-change comparison
// (TPCCFunction): a four-column check list "Currency pairs:" of the 54
// standard symbols, "Comparison level:" (100% or 0%) and "Compare from:"
// (the visible beginning or the interval beginning), with a context menu of
// selection shortcuts shared with the portfolio's selection lists.
//
// Promises:
//  - ShowFunction checks the active lines; entries whose symbol is not in
//    the portfolio are disabled and keep their state through the menu's
//    shortcuts (they have no data to compare).
//  - Apply activates exactly the checked lines and sets both options; when
//    a line changed state, an option changed or the function was marked
//    changed, it calls OnDataRefresh once (the chart window's DataRefresh
//    without repositioning).
//  - The function is not owned; a page without one does nothing.
#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;

namespace kx {

class TPCCFunction;
enum class TSelectGroup;

class TPCCFuncEditor : public QWidget {
    Q_OBJECT
public:
    explicit TPCCFuncEditor(QWidget* parent = nullptr);

    void SetFunction(TPCCFunction* function);
    TPCCFunction* Function() const { return m_function; }
    // The function changed outside the page (its series, its pens): the
    // next Apply refreshes the data even when no line changed.
    void MarkFunctionChanged() { m_functionChanged = true; }

    // Fills the page from the function.
    void ShowFunction();
    // Writes the page into the function; true when OnDataRefresh ran.
    bool Apply();
    // Runs the chart window's data refresh; set by the window.
    std::function<void()> OnDataRefresh;

    // Runs a selection shortcut of the context menu.
    void SelectGroup(TSelectGroup group);

    // ---- Widgets (tests reach them) ----
    QLabel* lbSymbols = nullptr;
    QListWidget* lstSymbols = nullptr; // row i - 1 is position i
    QLabel* lbLevel = nullptr;
    QComboBox* cbLevel = nullptr; // "100%", "0%"
    QLabel* lbEdge = nullptr;
    QComboBox* cbEdge = nullptr; // "visible beginning", "interval beginning"
    QMenu* pmSelect = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FillMenu();
    void LayOutColumns();

    TPCCFunction* m_function = nullptr;
    bool m_functionChanged = false;
};

} // namespace kx
