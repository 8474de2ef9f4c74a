/*
 * Serves the services grid as a Qt table model that reads Kx().Services on every call and keeps no
 * state of its own. Rows are ServiceList positions in display order. data derives the S and Q
 * marks through StateRole and the name and comment texts from the service. A row drag carries the
 * source row number as text in the model's own MIME type, and dropMimeData turns it into one
 * MoveService call. Callers tell attached views about changes through RowChanged, CellChanged,
 * AllChanged and HeadersChanged, and through Reset when rows may have been added, removed or
 * reordered, since dataChanged never changes a view's row count.
 */
#include "sr_ServicesModel.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "sr_Service.h"
#include "ws_Utils.h"

#include <QMimeData>

#include <exception>

namespace kx {

TServicesModel::TServicesModel(QObject* parent) : QAbstractTableModel(parent) {}

// Null while the context holds no registry; every caller below checks for that before touching the
// list.
TKxServices* TServicesModel::Services() {
    return Kx().Services;
}

// Requires a loaded registry as well as an existing one; until then data answers every cell with
// an empty QVariant, so the grid draws blank rows.
bool TServicesModel::Ready() {
    TKxServices* s = Services();
    return s && s->Loaded();
}

// The row is a 0-based index straight into ServiceList, so row 0 is the first service. Rows that
// rowCount reports beyond the list, such as the single empty row, give null here.
TService* TServicesModel::ServiceAt(int row) const {
    TKxServices* s = Services();
    if (!s || row < 0 || row >= s->ServiceList().size()) return nullptr;
    return s->ServiceList().at(row);
}

// Only top-level rows exist: any valid parent has no children, so views never treat a row as a
// tree node. The count follows the registry's grid and not the list size, which is why ServiceAt
// may return null for a row shown here.
int TServicesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    TKxServices* s = Services();
    // The grid's rows less its header; one empty row when there is no service.
    return s ? s->GridRowCount() - 1 : 1;
}

int TServicesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant TServicesModel::data(const QModelIndex& index, int role) const {
    try {
        if (!index.isValid() || !Ready()) return {};
        const TService* s = ServiceAt(index.row());
        if (!s) return {};
        // Running wins over AutoStart. A running service shows 1 whether or not AutoStart is set,
        // a stopped one with AutoStart shows 2, and a stopped one without it shows 0, which is the
        // value StateRole gives for column S.
        const int state = s->IsRunning() ? 1 : (s->AutoStart ? 2 : 0);
        switch (index.column()) {
        case ColName:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return s->Name;
            break;
        case ColState:
            if (role == StateRole) return state;
            // State 0 gets no tooltip and falls through to the empty result.
            if (role == Qt::ToolTipRole) {
                if (state == 1) return T(QStringLiteral("Сервис запущен"));
                if (state == 2) return T(QStringLiteral("Сервис остановлен (автозапуск)"));
            }
            break;
        case ColData:
            if (role == StateRole) return s->HaveDataMark ? 1 : 0;
            break;
        case ColComment:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return s->Status;
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // Any standard exception from the registry or a service is logged and the cell is drawn
        // empty instead of the exception reaching Qt's painting code.
        ErrorLog(QStringLiteral("SG.DrawCell ") + ExceptionText(e));
    }
    return {};
}

// Column N has a header but data never returns anything for it, so its cells stay empty. Vertical
// headers are blank.
QVariant TServicesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case ColName:
            return T(QStringLiteral("Сервис"));
        case ColState:
            return QStringLiteral("S");
        case ColData:
            return QStringLiteral("Q");
        case ColN:
            return QStringLiteral("N");
        case ColComment:
            return T(QStringLiteral("Комментарий"));
        default:
            return {};
        }
    }
    // Only the three narrow mark columns S, Q and N are centred; the name and comment columns keep
    // the view's default alignment.
    if (role == Qt::TextAlignmentRole && section >= ColState && section <= ColN)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags TServicesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only rows that hold a service can be dragged or dropped onto, so the empty placeholder row
    // can be neither.
    if (index.isValid() && ServiceAt(index.row()))
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

Qt::DropActions TServicesModel::supportedDropActions() const {
    return Qt::MoveAction;
}

Qt::DropActions TServicesModel::supportedDragActions() const {
    return Qt::MoveAction;
}

QStringList TServicesModel::mimeTypes() const {
    return {QLatin1String(kMimeType)};
}

// A drag moves one row: only the first valid index is used, and its row is written as decimal
// text, for example row 3 becomes "3".
QMimeData* TServicesModel::mimeData(const QModelIndexList& indexes) const {
    int row = -1;
    for (const QModelIndex& i : indexes)
        if (i.isValid()) {
            row = i.row();
            break;
        }
    if (row < 0 || !ServiceAt(row)) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kMimeType), QByteArray::number(row));
    return mime;
}

// Accepts any move that carries this model's MIME type. The target position is checked only when
// the drop is performed.
bool TServicesModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) const {
    Q_UNUSED(row)
    Q_UNUSED(column)
    Q_UNUSED(parent)
    return data && action == Qt::MoveAction && data->hasFormat(QLatin1String(kMimeType));
}

bool TServicesModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) {
    Q_UNUSED(column)
    try {
        if (!canDropMimeData(data, action, row, column, parent)) return false;
        TKxServices* services = Services();
        if (!services) return false;
        bool ok = false;
        // A payload that does not parse, or a row that has left the list since the drag began,
        // ends the drop with no change.
        const int from = data->data(QLatin1String(kMimeType)).toInt(&ok);
        const int count = static_cast<int>(services->ServiceList().size());
        if (!ok || from < 0 || from >= count) return false;
        // Worked case with count 4 and from 1. A drop on row 0 gives to 0. A drop between rows at
        // row 3 gives to 2, because taking the dragged row out shifts the later rows up by one. A
        // drop below the last row gives to 3.
        int to;
        if (parent.isValid())
            to = parent.row(); // dropped on a row
        else if (row >= 0)
            to = row > from ? row - 1 : row; // dropped between rows
        else
            to = count - 1; // below the last row
        // Clamps a target past either end to the first or last service.
        to = qBound(0, to, count - 1);
        if (to == from) return false;
        // MoveService counts positions one higher than the model's 0-based rows, so moving row 1
        // to row 2 calls MoveService(2, 3).
        services->MoveService(from + 1, to + 1);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("sgDragDrop: ") + ExceptionText(e));
    }
    return false;
}

bool TServicesModel::setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) {
    // The view "clears" the dragged cells after a move; the grid has nothing to clear.
    Q_UNUSED(index)
    Q_UNUSED(roles)
    return false;
}

// Repaints every column of one row; out-of-range rows are ignored rather than producing invalid
// indexes.
void TServicesModel::RowChanged(int row) {
    if (row < 0 || row >= rowCount()) return;
    Q_EMIT dataChanged(index(row, 0), index(row, ColCount - 1));
}

void TServicesModel::CellChanged(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColCount) return;
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

// Does nothing when there are no rows, since index(-1, …) would be invalid.
void TServicesModel::AllChanged() {
    const int rows = rowCount();
    if (rows > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, ColCount - 1));
}

// An empty reset that makes views drop their cached indexes and selection and read rowCount again.
// It is needed after the list changes length or order, which dataChanged cannot express.
void TServicesModel::Reset() {
    beginResetModel();
    endResetModel();
}

// For captions that change with the program's language.
void TServicesModel::HeadersChanged() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColCount - 1);
}

} // namespace kx
