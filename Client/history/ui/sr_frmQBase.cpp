/*
 * Property window of the history database service, with two pages. The database page edits the
 * file name, opens the load parameters and runs an import through a command shared by all windows.
 * The editor page chooses a symbol and a day. Each choice is stored in the service and in the ini
 * file, then LoadDay reads the day into m_bars, rebuilds the grid from it row by row and hands the
 * bars to the chart. A cell edit is queued to PostRow, which checks the row against m_bars at the
 * same index, writes it and reloads. cmdApply may restart the service once the click has returned.
 */
#include "sr_frmQBase.h"

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_QBase.h"
#include "sr_QBaseDayChart.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kx {

using namespace QBaseEditor;

namespace {

// The column order matches the fields of TQBaseEditRow.
enum TColumn { colTime = 0, colOpen, colHigh, colLow, colClose, colCount };

// The grid, telling whether a cell editor is open.
class TBarGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // state() is protected in QAbstractItemView; this subclass makes it readable.
    bool Editing() const { return state() == EditingState; }
};

// The cast holds only because grdBars is created as a TBarGrid.
bool Editing(const QTableWidget* grid) {
    return static_cast<const TBarGrid*>(grid)->Editing();
}

} // namespace

TfrmQBase::TfrmQBase(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    KxGuard(Prefix(".Create "), [&] {
        BuildBasePage();
        BuildEditorPage();
        // The service asks the window it knows of; the window tells itself apart.
        QBaseHooks().RefreshSymbolList = [](TSrQBase* s) {
            if (auto* w = dynamic_cast<TfrmQBase*>(s ? s->Form : nullptr)) w->RefreshSymbolList();
        };
        Retranslate();
    });
}

TfrmQBase::~TfrmQBase() = default;

// Null when the service is not a TSrQBase, which is why every handler checks Base() first.
TSrQBase* TfrmQBase::Base() const {
    return qobject_cast<TSrQBase*>(Service());
}

// A function-local static, so all windows share one command. It stays empty until something
// assigns it; Import and showEvent test it before use.
TfrmQBase::TImportCommand& TfrmQBase::ImportCommand() {
    static TImportCommand command;
    return command;
}

// ---- Page "База данных" ----

void TfrmQBase::BuildBasePage() {
    tsBase = new QWidget(Page);
    tsBase->setObjectName(QStringLiteral("tsBase"));
    auto* v = new QVBoxLayout(tsBase);

    lbBaseFile = new QLabel(tsBase);
    lbBaseFile->setObjectName(QStringLiteral("lbBaseFile"));
    v->addWidget(lbBaseFile);
    auto* fileRow = new QHBoxLayout;
    edBaseFile = new QLineEdit(tsBase);
    edBaseFile->setObjectName(QStringLiteral("edBaseFile"));
    edBaseFile->setProperty("kxClass", QStringLiteral("tfilenameedit"));
    fileRow->addWidget(edBaseFile, 1);
    btBaseFile = new QPushButton(QStringLiteral("..."), tsBase);
    btBaseFile->setObjectName(QStringLiteral("btBaseFile"));
    // The button is as wide as its "..." text plus 16 pixels.
    btBaseFile->setFixedWidth(btBaseFile->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                              16);
    fileRow->addWidget(btBaseFile);
    v->addLayout(fileRow);
    // textEdited fires only for user edits, not for setText, so the setText inside BaseFileEdited
    // does not call it again.
    connect(edBaseFile, &QLineEdit::textEdited, this, [this](const QString& text) {
        KxGuard(Prefix(".edBaseFileChange "), [&] { BaseFileEdited(text); });
    });
    connect(btBaseFile, &QPushButton::clicked, this,
            [this] { KxGuard(Prefix(".BaseFileClick "), [&] { ChooseBaseFile(); }); });

    btHistParam = new QPushButton(tsBase);
    btHistParam->setObjectName(QStringLiteral("btHistParam"));
    auto* paramRow = new QHBoxLayout;
    paramRow->addWidget(btHistParam);
    paramRow->addStretch(1);
    v->addSpacing(6);
    v->addLayout(paramRow);
    connect(btHistParam, &QPushButton::clicked, this, [this] {
        KxGuard(Prefix(".cmdHistParam "), [&] {
            if (TSrQBase* s = Base()) s->HistParam(false);
        });
    });

    lbImport = new QLabel(tsBase);
    lbImport->setObjectName(QStringLiteral("lbImport"));
    v->addSpacing(6);
    v->addWidget(lbImport);
    auto* importRow = new QHBoxLayout;
    cbImport = new QComboBox(tsBase);
    cbImport->setObjectName(QStringLiteral("cbImport"));
    cbImport->addItems(
        {QStringLiteral("MetaStock ASCII (*.txt)"), QStringLiteral("TradeStation ASCII (*.txt)"),
         QStringLiteral("HyperTools ASCII (*.txt)"), QStringLiteral("Kestrelix ASCII (*.txt)")});
    importRow->addWidget(cbImport, 1);
    btImport = new QPushButton(tsBase);
    btImport->setObjectName(QStringLiteral("btImport"));
    importRow->addWidget(btImport);
    v->addLayout(importRow);
    chShowProgress = new QCheckBox(tsBase);
    chShowProgress->setObjectName(QStringLiteral("chShowProgress"));
    chShowProgress->setChecked(true);
    v->addWidget(chShowProgress);
    connect(btImport, &QPushButton::clicked, this,
            [this] { KxGuard(Prefix(".cmdImport "), [&] { Import(); }); });

    // ImportIndex as the binding reads it; the list shows it.
    m_edImportIndex = new QLineEdit(tsBase);
    m_edImportIndex->setObjectName(QStringLiteral("edImportIndex"));
    m_edImportIndex->hide();
    v->addStretch(1);
    AddPage(tsBase, QStringLiteral("База данных"));
}

void TfrmQBase::BaseFileEdited(const QString& text) {
    const QString clean = CleanBaseFileName(text);
    // Returning early when nothing was removed leaves the text and cursor untouched.
    if (clean == text) return;
    // The cursor stays after the same typed characters.
    const int at =
        static_cast<int>(CleanBaseFileName(text.left(edBaseFile->cursorPosition())).size());
    edBaseFile->setText(clean);
    edBaseFile->setCursorPosition(at);
}

void TfrmQBase::ChooseBaseFile() {
    // Empty without a service, and then the dialog opens in its default place.
    const QString current = Base() ? TSrQBase::ResolveBaseFile(edBaseFile->text()) : QString();
    QFileDialog dialog(this, T(QStringLiteral("Файл базы данных:")));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A new name makes a new database.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Kestrelix Database (*.q1)"));
    dialog.setDefaultSuffix(QStringLiteral("q1"));
    if (!current.isEmpty()) {
        dialog.setDirectory(QFileInfo(current).absolutePath());
        dialog.selectFile(QFileInfo(current).fileName());
    }
    // Cancelling, or getting no file back, leaves the edit as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    edBaseFile->setText(CleanBaseFileName(dialog.selectedFiles().constFirst()));
}

void TfrmQBase::Import() {
    TImportCommand& command = ImportCommand();
    if (!command) return;
    // With no format chosen (index -1), format 0 is passed.
    command(Base(), qMax(0, cbImport->currentIndex()), chShowProgress->isChecked());
}

// ---- Page "Редактор" ----

void TfrmQBase::BuildEditorPage() {
    tsEditor = new QWidget(Page);
    tsEditor->setObjectName(QStringLiteral("tsEditor"));
    auto* h = new QHBoxLayout(tsEditor);

    auto* left = new QVBoxLayout;
    cbSymbol = new QComboBox(tsEditor);
    cbSymbol->setObjectName(QStringLiteral("cbSymbol"));
    left->addWidget(cbSymbol);
    calDay = new QCalendarWidget(tsEditor);
    calDay->setObjectName(QStringLiteral("calDay"));
    calDay->setGridVisible(true);
    calDay->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    left->addWidget(calDay);
    btDeleteBar = new QPushButton(tsEditor);
    btDeleteBar->setObjectName(QStringLiteral("btDeleteBar"));
    left->addWidget(btDeleteBar);
    left->addStretch(1);
    h->addLayout(left);

    auto* split = new QSplitter(Qt::Vertical, tsEditor);
    split->setObjectName(QStringLiteral("spEditor"));
    chDay = new TQBaseDayChart(split);
    chDay->setObjectName(QStringLiteral("chDay"));
    // Created as a TBarGrid so that Editing() can read its state.
    grdBars = new TBarGrid(0, colCount, split);
    grdBars->setObjectName(QStringLiteral("grdBars"));
    grdBars->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdBars->setSelectionMode(QAbstractItemView::SingleSelection);
    grdBars->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    grdBars->verticalHeader()->setDefaultSectionSize(grdBars->fontMetrics().height() + 4);
    grdBars->verticalHeader()->hide();
    grdBars->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics fm = grdBars->fontMetrics();
    grdBars->setColumnWidth(colTime, fm.horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 16);
    for (int c = colOpen; c < colCount; ++c)
        grdBars->setColumnWidth(c, fm.horizontalAdvance(QStringLiteral("00000.0000")) + 16);
    // Lets eventFilter handle Delete and Enter on the grid.
    grdBars->installEventFilter(this);
    split->addWidget(chDay);
    split->addWidget(grdBars);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    h->addWidget(split, 1);

    // currentIndexChanged also fires for changes made in code, so RefreshSymbolList and showEvent
    // block it while they set the list.
    connect(cbSymbol, &QComboBox::currentIndexChanged, this,
            [this] { KxGuard(Prefix(".SymbolChange "), [&] { SymbolChosen(); }); });
    connect(calDay, &QCalendarWidget::selectionChanged, this,
            [this] { KxGuard(Prefix(".DateChange "), [&] { DayChosen(); }); });
    // itemChanged also fires for every setItem, which is why FillGrid blocks signals and sets
    // m_filling.
    connect(grdBars, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        KxGuard(Prefix(".BarChange "), [&] { CellChanged(item); });
    });
    connect(btDeleteBar, &QPushButton::clicked, this,
            [this] { KxGuard(Prefix(".BarDelete "), [&] { DeleteRow(grdBars->currentRow()); }); });
    AddPage(tsEditor, QStringLiteral("Редактор"));
}

int TfrmQBase::SelectedSymbolId() const {
    // The item data is the symbol ID stored by RefreshSymbolList; with nothing chosen the result
    // is 0.
    return cbSymbol && cbSymbol->currentIndex() >= 0 ? cbSymbol->currentData().toInt() : 0;
}

double TfrmQBase::SelectedDay() const {
    // The selected date as a whole day number; 0 without a calendar.
    return calDay ? EncodeDate(calDay->selectedDate()) : 0;
}

// The decimals follow the chosen symbol; PriceDecimals gives 4 when it receives no symbol.
int TfrmQBase::Decimals() const {
    return PriceDecimals(GetSymbolByID(SelectedSymbolId()));
}

void TfrmQBase::RefreshSymbolList() {
    KxGuard(Prefix(".RefreshSymbolList "), [&] {
        TSrQBase* s = Base();
        if (!s || !cbSymbol) return;
        QList<QPair<int, QString>> symbols;
        if (TKxPortfolio* p = Kx().Portfolio)
            for (const TSymbolBasic* sym : p->SymbolList())
                if (sym && !sym->Deleted) symbols.append({sym->ID, sym->Name});
        // Compares the whole ordered list of (ID, name) pairs, so a rename or reorder also
        // rebuilds the combo box.
        const bool listChanged = symbols != m_symbolsShown;
        if (listChanged) {
            // Keeps the current choice when there is one. After showEvent has set the index to -1,
            // the service's stored SelSym is used instead.
            const int keep = cbSymbol->currentIndex() >= 0 ? SelectedSymbolId() : s->SelSym;
            // Without the blocker, clear and addItem would run SymbolChosen and overwrite SelSym
            // in the service and the ini file.
            const QSignalBlocker block(cbSymbol);
            cbSymbol->clear();
            for (const auto& [id, name] : std::as_const(symbols))
                cbSymbol->addItem(name, id);
            const int at = cbSymbol->findData(keep);
            // If the kept ID is gone, the first symbol is chosen; an empty list leaves nothing
            // chosen.
            cbSymbol->setCurrentIndex(at >= 0 ? at : (cbSymbol->count() > 0 ? 0 : -1));
            m_symbolsShown = symbols;
        }
        TQBase* engine = s->Engine();
        const QString file = engine ? engine->BaseFile() : QString();
        const bool engineChanged = engine != m_engineShown || file != m_engineFileShown;
        // A reload rebuilds the grid and would throw away text being typed in an open cell editor,
        // so it waits while one is open.
        if ((listChanged || engineChanged) && !Editing(grdBars)) LoadDay();
    });
}

void TfrmQBase::SymbolChosen() {
    TSrQBase* s = Base();
    if (!s) return;
    // The choice is written to the ini file at once, not on Apply.
    s->SelSym = SelectedSymbolId();
    if (TKXIniFile* ini = Kx().Ini.get())
        ini->WriteInteger(s->Section, QStringLiteral("SelSym"), s->SelSym);
    LoadDay();
}

void TfrmQBase::DayChosen() {
    TSrQBase* s = Base();
    if (!s) return;
    s->HistDate = SelectedDay();
    if (TKXIniFile* ini = Kx().Ini.get())
        ini->WriteDate(s->Section, QStringLiteral("HistDate"), s->HistDate);
    LoadDay();
}

void TfrmQBase::LoadDay() {
    KxGuard(Prefix(".LoadDay "), [&] {
        TSrQBase* s = Base();
        TQBase* engine = s ? s->Engine() : nullptr;
        // Remembered so that RefreshSymbolList can tell when the engine or its file has changed
        // since the last load.
        m_engineShown = engine;
        m_engineFileShown = engine ? engine->BaseFile() : QString();
        m_bars = QBaseEditor::LoadDay(engine, SelectedSymbolId(), SelectedDay());
        FillGrid();
        chDay->SetBars(m_bars, Decimals());
    });
}

void TfrmQBase::FillGrid() {
    // The current cell is restored after the rebuild, with the row clamped to the new count. For
    // example, row 10 becomes row 4 on a day with 5 bars.
    const int currentRow = grdBars->currentRow();
    const int currentColumn = qMax(0, grdBars->currentColumn());
    const int decimals = Decimals();
    // Signals are blocked while the items are set; m_filling also stops any itemChanged that
    // arrives while the grid is refilled.
    m_filling = true;
    {
        const QSignalBlocker block(grdBars);
        grdBars->clearContents();
        grdBars->setRowCount(static_cast<int>(m_bars.size()));
        for (int r = 0; r < m_bars.size(); ++r) {
            const TQBaseEditRow row = RowOf(m_bars[r], decimals);
            const QString texts[colCount] = {row.Time, row.Open, row.High, row.Low, row.Close};
            for (int c = 0; c < colCount; ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                if (c != colTime) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                grdBars->setItem(r, c, item);
            }
        }
    }
    m_filling = false;
    if (grdBars->rowCount() > 0)
        grdBars->setCurrentCell(qBound(0, currentRow, grdBars->rowCount() - 1), currentColumn);
    // Deleting needs a row to delete.
    btDeleteBar->setEnabled(grdBars->rowCount() > 0);
}

// ---- Posting and deleting ----

void TfrmQBase::CellChanged(QTableWidgetItem* item) {
    // Only the row number is kept, because the grid rebuild deletes the item before the queued
    // post runs.
    if (m_filling || !item) return;
    const int row = item->row();
    // Not from inside the editor's commit: posting rebuilds the grid.
    QTimer::singleShot(0, this, [this, row] { PostRow(row); });
}

// Maps each check result to its warning text; Passed gives an empty string.
QString TfrmQBase::CheckText(TQBaseEditCheck check) {
    switch (check) {
    case TQBaseEditCheck::Passed:
        return QString();
    case TQBaseEditCheck::WrongTime:
        return T(QStringLiteral("Не правильно заполнено поле Дата/Время."));
    case TQBaseEditCheck::WrongOpen:
        return T(QStringLiteral("Не правильно заполнено поле Open."));
    case TQBaseEditCheck::WrongHigh:
        return T(QStringLiteral("Не правильно заполнено поле High."));
    case TQBaseEditCheck::WrongLow:
        return T(QStringLiteral("Не правильно заполнено поле Low."));
    case TQBaseEditCheck::WrongClose:
        return T(QStringLiteral("Не правильно заполнено поле Close."));
    case TQBaseEditCheck::HighBelowLow:
        return T(QStringLiteral("Не правильно заполнены поля High, Low: High < Low."));
    case TQBaseEditCheck::OutsideRange:
        return T(QStringLiteral(
            "Не правильно заполнены поля Open, Close: значения вне диапазона Low - High."));
    }
    return QString();
}

void TfrmQBase::PostRow(int row) {
    KxGuard(Prefix(".BarPost "), [&] {
        TSrQBase* s = Base();
        // The post runs later, so the row may no longer exist.
        if (!s || row < 0 || row >= grdBars->rowCount()) return;
        auto text = [&](int column) {
            const QTableWidgetItem* item = grdBars->item(row, column);
            return item ? item->text() : QString();
        };
        const TQBaseEditRow edited{text(colTime), text(colOpen), text(colHigh), text(colLow),
                                   text(colClose)};
        // The grid rows were built from m_bars in order, so the same index gives the bar this row
        // showed.
        const TQBaseEditBar* original = row < m_bars.size() ? &m_bars[row] : nullptr;
        TQBaseEditBar bar;
        const TQBaseEditCheck check = CheckRow(edited, SelectedDay(), original, Decimals(), bar);
        if (check != TQBaseEditCheck::Passed) {
            MessageDlg2(CheckText(check), TMsgDlgType::Warning, mbOK);
            // Reloading throws away the rejected edit and shows the stored values again.
            LoadDay();
            return;
        }
        // Fields left as shown keep their exact stored floats (see FieldPrice), so an untouched
        // row compares equal here and is not written back.
        if (original && original->Time == bar.Time && original->Open == bar.Open &&
            original->High == bar.High && original->Low == bar.Low && original->Close == bar.Close)
            return; // nothing changed
        if (!PostBar(s->Engine(), SelectedSymbolId(), bar))
            MessageDlg2(T(QStringLiteral("Не удалось записать бар в базу данных.")),
                        TMsgDlgType::Error, mbOK);
        // Reloads even after a failed write, so the grid shows what the database holds.
        LoadDay();
        // A changed time can move the bar to another row, so the row is found again by time. 1e-6
        // of a day is about 0.09 seconds.
        for (int r = 0; r < m_bars.size(); ++r)
            if (std::fabs(m_bars[r].Time - bar.Time) < 1e-6) {
                grdBars->setCurrentCell(r, qMax(0, grdBars->currentColumn()));
                break;
            }
    });
}

void TfrmQBase::DeleteRow(int row) {
    KxGuard(Prefix(".BarDelete "), [&] {
        TSrQBase* s = Base();
        // Checked against m_bars, since the time to delete comes from there rather than from the
        // grid text.
        if (!s || row < 0 || row >= m_bars.size()) return;
        if (MessageDlg2(T(QStringLiteral("Удалить запись?")), TMsgDlgType::Confirmation,
                        mbYes | mbNo) != mrYes)
            return;
        // Deleting writes an all-zero bar at the row's stored time.
        if (!DeleteBar(s->Engine(), SelectedSymbolId(), m_bars[row].Time))
            MessageDlg2(T(QStringLiteral("Не удалось записать бар в базу данных.")),
                        TMsgDlgType::Error, mbOK);
        LoadDay();
    });
}

bool TfrmQBase::eventFilter(QObject* watched, QEvent* e) {
    // Applies only while no cell editor is open, so Delete and Enter keep their usual meaning
    // inside an editor.
    if (watched == grdBars && e->type() == QEvent::KeyPress && !Editing(grdBars)) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Delete) {
            DeleteRow(grdBars->currentRow());
            return true;
        }
        // Enter edits the cell; it does not close the window from the grid.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (QTableWidgetItem* item = grdBars->currentItem()) grdBars->editItem(item);
            return true;
        }
    }
    // All other keys and objects go to the base window's filter.
    return TfrmObject::eventFilter(watched, e);
}

// ---- Showing and applying ----

void TfrmQBase::Retranslate() {
    TfrmObject::Retranslate();
    // Does nothing until both pages exist.
    if (!tsBase || !tsEditor) return;
    Page->setTabText(Page->indexOf(tsBase), T(QStringLiteral("База данных")));
    Page->setTabText(Page->indexOf(tsEditor), T(QStringLiteral("Редактор")));
    lbBaseFile->setText(T(QStringLiteral("Файл базы данных:")));
    btHistParam->setText(T(QStringLiteral("Параметры загрузки истории")));
    lbImport->setText(T(QStringLiteral("Импорт данных:")));
    btImport->setText(T(QStringLiteral("Импорт")));
    chShowProgress->setText(T(QStringLiteral("Показывать окно прогресса импорта данных")));
    btDeleteBar->setText(T(QStringLiteral("Удалить бар")));
    // Only the time column's title is translated; the price titles stay as they are.
    grdBars->setHorizontalHeaderLabels({T(QStringLiteral("Дата/Время")), QStringLiteral("Open"),
                                        QStringLiteral("High"), QStringLiteral("Low"),
                                        QStringLiteral("Close")});
}

void TfrmQBase::showEvent(QShowEvent* e) {
    TfrmObject::showEvent(e);
    KxGuard(Prefix(".Show "), [&] {
        TSrQBase* s = Base();
        if (!s) return;
        {
            const QSignalBlocker block(cbImport);
            // Text that is not a number reads as 0, and an index out of range also falls back to
            // 0.
            const int index = m_edImportIndex->text().toInt();
            cbImport->setCurrentIndex(index >= 0 && index < cbImport->count() ? index : 0);
        }
        // Without a registered command, the import controls are shown disabled.
        const bool canImport = static_cast<bool>(ImportCommand());
        cbImport->setEnabled(canImport);
        btImport->setEnabled(canImport);
        chShowProgress->setEnabled(canImport);
        {
            const QSignalBlocker block(calDay);
            QDate date;
            // A stored date that cannot be decoded falls back to today.
            if (!DecodeDateTime(s->HistDate, &date, nullptr) || !date.isValid())
                date = QDate::currentDate();
            calDay->setSelectedDate(date);
        }
        // Clearing the remembered list forces a rebuild. With the index at -1, RefreshSymbolList
        // then picks the service's stored SelSym.
        m_symbolsShown.clear(); // the list again, with the stored symbol chosen
        {
            const QSignalBlocker block(cbSymbol);
            cbSymbol->setCurrentIndex(-1);
        }
        RefreshSymbolList();
        // The calendar's signal was blocked and RefreshSymbolList may not reload, so the day is
        // loaded here in every case.
        LoadDay();
    });
}

void TfrmQBase::cmdApply() {
    TSrQBase* s = Base();
    // Without the service, only the base window's apply runs.
    if (!s) {
        TfrmObject::cmdApply();
        return;
    }
    bool restart = false;
    KxGuard(Prefix(".cmdApply "), [&] {
        // The name is cleaned before it is compared with the running file and before the base
        // apply.
        edBaseFile->setText(CleanBaseFileName(edBaseFile->text()));
        m_edImportIndex->setText(QString::number(qMax(0, cbImport->currentIndex())));
        // Only a running service is asked about a restart. BaseFileChanged answers true when it
        // fails, so an error also asks.
        if (s->IsRunning() && BaseFileChanged(s->BaseFile, edBaseFile->text())) {
            if (MessageDlg2(
                    T(QStringLiteral("Имя файла базы данных изменено. Перезапустить сервис?")),
                    TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes)
                restart = true;
            else
                edBaseFile->setText(s->BaseFile); // kept: the running database stays
        }
    });
    // Runs after the guard with the final name, whether it was kept or put back.
    TfrmObject::cmdApply();
    if (!restart) return;
    // Not from inside the click: Stop lets events run while it waits.
    QPointer<TSrQBase> base(s);
    // The timer belongs to s, and QPointer notices if the service is gone before it fires. A
    // service that has stopped in the meantime is not started again.
    QTimer::singleShot(0, s, [base] {
        if (!base || !base->IsRunning()) return;
        base->Stop();
        base->Start(TStartSource::FromService(base));
    });
}

// ---- Registration ----

void RegisterHistoryWindows() {
    // The window is registered under the service's class name and is created for each such service
    // on request.
    RegisterServiceWindow(QStringLiteral("TSrQBase"),
                          [](TService* s) -> TfrmObject* { return new TfrmQBase(s); });
}

} // namespace kx
