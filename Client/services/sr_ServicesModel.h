// TServicesModel: the services grid's table model over Kx().Services'
// ServiceList in display order (columns "Сервис", S, Q, N,
// "Комментарий"), with the row drag that moves a service. Qt Core only:
// the grid's icons come from the view's side (StateRole says which).
//
// Promises:
//  - The model owns nothing and caches nothing: every call reads the
//    registry as it is now, so a list that changed under the view never
//    yields a stale pointer. Without a loaded registry the grid shows one
//    empty row.
//  - A drop moves the dragged service through MoveService and nothing
//    else; a drop onto its own row, of foreign data or of a row that no
//    longer exists changes nothing.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace kx {

class TService;
class TKxServices;

class TServicesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName = 0, ColState = 1, ColData = 2, ColN = 3, ColComment = 4, ColCount = 5 };
    // Column S: 0 none, 1 running, 2 stopped with AutoStart. Column Q: 1
    // while the data mark is set.
    static constexpr int StateRole = Qt::UserRole + 1;
    static constexpr const char* kMimeType = "application/x-kestrelix-service-row";

    explicit TServicesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Dragging a row onto another moves the service there (MoveService).
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override;

    // The service of a 0-based row, nil for none.
    TService* ServiceAt(int row) const;
    static TKxServices* Services();
    // Rows are drawn once the registry has loaded its services.
    static bool Ready();

    void RowChanged(int row);
    void CellChanged(int row, int column);
    void AllChanged();
    void Reset();
    void HeadersChanged();
};

} // namespace kx
