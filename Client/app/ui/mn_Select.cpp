/*
 * Builds the two symbol choice dialogs on one shared list-over-buttons layout. TfrmSelect is a
 * checked list: each item's symbol pointer sits in a parallel list, so checked rows map back to
 * symbols. TfrmSelectSym is a single choice list, refilled from the current portfolio each time it
 * is used and reused through a static guarded pointer. Choose fills it, runs it modally and reads
 * the chosen row's ID from a parallel ID list, logging exceptions instead of letting them out.
 * Both dialogs set their texts again when the translator signals a language change.
 */
#include "mn_Select.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kx {

// ---- TfrmSelect ----

// A list above Ok and Cancel, the layout both choice dialogs share.
static void BuildListDialog(QDialog* dialog, QListWidget*& list, QPushButton*& ok,
                            QPushButton*& cancel) {
    // All widgets are parented to the dialog, which owns them; the caller receives them through
    // the reference parameters.
    list = new QListWidget(dialog);
    ok = new QPushButton(dialog);
    // Enter in the dialog presses Ok, which accepts it.
    ok->setDefault(true);
    cancel = new QPushButton(dialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(list);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

TfrmSelect::TfrmSelect(QWidget* owner, bool groupsHidden)
    : QDialog(owner), m_groupsHidden(groupsHidden) {
    setObjectName(QStringLiteral("frmSelect"));
    BuildListDialog(this, m_list, m_ok, m_cancel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = new QMenu(this);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_menu->popup(m_list->viewport()->mapToGlobal(p)); });
    // Retranslate also rebuilds the pop-up menu. It hands FillSelectMenu a function rather than a
    // name list, because in the constructor no item has been added yet.
    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    resize(320, 400);
    Retranslate();
}

void TfrmSelect::Retranslate() {
    m_ok->setText(T(QStringLiteral("&Ok")));
    m_cancel->setText(T(QStringLiteral("Отме&на")));
    FillSelectMenu(m_menu, m_list, m_groupsHidden, [this] { return MatchNames(); });
}

// The new item's row and its symbol's index in m_symbols are the same number. CheckedSymbols and
// MatchNames rely on that pairing.
void TfrmSelect::AddItem(const QString& text, TSymbolBasic* symbol, bool checked) {
    auto* item = new QListWidgetItem(text, m_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_symbols.append(symbol);
}

QList<TSymbolBasic*> TfrmSelect::CheckedSymbols() const {
    QList<TSymbolBasic*> out;
    // Bounded by both counts, so a list longer than m_symbols, or the reverse, is never read past
    // its end.
    for (int i = 0; i < m_list->count() && i < m_symbols.size(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked) out.append(m_symbols[i]);
    return out;
}

QStringList TfrmSelect::MatchNames() const {
    QStringList names;
    for (TSymbolBasic* s : m_symbols)
        names.append(s ? s->GalvorinName : QString());
    return names;
}

void TfrmSelect::SelectGroup(TSelectGroup group) {
    PopSelectSymbols(m_list, MatchNames(), group);
}

// ---- TfrmSelectSym ----

QPointer<TfrmSelectSym> TfrmSelectSym::s_instance;

TfrmSelectSym::TfrmSelectSym(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelectSym"));
    BuildListDialog(this, m_list, m_ok, m_cancel);
    // A double-click accepts at once; the clicked row is then the current, selected row that
    // SelectedId reads.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    FollowLanguage();
    resize(260, 380);
}

void TfrmSelectSym::FollowLanguage() {
    // The reused dialog can outlive the context it was made under (tools,
    // tests): it follows the current context's translator.
    Translator* tr = &Kx().Tr();
    // The link is replaced only when the context's translator changes, and the old one is dropped
    // first, so one language change never retranslates twice.
    if (m_translator != tr) {
        if (m_translator) disconnect(m_languageLink);
        m_translator = tr;
        m_languageLink = connect(tr, &Translator::languageChanged, this, [this] { Retranslate(); });
    }
    // Runs in every case, so the texts match the translator now in use.
    Retranslate();
}

void TfrmSelectSym::Retranslate() {
    setWindowTitle(T(QStringLiteral("Выберите символ")));
    m_ok->setText(T(QStringLiteral("&Ok")));
    m_cancel->setText(T(QStringLiteral("Отме&на")));
}

void TfrmSelectSym::Fill() {
    try {
        // Both are cleared together to keep m_ids aligned with the rows. With no portfolio the
        // dialog stays empty and Choose can only return false.
        m_list->clear();
        m_ids.clear();
        TKxPortfolio* p = Kx().Portfolio;
        if (!p) return;
        QList<const TSymbolBasic*> symbols;
        for (const TSymbolBasic* s : p->SymbolList())
            if (s && !s->Deleted) symbols.append(s);
        // The stable, case-insensitive sort keeps equal names such as "abc" and "ABC" in
        // SymbolList order.
        std::stable_sort(symbols.begin(), symbols.end(),
                         [](const TSymbolBasic* a, const TSymbolBasic* b) {
                             return QString::compare(a->Name, b->Name, Qt::CaseInsensitive) < 0;
                         });
        for (const TSymbolBasic* s : symbols) {
            m_list->addItem(s->Name);
            m_ids.append(s->ID);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmSelectSym.Fill: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TfrmSelectSym.Fill: unknown exception"));
    }
}

int TfrmSelectSym::SelectedId() const {
    // Yields 0 when there is no current row, the row has no ID, or the current item is not
    // selected. Choose treats any of these as no choice.
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_ids.size() || !m_list->currentItem() ||
        !m_list->currentItem()->isSelected())
        return 0;
    return m_ids[row];
}

TfrmSelectSym* TfrmSelectSym::Instance(QWidget* parent) {
    // The QPointer turns null once the dialog is destroyed, for example together with its parent,
    // and a new one is made. The parent argument is used only at creation.
    if (!s_instance)
        s_instance = new TfrmSelectSym(parent);
    else
        s_instance->FollowLanguage();
    return s_instance;
}

bool TfrmSelectSym::Choose(int& id, QWidget* parent) {
    try {
        TfrmSelectSym* dlg = Instance(parent);
        dlg->Fill();
        if (dlg->exec() != QDialog::Accepted) return false;
        const int chosen = dlg->SelectedId();
        // IDs of 0 or below count as no choice; id is written only on success.
        if (chosen <= 0) return false;
        id = chosen;
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmSelectSym.Choose: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TfrmSelectSym.Choose: unknown exception"));
    }
    return false;
}

} // namespace kx
