/*
 * Builds the select pop-up menu of a checkable symbol list and applies a chosen group item to it.
 * FillSelectMenu adds one action per group in enum order. Each action calls PopSelectSymbols,
 * which reads the current check states, pads the match names to the row count, lets
 * ApplySelectGroup compute the new states and writes them back. Group items only add checks, by
 * substring match on upper-cased names, so several items accumulate until None clears them.
 */
#include "ws_SelectGroups.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Utils.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>

#include <algorithm>

namespace kx {

namespace {

// Codes are matched as substrings, so a cross group such as CrossEUR checks any name containing
// EUR, EURUSD included.
QStringList GroupCodes(TSelectGroup group) {
    switch (group) {
    case TSelectGroup::Majors:
        return {QStringLiteral("EURUSD"), QStringLiteral("GBPUSD"), QStringLiteral("USDCHF"),
                QStringLiteral("USDJPY"), QStringLiteral("USDCAD"), QStringLiteral("AUDUSD"),
                QStringLiteral("NZDUSD")};
    case TSelectGroup::Metals:
        return {QStringLiteral("XAU"), QStringLiteral("XAG")};
    case TSelectGroup::CrossEUR:
        return {QStringLiteral("EUR")};
    case TSelectGroup::CrossGBP:
        return {QStringLiteral("GBP")};
    case TSelectGroup::CrossJPY:
        return {QStringLiteral("JPY")};
    case TSelectGroup::CrossCHF:
        return {QStringLiteral("CHF")};
    case TSelectGroup::CrossCAD:
        return {QStringLiteral("CAD")};
    case TSelectGroup::CrossAUD:
        return {QStringLiteral("AUD")};
    case TSelectGroup::CrossNZD:
        return {QStringLiteral("NZD")};
    // All, None and unknown values give no codes; ApplySelectGroup deals with All and None before
    // it asks.
    default:
        return {};
    }
}

} // namespace

// The text is returned untranslated; FillSelectMenu passes it through T.
QString SelectGroupText(TSelectGroup group) {
    switch (group) {
    case TSelectGroup::All:
        return QStringLiteral("Выбрать все");
    case TSelectGroup::None:
        // The first letter is a Latin C, as the menu has always had it.
        return QStringLiteral("Cнять выделение");
    case TSelectGroup::Majors:
        return QStringLiteral("Выделить основные валюты");
    case TSelectGroup::Metals:
        return QStringLiteral("Выделить металлы");
    case TSelectGroup::CrossEUR:
        return QStringLiteral("Выделить кроссы EUR");
    case TSelectGroup::CrossGBP:
        return QStringLiteral("Выделить кроссы GBP");
    case TSelectGroup::CrossJPY:
        return QStringLiteral("Выделить кроссы JPY");
    case TSelectGroup::CrossCHF:
        return QStringLiteral("Выделить кроссы CHF");
    case TSelectGroup::CrossCAD:
        return QStringLiteral("Выделить кроссы CAD");
    case TSelectGroup::CrossAUD:
        return QStringLiteral("Выделить кроссы AUD");
    case TSelectGroup::CrossNZD:
        return QStringLiteral("Выделить кроссы NZD");
    }
    return QString();
}

// The dictionary lines of the menu texts (the checker reads literals only).
[[maybe_unused]] static void MenuTextsForTheDictionary() {
    T(QStringLiteral("Выбрать все"));
    T(QStringLiteral("Cнять выделение"));
    T(QStringLiteral("Выделить основные валюты"));
    T(QStringLiteral("Выделить металлы"));
    T(QStringLiteral("Выделить кроссы EUR"));
    T(QStringLiteral("Выделить кроссы GBP"));
    T(QStringLiteral("Выделить кроссы JPY"));
    T(QStringLiteral("Выделить кроссы CHF"));
    T(QStringLiteral("Выделить кроссы CAD"));
    T(QStringLiteral("Выделить кроссы AUD"));
    T(QStringLiteral("Выделить кроссы NZD"));
}

QList<bool> ApplySelectGroup(TSelectGroup group, const QStringList& matchNames,
                             QList<bool> checked) {
    // Missing states are padded as unchecked. Extra states beyond the names are ignored by group
    // items, but All and None still set them.
    while (checked.size() < matchNames.size())
        checked.append(false);
    if (group == TSelectGroup::All || group == TSelectGroup::None) {
        std::fill(checked.begin(), checked.end(), group == TSelectGroup::All);
        return checked;
    }
    const QStringList codes = GroupCodes(group);
    for (int i = 0; i < matchNames.size(); ++i) {
        // Upper-casing lets a lower-case name such as eurjpy match the code JPY.
        const QString name = matchNames[i].toUpper();
        for (const QString& code : codes) {
            if (name.contains(code)) {
                // Only ever sets true, so an item that is already checked stays checked when it
                // does not match.
                checked[i] = true;
                break;
            }
        }
    }
    return checked;
}

void PopSelectSymbols(QListWidget* list, const QStringList& matchNames, TSelectGroup group) {
    try {
        if (!list) return;
        QList<bool> checked;
        // Builds the states from the same rows that are written back below, so after has at least
        // count entries.
        for (int i = 0; i < list->count(); ++i)
            checked.append(list->item(i)->checkState() == Qt::Checked);
        QStringList names = matchNames;
        // Rows without a match name get an empty name, which contains no code, so group items
        // leave those rows unchanged.
        while (names.size() < list->count())
            names.append(QString());
        const QList<bool> after = ApplySelectGroup(group, names, checked);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(after[i] ? Qt::Checked : Qt::Unchecked);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("PopSelectSymbols: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("PopSelectSymbols: unknown exception"));
    }
}

void FillSelectMenu(QMenu* menu, QListWidget* list, bool groupsHidden,
                    const std::function<QStringList()>& matchNames) {
    if (!menu) return;
    // Clearing first means that refilling the menu replaces its items instead of adding
    // duplicates.
    menu->clear();
    // Relies on kSelectGroupCount equalling the number of TSelectGroup values, which map to 0..10
    // in menu order.
    for (int g = 0; g < kSelectGroupCount; ++g) {
        const auto group = static_cast<TSelectGroup>(g);
        if (groupsHidden && group != TSelectGroup::All && group != TSelectGroup::None) continue;
        QAction* a = menu->addAction(T(SelectGroupText(group)));
        a->setData(g);
        // The names are fetched when the item is triggered. With an empty function no names are
        // passed, so group items do nothing while All and None still work.
        QObject::connect(a, &QAction::triggered, menu, [list, group, matchNames] {
            PopSelectSymbols(list, matchNames ? matchNames() : QStringList(), group);
        });
    }
}

} // namespace kx
