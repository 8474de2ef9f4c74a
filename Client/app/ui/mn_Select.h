// Symbol choice: the selection groups shared by the catalogue dialog and
// TfrmSelect (pop-up menu items that check every item whose match name
// contains one of a group's codes), the checked list TfrmSelect and the
// single choice TfrmSelectSym, which never offers a deleted symbol.
#pragma once

#include "ws_SelectGroups.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QListWidget;
class QMenu;
class QPushButton;

namespace kx {

class TSymbolBasic;
class Translator;

// A checked list of caller-supplied items, each carrying its symbol.
class TfrmSelect : public QDialog {
    Q_OBJECT
public:
    TfrmSelect(QWidget* owner, bool groupsHidden);

    void AddItem(const QString& text, TSymbolBasic* symbol, bool checked = false);
    // The symbols of the checked items, in list order.
    QList<TSymbolBasic*> CheckedSymbols() const;
    QListWidget* List() const { return m_list; }
    QMenu* PopupMenu() const { return m_menu; }
    void SelectGroup(TSelectGroup group);
    void Retranslate();

private:
    QStringList MatchNames() const;

    QListWidget* m_list = nullptr;
    QMenu* m_menu = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_groupsHidden = false;
    QList<TSymbolBasic*> m_symbols;
};

// Choose one symbol of the portfolio (deleted ones are not offered).
class TfrmSelectSym : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectSym(QWidget* parent = nullptr);

    // The list again from Kx().Portfolio's SymbolList, by name.
    void Fill();
    // The ID of the selected row's symbol, 0 when none is selected.
    int SelectedId() const;
    QListWidget* List() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    void Retranslate();

    // Fills and shows the one reused dialog modally; true with id set when
    // a symbol was chosen.
    static bool Choose(int& id, QWidget* parent = nullptr);
    // The reused dialog (created on first use).
    static TfrmSelectSym* Instance(QWidget* parent = nullptr);

private:
    void FollowLanguage();

    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<int> m_ids;
    QPointer<Translator> m_translator;
    QMetaObject::Connection m_languageLink;
    static QPointer<TfrmSelectSym> s_instance;
};

} // namespace kx
