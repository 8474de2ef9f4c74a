// TKxMemTable: a small in-memory table with named, typed fields, a current
// row and the edit cycle of a data set (append/insert/edit, then post or
// cancel; delete), navigation (first/next/prior/last/locate) and events
// around posts, deletes and scrolls. It is a QAbstractTableModel over its
// visible fields, so grids attach to it directly.
//
// Promises:
//  - While a row is being edited or inserted its values live in a buffer;
//    Post stores them (unless BeforePost refuses), Cancel drops them. An
//    inserted row is shown at once and removed again by Cancel.
//  - Moving the current row first posts a pending edit; when that post is
//    refused the move does not happen.
//  - Events fire only while hooks are enabled. Code that fills or rewrites
//    rows itself (loading, a language switch) holds a DisableHooks scope,
//    or writes committed rows with SetRowValue, so no edit hook runs.
//  - Integer and pointer fields hold qint64 (a missing value is 0); string
//    fields hold QString cut to the field's size when it is positive.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace kx {

enum class TKxFieldType { Integer, String, Pointer };

struct TKxFieldDef {
    QString Name;
    TKxFieldType Type = TKxFieldType::Integer;
    int Size = 0;  // strings: the longest value kept; 0 = unlimited
    QString Label; // column title, Russian; translated when shown
    bool Visible = true;
    bool ReadOnly = false;
    QVariant Default; // value of a new row
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class TKxMemTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class TState { Browse, Edit, Insert };
    using TRow = QList<QVariant>;

    explicit TKxMemTable(QObject* parent = nullptr);

    // ---- Fields ----
    int AddField(const TKxFieldDef& def); // its index
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    const TKxFieldDef& Field(int index) const { return m_fields[static_cast<size_t>(index)]; }
    int FieldIndex(const QString& name) const; // -1 when unknown (case-insensitive)
    void SetFieldVisible(const QString& name, bool visible);
    // The model column of a field, -1 when hidden; and the field of a column.
    int ColumnOfField(int field) const;
    int FieldOfColumn(int column) const;

    // ---- Rows and the cursor ----
    // Committed rows (a row being inserted is not counted).
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // The current row, -1 when there is none.
    int RecNo() const { return m_current; }
    TState State() const { return m_state; }
    bool Editing() const { return m_state != TState::Browse; }

    bool First();
    bool Last();
    bool Next();  // false at the last row
    bool Prior(); // false at the first row
    bool MoveTo(int row);
    // Moves to the first row whose field equals value (strings with the
    // given case sensitivity); false, and no move, when none does.
    bool Locate(const QString& field, const QVariant& value,
                Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // The first row whose field equals value, -1 when none; does not move.
    int Find(const QString& field, const QVariant& value,
             Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // ---- Editing ----
    bool Append(); // a new row at the end
    bool Insert(); // a new row before the current one
    bool Edit();   // false when there is no current row
    bool Post();   // true when stored (or nothing was pending)
    void Cancel();
    bool Delete(); // the current row; false when refused or none

    // The current row's value (the edit buffer while editing); null for an
    // unknown field or no row.
    QVariant Value(const QString& field) const;
    QVariant Value(int field) const;
    qint64 AsInteger(const QString& field) const { return Value(field).toLongLong(); }
    QString AsString(const QString& field) const { return Value(field).toString(); }
    template <class T> T* AsPointer(const QString& field) const {
        return reinterpret_cast<T*>(static_cast<quintptr>(Value(field).toLongLong()));
    }
    // Sets a value of the current row; starts an edit when browsing. False
    // for an unknown field or no row.
    bool SetValue(const QString& field, const QVariant& value);
    bool SetValue(int field, const QVariant& value);
    static QVariant PointerValue(const void* p) {
        return QVariant(static_cast<qint64>(reinterpret_cast<quintptr>(p)));
    }

    // A committed row's value, and a direct write into a committed row that
    // neither moves the cursor nor fires any event (views are told).
    QVariant RowValue(int row, int field) const;
    QVariant RowValue(int row, const QString& field) const {
        return RowValue(row, FieldIndex(field));
    }
    bool SetRowValue(int row, int field, const QVariant& value);
    bool SetRowValue(int row, const QString& field, const QVariant& value) {
        return SetRowValue(row, FieldIndex(field), value);
    }
    // Removes every row without events.
    void Clear();

    // ---- Events ----
    // Before*: return false to refuse (the post or delete does not happen).
    std::function<bool(TKxMemTable&)> BeforePost;
    std::function<void(TKxMemTable&)> AfterPost;
    std::function<bool(TKxMemTable&)> BeforeDelete;
    // Receives the deleted row's values.
    std::function<void(TKxMemTable&, const TRow& deleted)> AfterDelete;
    std::function<bool(TKxMemTable&)> BeforeScroll;
    std::function<void(TKxMemTable&)> AfterScroll;

    bool HooksEnabled() const { return m_hooksDisabled == 0; }
    // Keeps every event of the table quiet for its lifetime (nests).
    class DisableHooks {
    public:
        explicit DisableHooks(TKxMemTable& table) : m_table(table) { ++m_table.m_hooksDisabled; }
        ~DisableHooks() { --m_table.m_hooksDisabled; }
        DisableHooks(const DisableHooks&) = delete;
        DisableHooks& operator=(const DisableHooks&) = delete;

    private:
        TKxMemTable& m_table;
    };

    // ---- The model ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Moves to the row, edits, sets and posts; a refused post is cancelled.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // After a language switch: the titles are translated again.
    void RetranslateHeaders();

Q_SIGNALS:
    void currentRowChanged(int row);
    void stateChanged();

private:
    QVariant Normalise(int field, const QVariant& value) const;
    TRow NewRow() const;
    bool CheckBrowse(); // posts a pending edit
    bool BeginNew(int at);
    void SetCurrent(int row, bool scrolled);
    bool FireBeforeScroll();
    void FireAfterScroll();
    void SetState(TState s);
    void RebuildColumns();
    static bool Equal(const QVariant& a, const QVariant& b, Qt::CaseSensitivity cs);

    std::vector<TKxFieldDef> m_fields;
    std::vector<int> m_columns; // visible fields in order
    std::vector<TRow> m_rows;   // an inserted row is in here while pending
    TRow m_buffer;
    int m_current = -1;
    TState m_state = TState::Browse;
    int m_previous = -1; // the current row before an insert began
    int m_hooksDisabled = 0;
};

} // namespace kx
