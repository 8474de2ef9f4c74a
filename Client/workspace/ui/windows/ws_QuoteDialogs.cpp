/*
 * Builds the check list dialog and the three choice dialogs of the quote grids' menu. Each choice
 * fills a TfrmCheckList or a QFontDialog from the current state, runs it modally, and writes back
 * only when it is accepted.
 */
#include "ws_QuoteDialogs.h"

#include "mn_Context.h"
#include "ws_QuoteGrid.h"
#include "ws_Symbols.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kx {

TfrmCheckList::TfrmCheckList(QWidget* parent, const QString& caption, const QString& tab)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmCheckList"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget;
    // With a tab caption the list sits on a single tab; otherwise it fills the dialog directly.
    if (tab.isEmpty()) {
        layout->addWidget(m_list);
    } else {
        m_tabs = new QTabWidget;
        m_tabs->addTab(m_list, tab);
        layout->addWidget(m_tabs);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(T(QStringLiteral("&Ok")));
    m_cancel = new QPushButton(T(QStringLiteral("Отме&на")));
    // OK is the default button, so Enter accepts the dialog.
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(260, 360);
}

void TfrmCheckList::AddItem(const QString& text, bool checked) {
    auto* item = new QListWidgetItem(text, m_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TfrmCheckList::Checked(int i) const {
    const QListWidgetItem* item = m_list->item(i);
    // An index past the end has no item and reads as unchecked.
    return item && item->checkState() == Qt::Checked;
}

int TfrmCheckList::Count() const {
    return m_list->count();
}

bool QuoteChooseSymbols(QWidget* parent, TQuoteModel& model) {
    TfrmCheckList dlg(parent, T(QStringLiteral("Выбор символов")));
    // offered is filled in step with the dialog's rows, so dialog row i is offered[i] when the
    // checks are read back.
    QList<TSymbolBasic*> offered;
    if (const TKxPortfolio* portfolio = Kx().Portfolio) {
        for (TSymbolBasic* s : portfolio->SymbolList()) {
            if (!s || s->Deleted) continue;
            offered.append(s);
            dlg.AddItem(s->Name, model.RowOf(s) >= 0);
        }
    }
    if (dlg.exec() != QDialog::Accepted) return false;
    QList<TSymbolBasic*> checked;
    for (int i = 0; i < offered.size(); ++i)
        if (dlg.Checked(i)) checked.append(offered[i]);
    // With nothing checked, OK hands the model an empty choice.
    model.ApplyChosen(checked);
    return true;
}

bool QuoteChooseColumns(QWidget* parent, std::array<bool, QuoteDataColumns>& shown) {
    TfrmCheckList dlg(parent, T(QStringLiteral("Выбор столбцов")), T(QStringLiteral("Столбец")));
    for (int i = 0; i < QuoteDataColumns; ++i)
        dlg.AddItem(QuoteColumnItemText(i), shown[i]);
    if (dlg.exec() != QDialog::Accepted) return false;
    for (int i = 0; i < QuoteDataColumns; ++i)
        shown[i] = dlg.Checked(i);
    return true;
}

bool QuoteChooseFont(QWidget* parent, TKxFont& font) {
    QFontDialog dlg(ToQuoteQFont(font), parent);
    dlg.setOption(QFontDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted) return false;
    // The dialog is Qt's own rather than the native one. On OK the selected font is converted
    // back, with the old font as the base of the conversion.
    font = FromQuoteQFont(dlg.selectedFont(), font);
    return true;
}

} // namespace kx
