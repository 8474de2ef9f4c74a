/*
 * Tests TKxMemTable, an in-memory table that is also a Qt item model and keeps a cursor with
 * Browse, Insert and Edit states. The fixture builds four fields and wires every Before/After hook
 * to push a line into a string log. Three flags let a test make the Before hooks refuse post,
 * delete or scroll. Take drains the log, so each test checks the exact order of events since its
 * last call. Fill adds three rows with hooks disabled, so setup leaves nothing in the log.
 */
#include "ws_MemTable.h"

#include "kx_TestSupport.h"
#include "mn_Translator.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = TKxMemTable::TState;

// A table of ID, Name (5 characters), Ptr (hidden) and Qty (new rows 4),
// whose events write what happened into a log.
class MemTableTest : public ::testing::Test {
protected:
    // Field order fixes the indexes ID=0, Name=1, Ptr=2, Qty=3. The fifth argument decides whether
    // a field is a column (false for Ptr). The sixth marks it read-only (true for ID, which the
    // grid refuses to edit). The seventh is the value a new row starts with.
    MemTableTest() {
        t.AddField({"ID", TKxFieldType::Integer, 0, QString(), true, true, QVariant()});
        t.AddField(
            {"Name", TKxFieldType::String, 5, QStringLiteral("Символ"), true, false, QString()});
        t.AddField({"Ptr", TKxFieldType::Pointer, 0, QString(), false, true, QVariant()});
        t.AddField({"Qty", TKxFieldType::Integer, 0, QStringLiteral("Окр."), true, false,
                    QVariant(qint64(4)), Qt::AlignCenter});
        // Each Before hook returns whether the action may go on, so setting refusePost,
        // refuseDelete or refuseScroll turns the matching action into a refusal while it still
        // logs that it was asked.
        t.BeforePost = [this](TKxMemTable& table) {
            log.push_back("BeforePost:" + table.AsString("Name").toStdString());
            return !refusePost;
        };
        t.AfterPost = [this](TKxMemTable& table) {
            log.push_back("AfterPost:" + table.AsString("Name").toStdString());
        };
        t.BeforeDelete = [this](TKxMemTable& table) {
            log.push_back("BeforeDelete:" + table.AsString("Name").toStdString());
            return !refuseDelete;
        };
        // AfterDelete runs after the cursor has moved, so the removed row is passed in and its
        // Name is read by field index 1 rather than through the table.
        t.AfterDelete = [this](TKxMemTable&, const TKxMemTable::TRow& row) {
            log.push_back("AfterDelete:" + row[1].toString().toStdString());
        };
        t.BeforeScroll = [this](TKxMemTable&) {
            log.push_back("BeforeScroll");
            return !refuseScroll;
        };
        t.AfterScroll = [this](TKxMemTable& table) {
            log.push_back("AfterScroll:" + std::to_string(table.RecNo()));
        };
    }

    // Rows a, b, c with IDs 1, 2, 3, added quietly; the cursor on a.
    void Fill() {
        // DisableHooks is scoped: none of the hooks run until it is destroyed, so the three
        // appends, posts and the final First leave the log empty.
        TKxMemTable::DisableHooks quiet(t);
        for (int i = 0; i < 3; ++i) {
            t.Append();
            t.SetValue("ID", i + 1);
            t.SetValue("Name", QString(QChar(u'a' + i)));
            t.Post();
        }
        t.First();
    }

    // Swapping with an empty vector both returns the log and clears it in one step.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    test::KxTestEnv env;
    TKxMemTable t;
    std::vector<std::string> log;
    bool refusePost = false;
    bool refuseDelete = false;
    bool refuseScroll = false;
};

// FieldIndex matches names without regard to case, so "qty" finds field 3.
TEST_F(MemTableTest, FieldsAndColumns) {
    EXPECT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(t.FieldIndex("qty"), 3);
    EXPECT_EQ(t.FieldIndex("nope"), -1);
    // Hidden fields are not columns.
    EXPECT_EQ(t.columnCount(), 3);
    // With Ptr hidden, column 2 maps to field 3, and field 2 has no column at all (-1).
    EXPECT_EQ(t.FieldOfColumn(2), 3);
    EXPECT_EQ(t.ColumnOfField(2), -1);
    EXPECT_EQ(t.headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(t.headerData(1, Qt::Horizontal).toString(), "Символ");
    EXPECT_EQ(t.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignCenter);

    // Titles follow the language.
    env.ctx.Tr().AddPair(QStringLiteral("Символ"), "Symbol");
    // The header title is passed through the translator only when Language is not 0; here "Символ"
    // becomes "Symbol" after RetranslateHeaders.
    env.ctx.Language = 1;
    QSignalSpy headers(&t, &QAbstractItemModel::headerDataChanged);
    t.RetranslateHeaders();
    // One headerDataChanged signal covers all columns, not one per header.
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(t.headerData(1, Qt::Horizontal).toString(), "Symbol");

    t.SetFieldVisible("Ptr", true);
    EXPECT_EQ(t.columnCount(), 4);
    // Showing Ptr brings the column count back to 4. With no rows, index(0, 0) is invalid and
    // flags carry no editable bit.
    EXPECT_FALSE(t.flags(t.index(0, 0)).testFlag(Qt::ItemIsEditable)); // no rows yet: invalid
}

TEST_F(MemTableTest, AppendPostKeepsTypedValues) {
    // An empty table has RecNo -1 and nothing for Edit to act on, so Edit fails.
    EXPECT_EQ(t.RecNo(), -1);
    EXPECT_FALSE(t.Edit());
    ASSERT_TRUE(t.Append());
    EXPECT_EQ(t.State(), State::Insert);
    // The inserted row lives only in the edit buffer until Post, yet the model already reports it
    // so a view can show it being typed.
    EXPECT_EQ(t.RecordCount(), 0); // not committed yet
    EXPECT_EQ(t.rowCount(), 1);    // but shown
    EXPECT_EQ(t.AsInteger("Qty"), 4);
    EXPECT_EQ(t.AsInteger("ID"), 0); // no default: 0, never null
    int object = 0;
    t.SetValue("Name", "abcdefgh"); // cut to the field size
    t.SetValue("Ptr", TKxMemTable::PointerValue(&object));
    // The string "7" is stored as the integer 7 because Qty is an Integer field.
    t.SetValue("Qty", "7");
    EXPECT_FALSE(t.SetValue("Missing", 1));
    ASSERT_TRUE(t.Post());
    EXPECT_EQ(t.State(), State::Browse);
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.AsString("Name"), "abcde");
    EXPECT_EQ(t.AsPointer<int>("Ptr"), &object);
    EXPECT_EQ(t.Value("Qty").toLongLong(), 7);
    EXPECT_EQ(t.data(t.index(0, 1)).toString(), "abcde");
    // Append first scrolls to the new row (BeforeScroll, AfterScroll:0), and only Post runs the
    // post hooks, which see the value already cut to "abcde".
    EXPECT_THAT(Take(), ElementsAre("BeforeScroll", "AfterScroll:0", "BeforePost:abcde",
                                    "AfterPost:abcde"));
    // Posting with nothing pending does nothing.
    EXPECT_TRUE(t.Post());
    EXPECT_THAT(Take(), IsEmpty());
}

TEST_F(MemTableTest, RefusedPostKeepsTheEditAndTheRow) {
    Fill();
    refusePost = true;
    // SetValue in Browse state opens an edit on the current row by itself.
    ASSERT_TRUE(t.SetValue("Name", "x")); // starts an edit
    EXPECT_EQ(t.State(), State::Edit);
    EXPECT_FALSE(t.Post());
    EXPECT_EQ(t.State(), State::Edit);
    EXPECT_EQ(t.AsString("Name"), "x");    // the buffer
    EXPECT_EQ(t.RowValue(0, "Name"), "a"); // the stored row
    EXPECT_EQ(t.data(t.index(0, 1)), "x"); // views show what is typed
    // A refused post also stops the cursor.
    EXPECT_FALSE(t.Next());
    EXPECT_EQ(t.RecNo(), 0);
    // BeforePost is logged twice: once for the explicit Post and once when Next tries to post the
    // pending edit before moving, and is refused again.
    EXPECT_THAT(Take(), ElementsAre("BeforePost:x", "BeforePost:x"));
    t.Cancel();
    EXPECT_EQ(t.State(), State::Browse);
    // Cancel restores the buffer from the stored row and fires no hooks.
    EXPECT_EQ(t.AsString("Name"), "a");
    EXPECT_THAT(Take(), IsEmpty());
}

TEST_F(MemTableTest, CancelledInsertGoesAway) {
    Fill();
    t.Next(); // on b
    Take();
    QSignalSpy removed(&t, &QAbstractItemModel::rowsRemoved);
    // Insert puts the new row at the cursor, pushing b down to row 2, while Append puts it after
    // the last row.
    ASSERT_TRUE(t.Insert()); // before b
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.Find("Name", "b"), 2);
    t.SetValue("Name", "new");
    t.Cancel();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.AsString("Name"), "b");
    // Insert logs a scroll pair for row 1. Cancel removes the row and logs only AfterScroll:1,
    // with no BeforeScroll, since the cursor stays on index 1 (now b again).
    EXPECT_THAT(Take(), ElementsAre("BeforeScroll", "AfterScroll:1", "AfterScroll:1"));
    // Deleting a row being inserted only cancels it.
    t.Append();
    // Delete on a row still being inserted returns true but acts as Cancel: no delete hooks, and
    // the row count stays at 3.
    EXPECT_TRUE(t.Delete());
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.AsString("Name"), "b");
}

TEST_F(MemTableTest, DeleteEventsAndCursor) {
    Fill();
    t.Next(); // on b
    Take();
    refuseDelete = true;
    // The refused delete logs only BeforeDelete:b and leaves every row in place.
    EXPECT_FALSE(t.Delete());
    EXPECT_EQ(t.rowCount(), 3);
    refuseDelete = false;
    EXPECT_TRUE(t.Delete());
    // After a delete the cursor keeps its index, so it lands on the row that followed. When the
    // last row goes, it steps back one. When the table empties, it becomes -1. Deleting from an
    // empty table returns false without any hook.
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.AsString("Name"), "c"); // the next row
    EXPECT_TRUE(t.Delete());
    EXPECT_EQ(t.AsString("Name"), "a"); // the last row went: the one before
    EXPECT_TRUE(t.Delete());
    EXPECT_EQ(t.RecNo(), -1);
    EXPECT_FALSE(t.Delete());
    // A successful delete runs BeforeDelete, BeforeScroll, AfterDelete, then AfterScroll with the
    // new RecNo.
    EXPECT_THAT(Take(),
                ElementsAre("BeforeDelete:b", "BeforeDelete:b", "BeforeScroll", "AfterDelete:b",
                            "AfterScroll:1", "BeforeDelete:c", "BeforeScroll", "AfterDelete:c",
                            "AfterScroll:0", "BeforeDelete:a", "BeforeScroll", "AfterDelete:a",
                            "AfterScroll:-1"));
}

TEST_F(MemTableTest, NavigationAndLocate) {
    Fill();
    Take();
    // Moves that do not change the row log nothing: First while on row 0, Prior at the top and
    // Next at the bottom. The last two return false.
    EXPECT_TRUE(t.First()); // already there: nothing happens
    EXPECT_FALSE(t.Prior());
    EXPECT_TRUE(t.Next());
    EXPECT_TRUE(t.Last());
    EXPECT_FALSE(t.Next());
    // Locate compares case-sensitively by default, so "B" misses until CaseInsensitive is passed.
    // An unknown field name simply returns false.
    EXPECT_FALSE(t.Locate("Name", "B"));
    EXPECT_TRUE(t.Locate("Name", "B", Qt::CaseInsensitive));
    EXPECT_FALSE(t.Locate("Nope", "b"));
    EXPECT_TRUE(t.Locate("ID", 1));
    // MoveTo past the last row (index 3 of 0..2) is refused without any scroll event.
    EXPECT_FALSE(t.MoveTo(3));
    // Only the four real moves are logged: Next to 1, Last to 2, the case-insensitive Locate to 1
    // and Locate ID 1 to 0.
    EXPECT_THAT(Take(),
                ElementsAre("BeforeScroll", "AfterScroll:1", "BeforeScroll", "AfterScroll:2",
                            "BeforeScroll", "AfterScroll:1", "BeforeScroll", "AfterScroll:0"));
    // A refused scroll keeps the row.
    refuseScroll = true;
    EXPECT_FALSE(t.Next());
    // A refused scroll also stops Append, because appending first moves to the new row, so no row
    // is added.
    EXPECT_FALSE(t.Append());
    EXPECT_EQ(t.RecNo(), 0);
    EXPECT_EQ(t.rowCount(), 3);
    refuseScroll = false;
    // Moving posts a pending edit first.
    Take();
    t.SetValue("Qty", 9);
    // Next posts the pending Qty edit before it scrolls, which is why BeforePost and AfterPost:a
    // come before the scroll pair.
    EXPECT_TRUE(t.Next());
    EXPECT_EQ(t.RowValue(0, "Qty").toLongLong(), 9);
    EXPECT_THAT(Take(),
                ElementsAre("BeforePost:a", "AfterPost:a", "BeforeScroll", "AfterScroll:1"));
}

TEST_F(MemTableTest, ProgrammaticChangesFireNoHooks) {
    {
        TKxMemTable::DisableHooks quiet(t);
        {
            // DisableHooks nests: leaving the inner scope must not switch hooks back on while the
            // outer one is alive.
            TKxMemTable::DisableHooks nested(t);
            t.Append();
            t.SetValue("Name", "p");
            t.Post();
        }
        EXPECT_FALSE(t.HooksEnabled()); // the outer scope still holds
        t.Append();
        t.SetValue("Name", "q");
        t.Post();
        t.First();
        t.Edit();
        t.SetValue("Name", "r");
        t.Post();
        t.Last();
        t.Delete();
        refusePost = refuseDelete = refuseScroll = true; // not even asked
        t.Append();
        // With hooks off the refusal flags are never consulted, so posting an empty appended row
        // succeeds.
        EXPECT_TRUE(t.Post());
    }
    EXPECT_TRUE(t.HooksEnabled());
    EXPECT_THAT(Take(), IsEmpty());
    // Row 0 is p renamed to r. Row q was deleted, and the empty row appended last now sits at
    // index 1.
    EXPECT_EQ(t.RowValue(0, "Name"), "r");

    // Direct row writes never fire anything and leave the cursor alone.
    refusePost = refuseDelete = refuseScroll = false;
    t.First();
    Take();
    QSignalSpy changed(&t, &QAbstractItemModel::dataChanged);
    // SetRowValue writes straight into stored rows, applies the field size ("zzzzzzz" becomes
    // "zzzzz") and emits one dataChanged. A row index outside 0..2 returns false.
    EXPECT_TRUE(t.SetRowValue(1, "Name", "zzzzzzz"));
    EXPECT_FALSE(t.SetRowValue(7, "Name", "z"));
    EXPECT_EQ(t.RowValue(1, "Name"), "zzzzz");
    EXPECT_EQ(t.RecNo(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_THAT(Take(), IsEmpty());
    // ... also into the row being edited, so the next post keeps it.
    t.Edit();
    // Writing into the row under edit also updates the edit buffer, so the following Post does not
    // overwrite 11 with the older buffered value.
    t.SetRowValue(0, "Qty", 11);
    EXPECT_EQ(t.AsInteger("Qty"), 11);
    t.Post();
    EXPECT_EQ(t.RowValue(0, "Qty").toLongLong(), 11);
}

TEST_F(MemTableTest, GridEditsPostOrRevert) {
    Fill();
    Take();
    QSignalSpy current(&t, &TKxMemTable::currentRowChanged);
    // setData on another row moves the cursor there (one currentRowChanged), edits and posts in
    // one call.
    EXPECT_TRUE(t.setData(t.index(2, 1), "cc"));
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(t.RowValue(2, "Name"), "cc");
    EXPECT_EQ(current.count(), 1);
    refusePost = true;
    // When the post is refused, setData cancels the edit and returns false, so the stored Qty
    // stays 4 and the state is Browse.
    EXPECT_FALSE(t.setData(t.index(2, 2), 5));
    EXPECT_EQ(t.State(), State::Browse); // reverted
    EXPECT_EQ(t.RowValue(2, "Qty").toLongLong(), 4);
    EXPECT_FALSE(t.setData(t.index(2, 0), 5)); // read-only field
    EXPECT_FALSE(t.flags(t.index(2, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(t.flags(t.index(2, 1)).testFlag(Qt::ItemIsEditable));
    // The refused grid post still logs BeforePost:cc, because Name holds "cc" on row 2.
    EXPECT_THAT(Take(), ElementsAre("BeforeScroll", "AfterScroll:2", "BeforePost:cc",
                                    "AfterPost:cc", "BeforePost:cc"));
}

TEST_F(MemTableTest, ClearEmptiesQuietly) {
    Fill();
    t.Append();
    Take();
    // Clear drops the pending insert and every row without running hooks, leaving no current row,
    // so Value returns an invalid QVariant.
    t.Clear();
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.RecNo(), -1);
    EXPECT_EQ(t.State(), State::Browse);
    EXPECT_FALSE(t.Value("Name").isValid());
    EXPECT_THAT(Take(), IsEmpty());
}

} // namespace
} // namespace kx
