// TfrmQBase: the history database service's property window, the common
// service window plus two pages. "База данных": the database file (the
// characters a file name must not hold are removed as they are typed), the
// history-load parameters, the text import and its progress option.
// "Редактор": the minute bars of one portfolio symbol and one day as a
// candle chart and an editable grid.
//
// Promises:
//  - Apply asks before a running service is restarted for a new database
//    file; without a yes the file name is not stored and the edit shows
//    the stored one again. The restart runs through a queued call, not
//    inside the click (stopping lets events run).
//  - An edited row is checked before anything is written; a refused row
//    shows why and the grid shows the stored day again. A row is written
//    with the engine's Put; a deleted row is written as an empty bar.
//  - The symbol list is rebuilt by the service's periodic refresh only when
//    the portfolio changed, and the day only when the list or the engine
//    changed: an edit in progress is not disturbed.
#pragma once

#include "sr_QBaseEditor.h"
#include "sr_frmObject.h"

#include <QList>

#include <functional>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace kx {

class TSrQBase;
class TQBaseDayChart;

class TfrmQBase : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmQBase(TService* service, QWidget* parent = nullptr);
    ~TfrmQBase() override;

    void cmdApply() override;

    // The portfolio's symbols again when they changed (kept selection);
    // the day again when the list or the engine changed.
    void RefreshSymbolList();
    // Reads the chosen day's bars into the grid and the chart.
    void LoadDay();
    // Checks and writes the grid's row (what posting a row does).
    void PostRow(int row);
    // Writes an empty bar for the row and removes it, after a confirmation.
    void DeleteRow(int row);

    // The shown text of a failed check (translated).
    static QString CheckText(TQBaseEditCheck check);

    // The text import of the page, when the program has it: the service,
    // the chosen format (0..3) and whether to show the progress window.
    // Without it the list and the button stay disabled.
    using TImportCommand = std::function<void(TSrQBase*, int format, bool showProgress)>;
    static TImportCommand& ImportCommand();

    int SelectedSymbolId() const;
    double SelectedDay() const;
    // The day's bars as shown (grid rows in the same order).
    const QList<TQBaseEditBar>& ShownBars() const { return m_bars; }

    // ---- Widgets (tests reach them) ----
    QWidget* tsBase = nullptr;
    QLabel* lbBaseFile = nullptr;
    QLineEdit* edBaseFile = nullptr;
    QPushButton* btBaseFile = nullptr;
    QPushButton* btHistParam = nullptr;
    QLabel* lbImport = nullptr;
    QComboBox* cbImport = nullptr;
    QPushButton* btImport = nullptr;
    QCheckBox* chShowProgress = nullptr;

    QWidget* tsEditor = nullptr;
    QComboBox* cbSymbol = nullptr;
    QCalendarWidget* calDay = nullptr;
    TQBaseDayChart* chDay = nullptr;
    QTableWidget* grdBars = nullptr;
    QPushButton* btDeleteBar = nullptr;

protected:
    void Retranslate() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TSrQBase* Base() const;
    void BuildBasePage();
    void BuildEditorPage();
    void ChooseBaseFile();
    void BaseFileEdited(const QString& text);
    void Import();
    void SymbolChosen();
    void DayChosen();
    void FillGrid();
    void CellChanged(QTableWidgetItem* item);
    int Decimals() const;

    QLineEdit* m_edImportIndex = nullptr; // bound to ImportIndex, hidden
    QList<TQBaseEditBar> m_bars;
    QList<QPair<int, QString>> m_symbolsShown; // ID and name, in list order
    // The engine the day was read from (a restarted one may reuse the address).
    const void* m_engineShown = nullptr;
    QString m_engineFileShown;
    bool m_filling = false;
    bool m_postQueued = false;
};

// Registers the property window of the history database service.
void RegisterHistoryWindows();

} // namespace kx
