// The table models of the news lists, shared by the main window's news page
// and the news windows: TNewsGroupModel (the groups, one column
// "Группа", rows "Name (unread/items)") and TNewsItemModel (one group's
// items as they were listed: "Дата" "dd.mm.yy hh:nn" and "Тема"). Qt Core
// only: the lists' fonts (an unread title is bold) come from the view's
// side.
//
// Promises: the models own nothing; they keep the store's pointers they
// were given, so the view re-lists (SetGroups, SetItems, RemoveRow) before
// the store frees what they point at. Rows outside the list give no data.
#pragma once

#include "ws_News.h"

#include <QAbstractTableModel>
#include <QList>

namespace kx {

// Rows of NGBox: the groups in ID order.
class TNewsGroupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    const QList<TNewsGroup*>& Groups() const { return m_groups; }
    TNewsGroup* GroupAt(int row) const { return m_groups.value(row); }
    int RowOf(const TNewsGroup* group) const;
    void SetGroups(const QList<TNewsGroup*>& groups);
    // At its place by ID.
    void AddGroup(TNewsGroup* group);
    void RowChanged(int row);
    void Retranslate();

private:
    QList<TNewsGroup*> m_groups;
};

// Rows of NewsBox: one group's items as they were listed.
class TNewsItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    TNews* ItemAt(int row) const { return m_items.value(row); }
    int RowOf(const TNews* item) const { return static_cast<int>(m_items.indexOf(item)); }
    const QList<TNews*>& Items() const { return m_items; }
    void SetItems(const QList<TNews*>& items);
    void RemoveRow(int row);
    void RowChanged(int row);
    void Retranslate();

private:
    QList<TNews*> m_items;
};

} // namespace kx
