// The symbol selection groups of the pop-up menus of symbol lists (the
// portfolio's choice dialogs, the percent-change page): menu items that
// check every item whose match name contains one of a group's codes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QListWidget;
class QMenu;

namespace kx {

// The pop-up menu items in menu order.
enum class TSelectGroup {
    All,
    None,
    Majors,
    Metals,
    CrossEUR,
    CrossGBP,
    CrossJPY,
    CrossCHF,
    CrossCAD,
    CrossAUD,
    CrossNZD,
};
inline constexpr int kSelectGroupCount = 11;

// The Russian menu text of a group (translate when shown).
QString SelectGroupText(TSelectGroup group);
// The check states after a group item: All and None set every state, the
// others only add checks where the match name contains one of the codes.
QList<bool> ApplySelectGroup(TSelectGroup group, const QStringList& matchNames,
                             QList<bool> checked);
// Runs a group over a list of checkable items; match names by row.
// Errors: "PopSelectSymbols: ".
void PopSelectSymbols(QListWidget* list, const QStringList& matchNames, TSelectGroup group);
// Fills a menu with the group items (only All and None when groupsHidden),
// each running PopSelectSymbols on the list with the names matchNames gives.
void FillSelectMenu(QMenu* menu, QListWidget* list, bool groupsHidden,
                    const std::function<QStringList()>& matchNames);

} // namespace kx
