/*
 * Implements the in-memory table as rows of QVariant lists indexed by field, with m_columns
 * mapping model columns to visible fields. Navigation goes through CheckBrowse, which posts any
 * pending edit, then MoveTo, which wraps SetCurrent in BeforeScroll and AfterScroll. Edits are
 * made in m_buffer: Edit copies the current row, BeginNew puts a default row into m_rows at once
 * with a separate default buffer, Post copies the buffer back and Cancel drops it, removing an
 * inserted row. While not browsing, views read the current row from the buffer. Every change to
 * rows or fields is wrapped in the matching model notifications.
 */
#include "ws_MemTable.h"

#include "mn_Context.h"

namespace kx {

TKxMemTable::TKxMemTable(QObject* parent) : QAbstractTableModel(parent) {}

// ---- Fields ----

int TKxMemTable::AddField(const TKxFieldDef& def) {
    // A full reset is used because the column count may change. Each stored row, and the buffer
    // when an edit is pending, gets the normalised default so every row keeps one value per field.
    beginResetModel();
    m_fields.push_back(def);
    const int index = FieldCount() - 1;
    const QVariant v = Normalise(index, def.Default);
    for (TRow& row : m_rows)
        row.append(v);
    // An empty buffer means nothing is pending; appending to it would make a later Edit-free Post
    // write a one-value row.
    if (!m_buffer.isEmpty()) m_buffer.append(v);
    RebuildColumns();
    endResetModel();
    return index;
}

int TKxMemTable::FieldIndex(const QString& name) const {
    for (int i = 0; i < FieldCount(); ++i)
        if (m_fields[static_cast<size_t>(i)].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TKxMemTable::SetFieldVisible(const QString& name, bool visible) {
    const int f = FieldIndex(name);
    if (f < 0 || m_fields[static_cast<size_t>(f)].Visible == visible) return;
    beginResetModel();
    m_fields[static_cast<size_t>(f)].Visible = visible;
    RebuildColumns();
    endResetModel();
}

// Keeps field order. With fields A (visible), B (hidden), C (visible), m_columns is {0, 2}, so
// column 1 maps to field 2 and field 1 has no column.
void TKxMemTable::RebuildColumns() {
    m_columns.clear();
    for (int i = 0; i < FieldCount(); ++i)
        if (m_fields[static_cast<size_t>(i)].Visible) m_columns.push_back(i);
}

int TKxMemTable::ColumnOfField(int field) const {
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c] == field) return static_cast<int>(c);
    return -1;
}

int TKxMemTable::FieldOfColumn(int column) const {
    return column >= 0 && column < static_cast<int>(m_columns.size())
               ? m_columns[static_cast<size_t>(column)]
               : -1;
}

// With Size 5, "abcdefg" is stored as "abcde". For integer and pointer fields a null value becomes
// 0, and "12" becomes 12 via toLongLong.
QVariant TKxMemTable::Normalise(int field, const QVariant& value) const {
    const TKxFieldDef& f = m_fields[static_cast<size_t>(field)];
    switch (f.Type) {
    case TKxFieldType::String: {
        QString s = value.toString();
        if (f.Size > 0 && s.size() > f.Size) s.truncate(f.Size);
        return s;
    }
    case TKxFieldType::Integer:
    case TKxFieldType::Pointer:
        return QVariant(value.isNull() ? qint64(0) : value.toLongLong());
    }
    return value;
}

TKxMemTable::TRow TKxMemTable::NewRow() const {
    TRow row;
    row.reserve(FieldCount());
    for (int i = 0; i < FieldCount(); ++i)
        row.append(Normalise(i, m_fields[static_cast<size_t>(i)].Default));
    return row;
}

// ---- Rows and the cursor ----

int TKxMemTable::RecordCount() const {
    // m_rows holds a pending inserted row, so it is subtracted here. The model's rowCount does
    // include it.
    return static_cast<int>(m_rows.size()) - (m_state == TState::Insert ? 1 : 0);
}

bool TKxMemTable::FireBeforeScroll() {
    return !HooksEnabled() || !BeforeScroll || BeforeScroll(*this);
}

void TKxMemTable::FireAfterScroll() {
    if (HooksEnabled() && AfterScroll) AfterScroll(*this);
}

void TKxMemTable::SetState(TState s) {
    if (m_state == s) return;
    m_state = s;
    Q_EMIT stateChanged();
}

void TKxMemTable::SetCurrent(int row, bool scrolled) {
    m_current = row;
    Q_EMIT currentRowChanged(row);
    if (scrolled) FireAfterScroll();
}

// A refused post leaves the state non-Browse and returns false, so callers abort the move.
bool TKxMemTable::CheckBrowse() {
    return m_state == TState::Browse || Post();
}

bool TKxMemTable::MoveTo(int row) {
    if (!CheckBrowse()) return false;
    // The range uses RecordCount, so the pending inserted row is not counted.
    if (row < 0 || row >= RecordCount()) return false;
    // Moving to the current row fires no scroll events.
    if (row == m_current) return true;
    if (!FireBeforeScroll()) return false;
    SetCurrent(row, true);
    return true;
}

bool TKxMemTable::First() {
    return MoveTo(0);
}

bool TKxMemTable::Last() {
    if (!CheckBrowse()) return false;
    return MoveTo(RecordCount() - 1);
}

bool TKxMemTable::Next() {
    if (!CheckBrowse()) return false;
    return m_current + 1 < RecordCount() && MoveTo(m_current + 1);
}

bool TKxMemTable::Prior() {
    if (!CheckBrowse()) return false;
    return m_current > 0 && MoveTo(m_current - 1);
}

// If either side is a string, both are compared as text, so qint64 5 equals "5". Otherwise they
// are compared as integers.
bool TKxMemTable::Equal(const QVariant& a, const QVariant& b, Qt::CaseSensitivity cs) {
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), cs) == 0;
    return a.toLongLong() == b.toLongLong();
}

int TKxMemTable::Find(const QString& field, const QVariant& value, Qt::CaseSensitivity cs) const {
    const int f = FieldIndex(field);
    if (f < 0) return -1;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        // The pending inserted row is skipped so its default values never match.
        if (m_state == TState::Insert && r == m_current) continue; // not committed yet
        if (Equal(m_rows[static_cast<size_t>(r)][f], value, cs)) return r;
    }
    return -1;
}

bool TKxMemTable::Locate(const QString& field, const QVariant& value, Qt::CaseSensitivity cs) {
    if (!CheckBrowse()) return false;
    const int row = Find(field, value, cs);
    return row >= 0 && MoveTo(row);
}

// ---- Editing ----

bool TKxMemTable::BeginNew(int at) {
    // BeforeScroll is asked before anything changes, so a refusal leaves the table untouched.
    if (!FireBeforeScroll()) return false;
    // Saved so that Cancel can return to the row that was current before the insert.
    m_previous = m_current;
    beginInsertRows(QModelIndex(), at, at);
    // The row is shown at once with default values. The edits go into the buffer until Post copies
    // them over.
    m_rows.insert(m_rows.begin() + at, NewRow());
    endInsertRows();
    m_buffer = NewRow();
    // The state is set before SetCurrent, so AfterScroll already sees the Insert state.
    SetState(TState::Insert);
    SetCurrent(at, true);
    return true;
}

bool TKxMemTable::Append() {
    if (!CheckBrowse()) return false;
    return BeginNew(static_cast<int>(m_rows.size()));
}

bool TKxMemTable::Insert() {
    if (!CheckBrowse()) return false;
    // With no current row the new row goes first. Otherwise it takes the current row's index and
    // the old row shifts down by one.
    return BeginNew(m_current < 0 ? 0 : m_current);
}

bool TKxMemTable::Edit() {
    // An edit or insert already pending counts as success, and the buffer is left as it is.
    if (m_state != TState::Browse) return true;
    if (m_current < 0) return false;
    m_buffer = m_rows[static_cast<size_t>(m_current)];
    SetState(TState::Edit);
    return true;
}

bool TKxMemTable::Post() {
    if (m_state == TState::Browse) return true;
    if (HooksEnabled() && BeforePost && !BeforePost(*this)) return false;
    // BeforePost may itself call Cancel and still return true, so the state is checked again.
    if (m_state == TState::Browse) return false; // the hook cancelled the edit
    const int row = m_current;
    // For an insert this overwrites the default row placed by BeginNew.
    m_rows[static_cast<size_t>(row)] = m_buffer;
    m_buffer.clear();
    SetState(TState::Browse);
    if (!m_columns.empty())
        Q_EMIT dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
    // AfterPost runs after the state is back to Browse, so the hook sees the stored row.
    if (HooksEnabled() && AfterPost) AfterPost(*this);
    return true;
}

void TKxMemTable::Cancel() {
    if (m_state == TState::Browse) return;
    const int row = m_current;
    m_buffer.clear();
    if (m_state == TState::Insert) {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        SetState(TState::Browse);
        // m_previous is clamped to the last row; with no rows left it becomes -1. For example, if
        // the previous row was 4 and 4 rows remain, it goes to row 3.
        int back = m_previous;
        if (back >= static_cast<int>(m_rows.size())) back = static_cast<int>(m_rows.size()) - 1;
        SetCurrent(back, true);
        return;
    }
    SetState(TState::Browse);
    if (!m_columns.empty())
        Q_EMIT dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
}

bool TKxMemTable::Delete() {
    // Deleting a pending inserted row means dropping it; the delete hooks do not run.
    if (m_state == TState::Insert) {
        Cancel();
        return true;
    }
    // A pending edit is discarded rather than posted before the delete.
    if (m_state == TState::Edit) Cancel();
    if (m_current < 0) return false;
    if (HooksEnabled() && BeforeDelete && !BeforeDelete(*this)) return false;
    if (!FireBeforeScroll()) return false;
    const int row = m_current;
    // A copy is kept because the row is gone by the time AfterDelete receives it.
    const TRow deleted = m_rows[static_cast<size_t>(row)];
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    // The same index now holds the following row; after deleting the last row, the new last row is
    // chosen. For example, deleting row 2 of 3 gives row 1, and deleting the only row gives -1.
    const int next =
        row < static_cast<int>(m_rows.size()) ? row : static_cast<int>(m_rows.size()) - 1;
    // AfterScroll is held back so it fires only after AfterDelete has run.
    SetCurrent(next, false);
    if (HooksEnabled() && AfterDelete) AfterDelete(*this, deleted);
    FireAfterScroll();
    return true;
}

QVariant TKxMemTable::Value(int field) const {
    if (field < 0 || field >= FieldCount() || m_current < 0) return {};
    // The buffer only holds values while an edit or insert is pending.
    return m_state != TState::Browse ? m_buffer[field]
                                     : m_rows[static_cast<size_t>(m_current)][field];
}

QVariant TKxMemTable::Value(const QString& field) const {
    return Value(FieldIndex(field));
}

bool TKxMemTable::SetValue(int field, const QVariant& value) {
    if (field < 0 || field >= FieldCount() || m_current < 0) return false;
    // Starts an edit when browsing, so the value goes into the buffer and needs a Post to be
    // stored.
    if (!Edit()) return false;
    m_buffer[field] = Normalise(field, value);
    const int column = ColumnOfField(field);
    // Views are told only when the field has a visible column.
    if (column >= 0) Q_EMIT dataChanged(index(m_current, column), index(m_current, column));
    return true;
}

bool TKxMemTable::SetValue(const QString& field, const QVariant& value) {
    return SetValue(FieldIndex(field), value);
}

QVariant TKxMemTable::RowValue(int row, int field) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || field < 0 || field >= FieldCount())
        return {};
    return m_rows[static_cast<size_t>(row)][field];
}

bool TKxMemTable::SetRowValue(int row, int field, const QVariant& value) {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || field < 0 || field >= FieldCount())
        return false;
    const QVariant v = Normalise(field, value);
    m_rows[static_cast<size_t>(row)][field] = v;
    // The value is mirrored into a pending buffer; otherwise a later Post would write back the old
    // value.
    if (row == m_current && m_state != TState::Browse) m_buffer[field] = v;
    const int column = ColumnOfField(field);
    if (column >= 0) Q_EMIT dataChanged(index(row, column), index(row, column));
    return true;
}

// State and cursor are set directly, not through SetState or SetCurrent. The signals are sent
// afterwards without firing any scroll hook.
void TKxMemTable::Clear() {
    beginResetModel();
    m_rows.clear();
    m_buffer.clear();
    m_current = -1;
    m_previous = -1;
    m_state = TState::Browse;
    endResetModel();
    Q_EMIT stateChanged();
    Q_EMIT currentRowChanged(-1);
}

// ---- The model ----

int TKxMemTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TKxMemTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TKxMemTable::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= static_cast<int>(m_rows.size())) return {};
    const int field = FieldOfColumn(idx.column());
    if (field < 0) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_fields[static_cast<size_t>(field)].Alignment);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    // While editing, the current row shows the unposted buffer values.
    const bool buffered = idx.row() == m_current && m_state != TState::Browse;
    return buffered ? m_buffer[field] : m_rows[static_cast<size_t>(idx.row())][field];
}

bool TKxMemTable::setData(const QModelIndex& idx, const QVariant& value, int role) {
    if (role != Qt::EditRole || !idx.isValid()) return false;
    const int field = FieldOfColumn(idx.column());
    if (field < 0 || m_fields[static_cast<size_t>(field)].ReadOnly) return false;
    // MoveTo posts any pending edit first, and fails if that post or BeforeScroll refuses.
    if (idx.row() != m_current && !MoveTo(idx.row())) return false;
    if (!SetValue(field, value)) return false;
    if (Post()) return true;
    // A refused post is cancelled so the view goes back to the stored value.
    Cancel();
    return false;
}

QVariant TKxMemTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int field = FieldOfColumn(section);
    if (field < 0) return {};
    const TKxFieldDef& f = m_fields[static_cast<size_t>(field)];
    // An empty label falls back to the field name.
    if (role == Qt::DisplayRole) return f.Label.isEmpty() ? f.Name : T(f.Label);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(f.Alignment);
    return {};
}

Qt::ItemFlags TKxMemTable::flags(const QModelIndex& idx) const {
    if (!idx.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int field = FieldOfColumn(idx.column());
    if (field >= 0 && !m_fields[static_cast<size_t>(field)].ReadOnly) fl |= Qt::ItemIsEditable;
    return fl;
}

void TKxMemTable::RetranslateHeaders() {
    // Views request every header again through headerData.
    if (!m_columns.empty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
}

} // namespace kx
