// The dialogs of the quote grids' pop-up menus: a checked list (symbols,
// columns), the symbol choice over the portfolio, the column choice and the
// font choice. Each returns false when cancelled and changes nothing then.
#pragma once

#include "ws_QuoteData.h"
#include "ws_QuoteModel.h"

#include <QDialog>
#include <QList>

#include <array>

class QListWidget;
class QPushButton;
class QTabWidget;

namespace kx {

class TSymbolBasic;

// A list of checkable items with OK and Cancel, optionally on a tab.
class TfrmCheckList : public QDialog {
    Q_OBJECT
public:
    // caption and tab as shown (already translated); no tab when tab is empty.
    TfrmCheckList(QWidget* parent, const QString& caption, const QString& tab = QString());

    void AddItem(const QString& text, bool checked);
    bool Checked(int i) const;
    int Count() const;
    QListWidget* List() const { return m_list; }
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QTabWidget* m_tabs = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// "Выбор символов": every symbol of the portfolio that is not deleted, in
// its list order, checked when the model lists it. On OK the model takes the
// choice (ApplyChosen).
bool QuoteChooseSymbols(QWidget* parent, TQuoteModel& model);
// "Выбор столбцов" (tab "Столбец"): columns 0 .. 8, checked when shown.
// shown is both the starting state and the result.
bool QuoteChooseColumns(QWidget* parent, std::array<bool, QuoteDataColumns>& shown);
// The font dialog, starting from font; on OK font takes the choice.
bool QuoteChooseFont(QWidget* parent, TKxFont& font);

} // namespace kx
