// TQBase: the history database engine. It opens the four files of one
// database, keeps one day descriptor per symbol and stored day (in the
// symbol's DayIndex), loads day data on demand, writes minute bars with
// their five-minute, hourly and day aggregates, saves dirty blocks and
// walks stored bars with a cursor.
//
// Promises:
//  - A stored bar is never lost: slots are only written at k * 28056 for
//    index record k, a failed write leaves the next free slot where it was,
//    dirty data is never freed, and a database that does not pass the
//    opening checks is reported and left untouched.
//  - SaveData writes only what changed in a block (the header, the changed
//    bars and their aggregates, the index record); the bytes on disk are
//    those of a whole-block write.
//  - Killing the process at any moment loses no bar that a finished
//    SaveData wrote: a slot is written before its index record, a new local
//    ID reaches the ".s1" file before any record that uses it, and the ".c1"
//    file is replaced whole.
//  - One engine at a time has a database open (an advisory lock on ".q1").
//  - Reading aggregates never scans minute bars; a cursor over old days
//    reads their five-minute or hourly bars without loading the block.
//  - Runs on the GUI thread; failures are logged with the operation's prefix
//    and the engine stays usable.
//  - Opened for reading, it never writes, creates or locks out a reader:
//    no check and repair, no ".s1" rewrite, no bar check, no save.
//  - Damage it can see is reported, never passed on as prices: index
//    records it skips, days whose local ID the ".s1" file does not name, a
//    slot whose header disagrees with its index record, stored bars that
//    break the bar rules. Each is logged once and listed in Problems(); an
//    engine opened for reading also leaves those days and bars out.
#pragma once

#include "sr_QBaseFormat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <bitset>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kx {

class TSymbolBasic;
class TKXIniFile;

// One stored day of one symbol, in memory. Descriptors live as long as the
// engine; only their data comes and goes.
struct TQBaseDay {
    qint64 Offset = 0;  // of its slot in the base file, always k * kSlotSize
    qint64 LastUse = 0; // the program's seconds counter
    bool Dirty = false;
    qbase::TQBaseDayHeader Header;
    std::unique_ptr<char[]> Data; // qbase::kDataSize bytes, or none
    bool ForCursor = false;
    bool SlotChecked = false; // the slot's own header was compared with the index
    bool Unsound = false;     // it disagreed: the day is damaged
    qint32 SymbolID = 0;
    // What changed since the last save, while Dirty: the minute bars (their
    // aggregates follow from them), the header and index record, or all.
    std::unique_ptr<std::bitset<qbase::kMinuteBars>> ChangedMinutes;
    bool HeaderChanged = false;
    bool IndexChanged = false;
    bool FullWrite = false;
};

struct TQBaseCursor {
    qint32 SymbolID = 0;
    qint32 Day = 0; // 0 before the first Get
    qint16 Index = 0;
    qint32 FirstDay = 0, LastDay = 0;
    qint16 FirstIndex = 0, LastIndex = 0;
    TQBaseDay* DayRef = nullptr;
    qint16 Kind = 1; // 1 minute, 2 five-minute, 3 hourly, 4 day bars
    qbase::TQBaseBar Bar;
    double Time = 0;
    qint32 Today = 0; // set by GetRequest: blocks 120 days older are not kept
};

// One bar of a history answer; the list owns its records.
struct TQBaseHistoryBar {
    TSymbolBasic* Symbol = nullptr;
    double Time = 0; // the end of the bar's period
    float Open = 0, High = 0, Low = 0, Close = 0;
    bool Null() const { return Open == 0 && High == 0 && Low == 0 && Close == 0; }
};

// Results of the check that runs before opening (the full check and repair
// comes later; these are its result codes).
enum : int {
    kCheckOk = 300,
    kCheckPostponed = 301,
    kCheckManual = 302,
    kCheckCancelled = 303,
    kCheckCritical = 304,
    kCheckCritical2 = 305
};
// Where the engine reports: its owner's status line (also logged), its log
// and its errors. Without one, reports go to the main log and errors to
// the error log.
class IQBaseLog {
public:
    virtual ~IQBaseLog() = default;
    virtual void Status(const QString& text) = 0;
    virtual void Info(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
};

// The check run at the start of opening (path of the base file, where to
// report); none until the check and repair is there, and then opening goes
// straight on. Installed per run (on the context) by TQBase::SetCheck.
using TQBaseCheck = std::function<int(const QString& path, IQBaseLog* log)>;

enum class TQBaseMode {
    Write, // the database service: creates what is missing, checks, saves
    Read   // readers (kxtool): opens what is there and changes nothing
};

class TQBase {
public:
    // Checks, opens and loads the database named by path (the ".q1" file);
    // a missing database is created empty. Loaded() tells whether it is usable.
    // A database that fails the opening checks is reported and no file of it
    // is touched. Files of a partly missing database:
    //  - base and index both absent or empty: a database without days; the
    //    missing ones are created (a base shorter than one slot counts as
    //    empty when the index holds no record);
    //  - the index must describe every slot of the base file except perhaps
    //    the last (a slot whose creation was cut short), and no slot beyond it;
    //  - the ".s1" file may be absent only while no day is stored;
    //  - an absent ".c1" file is created empty (it holds no bars).
    // Only one engine (in any process) has a database open for writing at
    // a time; readers share it with each other, not with a writer. Opened
    // for reading, a missing database is refused, not created.
    TQBase(const QString& path, IQBaseLog* log, TQBaseMode mode = TQBaseMode::Write);
    // Saves, writes Start = false and closes.
    ~TQBase();
    TQBase(const TQBase&) = delete;
    TQBase& operator=(const TQBase&) = delete;

    bool Loaded() const { return m_loaded; }
    bool ReadOnly() const { return m_mode == TQBaseMode::Read; }
    // The damage seen so far (opening and reading), one line each.
    const QStringList& Problems() const;
    // How many problems were seen; Problems() keeps the first kMaxProblems.
    int ProblemCount() const;
    static constexpr int kMaxProblems = 100;
    const QString& BaseFile() const { return m_baseFile; }

    bool FindDay(int symbolId, bool create, bool cursor, bool load, TQBaseDay*& day, double dt);
    TQBaseDay* CreateDay(int symbolId, double dt);
    bool LoadData(TQBaseDay* day, bool cursor);
    // Writes one minute bar (time = the end of its minute, server scale) into
    // the day block, moving to the bar's own day (created when missing) when
    // day is another day or none of the symbol's.
    bool PutDay(TQBaseDay*& day, double time, float o, float h, float l, float c);
    bool Put(int symbolId, double time, float o, float h, float l, float c);
    // The stored minute bar of the symbol at that (server-scale) time; false
    // when none is stored.
    bool ReadMinute(int symbolId, double time, qbase::TQBaseBar& bar);
    // Writes dirty blocks (only their changed parts) and, when something was
    // saved or force is set, the corrected file. True when everything dirty
    // reached the files.
    bool SaveData(bool force);
    bool GetRequest(int symbolId, int kind, TQBaseCursor& cursor, double t1, double t2);
    bool Get(TQBaseCursor& cursor, bool cursorFlag);
    void Unload();
    void BaseCheck();
    int GetFreeID(const QString& name);
    // Merges the corrected blocks of the control list that the history file
    // fileName covers into the block list; the one-argument form takes the
    // control list from ControlList (nothing happens without it).
    void BlockList(const QString& fileName);
    void BlockList(const QString& fileName, QList<qbase::TQBaseBlockRecord>& control);
    std::function<QList<qbase::TQBaseBlockRecord>*()> ControlList;
    const QList<qbase::TQBaseBlockRecord>& Blocks() const { return m_blocks; }

    // Data blocks in memory (all engines of the process).
    static qint64 DataBlocksInMemory();
    // The check and repair run at the start of opening, for the current
    // context's run; none by default.
    static void SetCheck(TQBaseCheck check);

private:
    // Whether a stored bar keeps the bar rules; one that does not is a problem.
    bool BarSound(int symbolId, int day, int index, int kind, const qbase::TQBaseBar& bar);

    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_baseFile;
    TQBaseMode m_mode = TQBaseMode::Write;
    bool m_loaded = false;
    QList<qbase::TQBaseBlockRecord> m_blocks;
};

} // namespace kx
