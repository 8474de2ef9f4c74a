/*
 * A check-list page that edits a TPCCFunction's active lines and two start options. The
 * constructor builds a four-column list with one checkable row per position, starting at 1, plus
 * two combos and a context menu. ShowFunction copies the function into the widgets. Apply writes
 * them back and calls OnDataRefresh when something differed. SetFunction must come before
 * ShowFunction and Apply, because both do nothing useful without a function. Rows whose symbol has
 * no catalogue ID are disabled by ShowFunction, and SelectGroup then leaves their check state
 * alone.
 */
#include "ws_PCCFuncEditor.h"

// The selection groups are the portfolio lists' own (the program's widget
// library); the chart library has no path of its own to them.

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Catalogue.h"
#include "ws_ChartSeries.h"
#include "ws_SelectGroups.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace kx {

namespace {

constexpr int kColumns = 4;
// Rounds up so a partial last column still gets a row; for example, 54 entries give (54 + 3) / 4 =
// 14 rows.
constexpr int kRows = (TPCCFunction::kCount + kColumns - 1) / kColumns;

// The names the selection groups match: the symbols' names at the maker.
QStringList MatchNames() {
    // Entry i - 1 holds the name for position i, so the list lines up row for row with lstSymbols.
    // A missing catalogue entry adds an empty string rather than shifting the later names.
    QStringList names;
    for (int i = 1; i <= TPCCFunction::kCount; ++i) {
        const TCatalogueEntry* e = CatalogueEntry(i);
        names << (e ? QString::fromLatin1(e->GalvorinName) : QString());
    }
    return names;
}

} // namespace

TPCCFuncEditor::TPCCFuncEditor(QWidget* parent) : QWidget(parent) {
    KxGuard(QStringLiteral("TPCCFuncEditor.Create: "), [&] {
        setObjectName(QStringLiteral("PCCFuncEditor"));
        auto* v = new QVBoxLayout(this);
        lbSymbols = new QLabel(QStringLiteral("Currency pairs:"), this);
        lbSymbols->setObjectName(QStringLiteral("lbSymbols"));
        v->addWidget(lbSymbols);
        lstSymbols = new QListWidget(this);
        lstSymbols->setObjectName(QStringLiteral("lstSymbols"));
        // Columns top to bottom, as many rows as four columns need.
        lstSymbols->setFlow(QListView::TopToBottom);
        lstSymbols->setWrapping(true);
        lstSymbols->setResizeMode(QListView::Adjust);
        lstSymbols->setUniformItemSizes(true);
        lstSymbols->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lstSymbols->setContextMenuPolicy(Qt::CustomContextMenu);
        // The filter lets eventFilter recompute the column grid whenever the list is resized.
        lstSymbols->installEventFilter(this);
        for (int i = 1; i <= TPCCFunction::kCount; ++i) {
            auto* item = new QListWidgetItem(TPCCData::SymbolName(i), lstSymbols);
            // The position is kept in UserRole; ShowFunction and Apply read it back rather than
            // relying on the row index.
            item->setData(Qt::UserRole, i);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        v->addWidget(lstSymbols);

        auto* form = new QFormLayout;
        lbLevel = new QLabel(QStringLiteral("Comparison level:"), this);
        lbLevel->setObjectName(QStringLiteral("lbLevel"));
        cbLevel = new QComboBox(this);
        cbLevel->setObjectName(QStringLiteral("cbLevel"));
        cbLevel->addItems({QStringLiteral("100%"), QStringLiteral("0%")});
        form->addRow(lbLevel, cbLevel);
        lbEdge = new QLabel(QStringLiteral("Compare from:"), this);
        lbEdge->setObjectName(QStringLiteral("lbEdge"));
        cbEdge = new QComboBox(this);
        cbEdge->setObjectName(QStringLiteral("cbEdge"));
        cbEdge->addItems(
            {QStringLiteral("visible beginning"), QStringLiteral("interval beginning")});
        form->addRow(lbEdge, cbEdge);
        v->addLayout(form);
        v->addStretch(1);

        pmSelect = new QMenu(this);
        pmSelect->setObjectName(QStringLiteral("pmSelect"));
        // The menu is built once here and rebuilt on each language change, because its texts are
        // translated only at fill time.
        FillMenu();
        connect(lstSymbols, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
            // The request point is in viewport coordinates, so it is mapped from the viewport, not
            // from the list.
            pmSelect->popup(lstSymbols->viewport()->mapToGlobal(p));
        });
        connect(&Kx().Tr(), &Translator::languageChanged, this, [this] {
            KxGuard(QStringLiteral("TPCCFuncEditor.Retranslate: "), [&] { FillMenu(); });
        });
        LayOutColumns();
    });
}

void TPCCFuncEditor::FillMenu() {
    // Clearing first keeps a rebuild from adding a second set of actions.
    pmSelect->clear();
    for (int g = 0; g < kSelectGroupCount; ++g) {
        const auto group = static_cast<TSelectGroup>(g);
        QAction* a = pmSelect->addAction(T(SelectGroupText(group)));
        a->setData(g);
        // The All action is still created, only hidden, so each action's data equals its group's
        // enum value.
        a->setVisible(group != TSelectGroup::All);
        connect(a, &QAction::triggered, this, [this, group] { SelectGroup(group); });
        if (group == TSelectGroup::None) pmSelect->addSeparator();
    }
}

void TPCCFuncEditor::SelectGroup(TSelectGroup group) {
    KxGuard(QStringLiteral("TPCCFuncEditor.SelectGroup: "), [&] {
        // Entries without data keep their state.
        QList<Qt::CheckState> before;
        // The states are taken before PopSelectSymbols changes them, so the disabled rows can be
        // put back afterwards.
        for (int i = 0; i < lstSymbols->count(); ++i)
            before << lstSymbols->item(i)->checkState();
        PopSelectSymbols(lstSymbols, MatchNames(), group);
        for (int i = 0; i < lstSymbols->count(); ++i)
            if (!(lstSymbols->item(i)->flags() & Qt::ItemIsEnabled))
                lstSymbols->item(i)->setCheckState(before[i]);
    });
}

void TPCCFuncEditor::SetFunction(TPCCFunction* function) {
    m_function = function;
    // A new function starts with no pending outside change; the widgets are not refilled until
    // ShowFunction runs.
    m_functionChanged = false;
}

void TPCCFuncEditor::ShowFunction() {
    KxGuard(QStringLiteral("TPCCFuncEditor.Show: "), [&] {
        for (int i = 0; i < lstSymbols->count(); ++i) {
            QListWidgetItem* item = lstSymbols->item(i);
            const int position = item->data(Qt::UserRole).toInt();
            int id = -1;
            const bool inPortfolio = CatalogueSymbolID(position, id);
            // A position with no catalogue symbol ID gets its row disabled, which SelectGroup uses
            // to leave that row's check state alone.
            item->setFlags(inPortfolio ? item->flags() | Qt::ItemIsEnabled
                                       : item->flags() & ~Qt::ItemIsEnabled);
            const bool active = m_function && m_function->LineActive(position);
            item->setCheckState(active ? Qt::Checked : Qt::Unchecked);
        }
        // With no function, both combos fall back to index 0, the first option.
        cbLevel->setCurrentIndex(!m_function || m_function->StartLevel100 ? 0 : 1);
        cbEdge->setCurrentIndex(!m_function || m_function->StartEdgeVisible ? 0 : 1);
    });
}

bool TPCCFuncEditor::Apply() {
    bool refreshed = false;
    KxGuard(QStringLiteral("TPCCFuncEditor.Apply: "), [&] {
        if (!m_function) return;
        // A pending MarkFunctionChanged forces a refresh even when no row or option differs.
        bool changed = m_functionChanged;
        for (int i = 0; i < lstSymbols->count(); ++i) {
            const QListWidgetItem* item = lstSymbols->item(i);
            const int position = item->data(Qt::UserRole).toInt();
            const bool want = item->checkState() == Qt::Checked;
            if (m_function->LineActive(position) != want) {
                m_function->SetLineActive(position, want);
                changed = true;
            }
        }
        // Another base or level redraws every line as well.
        const bool level100 = cbLevel->currentIndex() != 1;
        const bool edgeVisible = cbEdge->currentIndex() != 1;
        if (m_function->StartLevel100 != level100 || m_function->StartEdgeVisible != edgeVisible)
            changed = true;
        m_function->StartLevel100 = level100;
        m_function->StartEdgeVisible = edgeVisible;
        // The pending flag is cleared even when OnDataRefresh is unset and no refresh runs.
        m_functionChanged = false;
        if (changed && OnDataRefresh) {
            OnDataRefresh();
            refreshed = true;
        }
    });
    return refreshed;
}

void TPCCFuncEditor::LayOutColumns() {
    // The guard covers a call made before the list exists.
    if (!lstSymbols) return;
    // sizeHintForRow gives no positive height when there is nothing to measure, so font height
    // plus 4 stands in.
    const int rowHeight = lstSymbols->sizeHintForRow(0) > 0 ? lstSymbols->sizeHintForRow(0)
                                                            : fontMetrics().height() + 4;
    const int frame = 2 * lstSymbols->frameWidth();
    // Fourteen rows make the four columns; two pixels keep the last row whole.
    lstSymbols->setFixedHeight(kRows * rowHeight + frame + 2);
    // The grid width splits the viewport evenly with a floor of 40; for example, a 402-pixel
    // viewport gives (402 - 2) / 4 = 100 per column.
    const int width = qMax(40, (lstSymbols->viewport()->width() - 2) / kColumns);
    lstSymbols->setGridSize(QSize(width, rowHeight));
}

bool TPCCFuncEditor::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lstSymbols && e->type() == QEvent::Resize)
        KxGuard(QStringLiteral("TPCCFuncEditor.Resize: "), [&] { LayOutColumns(); });
    // The base result is returned, so the resize still reaches the list after the layout is
    // updated.
    return QWidget::eventFilter(watched, e);
}

} // namespace kx
