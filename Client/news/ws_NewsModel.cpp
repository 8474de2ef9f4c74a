/*
 * Qt table models over the store's groups and one group's items. Each row's text is built from the
 * news object when the view asks for it, so the view calls RowChanged after an object changes and
 * SetGroups, SetItems, AddGroup or RemoveRow when the list changes. The models never read the
 * store themselves. Header texts go through T, and Retranslate tells the view to fetch them again.
 */
#include "ws_NewsModel.h"

#include "mn_Context.h"

#include <algorithm>

namespace kx {

// ---- TNewsGroupModel ----

int TNewsGroupModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows, so any valid parent gets zero.
    return parent.isValid() ? 0 : static_cast<int>(m_groups.size());
}

int TNewsGroupModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant TNewsGroupModel::data(const QModelIndex& index, int role) const {
    // QList::value gives null for a row outside the list, so a stale index yields an empty
    // QVariant rather than an out-of-range access.
    const TNewsGroup* g = m_groups.value(index.row());
    if (!g || index.column() != 0) return {};
    if (role == Qt::DisplayRole) return NewsGroupRowText(*g);
    return {};
}

QVariant TNewsGroupModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
        return T(QStringLiteral("Группа"));
    return {};
}

int TNewsGroupModel::RowOf(const TNewsGroup* group) const {
    // The list holds non-const pointers, so the const_cast is needed for indexOf; a group not
    // listed gives -1.
    return static_cast<int>(m_groups.indexOf(const_cast<TNewsGroup*>(group)));
}

void TNewsGroupModel::SetGroups(const QList<TNewsGroup*>& groups) {
    beginResetModel();
    m_groups = groups;
    endResetModel();
}

void TNewsGroupModel::AddGroup(TNewsGroup* group) {
    // Null and an already listed group are ignored, so a group announced twice still gets one row.
    if (!group || m_groups.contains(group)) return;
    // The new group goes before the first one with a higher ID. For example, with IDs 1, 2, 4 and
    // a new 3 the row is 2, and an ID above all others lands at the end.
    const auto at = std::find_if(m_groups.begin(), m_groups.end(),
                                 [&](const TNewsGroup* g) { return g->ID > group->ID; });
    const int row = static_cast<int>(at - m_groups.begin());
    // Inserting a single row, rather than resetting, lets the attached view keep its selection and
    // scroll position.
    beginInsertRows({}, row, row);
    m_groups.insert(row, group);
    endInsertRows();
}

void TNewsGroupModel::RowChanged(int row) {
    if (row < 0 || row >= m_groups.size()) return;
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

void TNewsGroupModel::Retranslate() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

// ---- TNewsItemModel ----

int TNewsItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

int TNewsItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TNewsItemModel::data(const QModelIndex& index, int role) const {
    // There is no column check: column 0 shows the time and the other column shows the title.
    const TNews* item = m_items.value(index.row());
    if (!item) return {};
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? NewsTimeText(item->NewsTime) : item->Title;
    return {};
}

QVariant TNewsItemModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return T(QStringLiteral("Дата"));
    if (section == 1) return T(QStringLiteral("Тема"));
    return {};
}

void TNewsItemModel::SetItems(const QList<TNews*>& items) {
    beginResetModel();
    m_items = items;
    endResetModel();
}

void TNewsItemModel::RemoveRow(int row) {
    // A row outside the list is ignored instead of being passed to beginRemoveRows.
    if (row < 0 || row >= m_items.size()) return;
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    endRemoveRows();
}

void TNewsItemModel::RowChanged(int row) {
    if (row < 0 || row >= m_items.size()) return;
    // Both columns are reported because the time and the title can both change.
    Q_EMIT dataChanged(index(row, 0), index(row, 1));
}

void TNewsItemModel::Retranslate() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 1);
}

} // namespace kx
