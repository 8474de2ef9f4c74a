// The history database engine: file layout, minute indexes and aggregates,
// opening rules, saving only what changed, the cursor, the mended faults
// and a writer killed at random moments.
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "qbase_kill_writer.h"
#include "sr_QBase.h"
#include "sr_QBaseEngine.h"
#include "sr_QBaseFormat.h"
#include "sr_Service.h"
#include "ws_Symbols.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

// Readable failures for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

using namespace kx;
using namespace kx::qbase;
using kx::test::ReadAll;
using kx::test::WriteAll;

namespace {

// Returns a time as a day number plus the fraction of a day, the same scale the tests use directly
// when they write kMon + 0.5 for noon or kMon + 3.0 / 24 for 03:00.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

// Returns the whole day number alone, for comparisons with the integer days the engine reports
// (HistFirstDay, cursor FirstDay and LastDay).
int DayOf(int y, int mo, int d) {
    return int(EncodeDate(y, mo, d));
}

// Same value as the kill writer's kFirstDay, so both files count days from the same Monday.
constexpr int kMon = 45355; // 2024-03-04, a Monday

// The whole content of the database folder, keyed by file name; the defaulted equality lets a test
// prove that an open, save or refusal wrote nothing at all.
struct Snapshot {
    std::map<QString, QByteArray> files;
    bool operator==(const Snapshot&) const = default;
};

// Every file of a folder: its bytes, or for a large (sparse) file its size
// and time of change.
Snapshot Snap(const QString& dir) {
    Snapshot s;
    // Dirs and Hidden are included so that a folder standing where a file should be, or a hidden
    // file, also counts as a change; without the Subdirectories flag only the top level is walked.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        // Files under 16 MiB (1 << 24) are compared by content; a larger one, such as a base
        // resized past its maximum, is compared by size and change time so the test never reads a
        // huge sparse file into memory.
        s.files[fi.fileName()] =
            fi.size() < (1 << 24) ? ReadAll(p)
                                  : QByteArray::number(fi.size()) + ' ' +
                                        QByteArray::number(fi.lastModified().toMSecsSinceEpoch());
    }
    return s;
}

// Each test gets a fresh folder under the test environment, three symbols and a log panel; the
// engine's files share one base name and differ only in extension: .q1 for slots of bars, .i1 for
// the index, .c1 for corrected blocks and .s1 for local IDs.
class QBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Routes log lines into the panel so Logged and the error checks can search what the
        // engine reported.
        env.ctx.SetLogPanel(&panel);
        AddSymbol(1, QStringLiteral("EURUSD"));
        AddSymbol(2, QStringLiteral("GBPUSD"));
        // USDJPY is added with rounding 2, the others with the default 4.
        AddSymbol(3, QStringLiteral("USDJPY"), 2);
        dbDir = env.Path(QStringLiteral("Database"));
        QDir().mkpath(dbDir);
        db = dbDir + QStringLiteral("/Database.q1");
    }
    // Unhooks the panel before the fixture's members are destroyed, so no log line reaches a dead
    // panel.
    void TearDown() override { env.ctx.SetLogPanel(nullptr); }

    TSymbolBasic* AddSymbol(int id, const QString& name, int round = 4) {
        return test::AddSymbol(portfolio, id, name, round);
    }
    TSymbolBasic* Sym(int id) { return portfolio.GetSymbolByID(id); }
    // Every call builds a separate engine on the same path; tests reopen by resetting the pointer
    // and calling this again.
    std::unique_ptr<TQBase> Open() { return std::make_unique<TQBase>(db, nullptr); }
    QString File(const char* ext) const {
        return dbDir + QStringLiteral("/Database.") + QLatin1String(ext);
    }

    // Matches on a substring of any logged line, so a test can check one part of a message without
    // its prefix.
    bool Logged(const QString& text) const {
        for (const QString& l : panel.Lines())
            if (l.contains(text)) return true;
        return false;
    }
    int CountLogged(const QString& text) const {
        int n = 0;
        for (const QString& l : panel.Lines())
            if (l.contains(text)) ++n;
        return n;
    }

    // The stored bars of one kind as (time, bar) pairs.
    std::vector<std::pair<double, TQBaseBar>> Walk(TQBase& base, int sym, int kind, double t1,
                                                   double t2, bool cursorFlag = true) {
        // Collects every bar the cursor returns for kind 1 (minutes), 2 (five minutes), 3 (hours)
        // or 4 (days) between t1 and t2.
        std::vector<std::pair<double, TQBaseBar>> out;
        TQBaseCursor c;
        // A refused request gives an empty list; an accepted one may still give nothing, as for an
        // unknown symbol in RequestRules.
        if (!base.GetRequest(sym, kind, c, t1, t2)) return out;
        // Each Get moves the cursor and fills c.Time and c.Bar; with the flag set, clean old
        // blocks the cursor has passed may be freed, as CursorNeverFreesUnsavedBarsOfOldDays
        // shows.
        while (base.Get(c, cursorFlag))
            out.emplace_back(c.Time, c.Bar);
        return out;
    }

    // Slot n is the n-th kSlotSize bytes of the .q1 file; mid() clips at the end, so a missing or
    // short slot gives fewer bytes and the comparison fails.
    QByteArray SlotBytes(int slot) const {
        return ReadAll(File("q1")).mid(qsizetype(slot) * kSlotSize, kSlotSize);
    }

    // Besides paths, its context supplies the portfolio, the log panel hook and the Seconds clock
    // that Unload measures age with.
    kx::test::KxTestEnv env;
    TLogPanel panel;
    // Tests that point env.ctx.Portfolio at another portfolio set it back to this one before they
    // end.
    TKxPortfolio portfolio;
    QString dbDir, db;
};

// Compares the raw bytes, so two bars must match bit for bit, which is stricter than the float
// comparisons of ExpectBar.
bool SameBytes(const TQBaseBar& a, const TQBaseBar& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Arguments in the order open, high, low, close, the same order as the four prices of Put.
void ExpectBar(const TQBaseBar& b, float o, float h, float l, float c) {
    EXPECT_FLOAT_EQ(b.Open, o);
    EXPECT_FLOAT_EQ(b.High, h);
    EXPECT_FLOAT_EQ(b.Low, l);
    EXPECT_FLOAT_EQ(b.Close, c);
}

// A slot starts with a day header of kHeaderSize bytes; the data follows in sections, and bar i of
// a section lies i * kBarSize bytes after that section's offset.
TQBaseBar BarIn(const QByteArray& slot, int sectionOffset, int i) {
    return GetBar(slot.constData() + kHeaderSize + sectionOffset + i * kBarSize);
}

// ---- Codecs and small rules ----

TEST(QBaseFormat, MinuteOfBarDropsSecondsBeforeTheMidnightRule) {
    // Each case maps a time to the day and index it is stored under: a bar is stamped by the end
    // of its minute, so 10:31 goes to index 10 * 60 + 31 - 1 = 630, and midnight of 5 March goes
    // to index 1439 of 4 March.
    struct Case {
        double t;
        int day, index;
    } cases[] = {
        {At(2024, 3, 5), kMon, 1439},          // midnight: last bar of the day before
        {At(2024, 3, 5, 0, 0, 1), kMon, 1439}, // seconds past midnight: still midnight
        {At(2024, 3, 5, 0, 0, 59), kMon, 1439},
        {At(2024, 3, 5, 0, 1), kMon + 1, 0},
        {At(2024, 3, 4, 10, 31), kMon, 630},
        {At(2024, 3, 4, 10, 31, 45), kMon, 630},
        {At(2024, 3, 4, 23, 59, 59), kMon, 1438},
        {kMon + 631 / 1440.0, kMon, 630}, // built by division, not rounded down a minute
    };
    // Seconds are dropped first: 23:59:59 becomes 23:59, index 1438, and 00:00:59 becomes
    // midnight, index 1439 of the day before.
    for (const Case& c : cases) {
        qint32 day = 0;
        // Starts at -2 so that an index the call never writes cannot pass as a real one.
        int index = -2;
        ASSERT_TRUE(MinuteOfBar(c.t, &day, &index)) << c.t;
        EXPECT_EQ(day, c.day) << c.t;
        EXPECT_EQ(index, c.index) << c.t;
    }
}

// By these cases a slot is 28056 bytes; a tail shorter than one slot in a file with no whole slot
// gives offset 0, while any bytes past whole slots push new blocks to the next boundary, e.g.
// 56113 bytes to 84168.
TEST(QBaseFormat, NextSlotOffsetRoundsUpATornTail) {
    const std::pair<qint64, qint64> cases[] = {{0, 0},         {28055, 0},     {28056, 28056},
                                               {28057, 56112}, {56112, 56112}, {56113, 84168}};
    for (const auto& [size, offset] : cases)
        EXPECT_EQ(NextSlotOffset(size), offset) << size;
}

// Each case gives the bar, whether an all-zero bar counts as allowed, and the expected verdict.
TEST(QBaseFormat, ValidBarBounds) {
    struct Case {
        TQBaseBar bar;
        bool allowEmpty, valid;
    } cases[] = {
        {{0, 0, 0, 0}, true, true},
        {{0, 0, 0, 0}, false, false},
        {{5e-8f, 0, -5e-8f, 0}, true, true}, // empty within 1e-7
        {{1.1f, 1.2f, 1.0f, 1.15f}, true, true},
        {{1.1f, 1.0f, 1.2f, 1.15f}, true, false}, // High below Low
        {{1.3f, 1.2f, 1.0f, 1.1f}, true, false},  // Open above High
        {{1.1f, 1.2f, 1.0f, 0.9f}, true, false},  // Close below Low
        {{1e-6f, 1e-6f, 1e-6f, 1e-6f}, true, false},
        {{999999, 999999, 999999, 999999}, true, true},
        {{1e6f, 1e6f, 1e6f, 1e6f}, true, false},
        {{1.1f, 1.2f, 0, 1.1f}, true, false}, // one price missing
        {{NAN, 1.2f, 1.0f, 1.1f}, true, false},
    };
    // A bar passes when Low <= Open, Close <= High and every price lies in range; 999999 passes
    // while 1e6 and 1e-6 are both refused, and a NaN or a single zero price fails.
    for (const Case& c : cases)
        EXPECT_EQ(ValidBar(c.bar, c.allowEmpty), c.valid)
            << c.bar.Open << " " << c.bar.High << " " << c.bar.Low << " " << c.bar.Close;
}

TEST(QBaseFormat, ValidDayHeaderBounds) {
    // Fields in order: day, local ID, open, high, low, close; this header passes and each lambda
    // below breaks one field of a copy.
    const TQBaseDayHeader good{kMon, 1, 1, 2, 0.5f, 1.5f};
    EXPECT_TRUE(ValidDayHeader(good));
    // Copies the good header, applies one change and returns the verdict, so each check isolates a
    // single bound.
    auto with = [&](auto change) {
        TQBaseDayHeader h = good;
        change(h);
        return ValidDayHeader(h);
    };
    // Local IDs must lie in 1..5000 and days from 24002 up to below 74826; a day high of 2e20 or a
    // negative low is refused.
    EXPECT_FALSE(with([](auto& h) { h.LocalID = 0; }));
    EXPECT_FALSE(with([](auto& h) { h.LocalID = 5001; }));
    EXPECT_TRUE(with([](auto& h) { h.LocalID = 5000; }));
    EXPECT_FALSE(with([](auto& h) { h.Day = 24001; }));
    EXPECT_TRUE(with([](auto& h) { h.Day = 24002; }));
    EXPECT_FALSE(with([](auto& h) { h.Day = 74826; }));
    EXPECT_FALSE(with([](auto& h) { h.High = 2e20f; }));
    EXPECT_FALSE(with([](auto& h) { h.Low = -1; }));
}

TEST(QBaseFormat, CheckBlockDataRules) {
    // Block records store the day as an offset from kBlockDayBase, so 4 March is off.
    const int off = kMon - kBlockDayBase;
    struct Case {
        int dayOffset, kind;
        double time;
        bool valid;
    } cases[] = {
        {off, 2, kMon + 14.5 / 24, true},
        {off, 1, kMon + 3.0 / 24, true},
        {off, 4, kMon + 20.0 / 24, true},
        {off, 0, kMon + 1.0 / 24, true},
        {off, 2, kMon + 5.0 / 24, false}, // before the day part starts
        {off, 4, kMon + 18.0 / 24, false},
        {off, 9, kMon + 14.5 / 24, false},     // no such part
        {off, 2, kMon + 1 + 14.5 / 24, false}, // corrected on another day
        {off, 8, kMon + 23.5 / 24, true},      // whole day: from the close
        {off, 8, kMon + 1 + 10.0 / 24, true},  // whole day: a later day is fine
        {off, 8, kMon + 22.5 / 24, false},
        {off - 2, 2, kMon - 2 + 14.5 / 24, false}, // a Saturday
        {0, 2, kBlockDayBase + 14.5 / 24, true},
        {74826 - kBlockDayBase, 2, 74826.5, false},
    };
    for (const Case& c : cases) {
        // Record fields: day offset, kind and the time the block was corrected.
        const TQBaseBlockRecord r{quint16(c.dayOffset), quint8(c.kind), c.time};
        EXPECT_EQ(CheckBlockData(r), c.valid) << c.dayOffset << " " << c.kind << " " << c.time;
    }
}

TEST(QBaseFormat, BlockListCheckRemovesAndLogsInvalidRecords) {
    const quint16 off = quint16(kMon - kBlockDayBase);
    // One good record, one on a Saturday and one with the unknown kind 9.
    QList<TQBaseBlockRecord> list = {{off, 2, kMon + 14.5 / 24},
                                     {quint16(off - 2), 2, kMon - 2 + 14.5 / 24},
                                     {off, 9, kMon + 14.5 / 24}};
    QStringList lines;
    // Returns how many records it removed, here 2, and reports each through the callback with the
    // given prefix.
    EXPECT_EQ(BlockListCheck(list, QStringLiteral("P: "), [&](const QString& t) { lines << t; }),
              2);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Kind, 2);
    ASSERT_EQ(lines.size(), 2);
    // The lines come out highest record number first: record 2 (kind 9) before record 1 (the
    // Saturday).
    EXPECT_EQ(lines[0], QStringLiteral("P: № 2 -  04.03.2024  9  04.03.2024 14:30:00"));
    EXPECT_EQ(lines[1], QStringLiteral("P: № 1 -  02.03.2024  2  02.03.2024 14:30:00"));
    qint32 count = 0;
    quint64 sum = 0;
    // Count and sum cover only the kept records; the sum adds each record's day offset and kind,
    // so one kind-2 record gives off + 2.
    BlockListCountSum(list, &count, &sum);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sum, quint64(off) + 2);
}

TEST(QBaseFormat, HistoryFileNames) {
    // Each case gives a name, whether it parses, and the part, time and completeness it should
    // report.
    struct Case {
        const char* name;
        bool ok;
        int part;
        double time;
        bool complete;
    } cases[] = {
        {"040324.zip", true, 8, kMon, false},
        {"040324tr.xpo", true, 8, kMon, false},
        {"040324-0000-1432.zip", true, 2, kMon + (14 * 60 + 32) / 1440.0, false},
        {"040324-0000-0600.zip", true, 1, kMon + 0.25, true},
        {"040324-0000-0400.zip", true, 1, kMon + 4.0 / 24, false},
        {"040324-0000-1900.zip", true, 2, kMon + 19.0 / 24, true},
        {"040324-0000-2130.zip", true, 4, kMon + 21.5 / 24, false},
        {"/some/folder/040324.zip", true, 8, kMon, false},
        {"311200.zip", false, 0, 0, false}, // before 2001-01-03
        {"0403.zip", false, 0, 0, false},
        {"040324-0000.zip", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        int off = 0, part = 0;
        double t = 0;
        bool complete = false;
        EXPECT_EQ(FHSFileNameToDateTime(QString::fromLatin1(c.name), &off, &part, &t, &complete),
                  c.ok)
            << c.name;
        // On a refused name the outputs carry no meaning, so only accepted names are checked
        // further.
        if (!c.ok) continue;
        // Every accepted name in the table is for 4 March 2024.
        EXPECT_EQ(off, kMon - kBlockDayBase) << c.name;
        EXPECT_EQ(part, c.part) << c.name;
        EXPECT_NEAR(t, c.time, 1e-9) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
}

// ---- Layout ----

TEST_F(QBaseTest, LayoutMatchesTheFixtureByteForByte) {
    {
        // Writes two minute bars, one control list and a save, then compares the four files with
        // stored fixtures byte for byte, so any change to the file format shows here.
        auto base = Open();
        ASSERT_TRUE(base->Loaded());
        ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 1), 1.10f, 1.12f, 1.09f, 1.11f));
        ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 3), 1.11f, 1.15f, 1.10f, 1.14f));
        // Records for 4 and 5 March; a file named for 4 March takes only the first, as the next
        // test finds one block.
        QList<TQBaseBlockRecord> control = {
            {quint16(kMon - kBlockDayBase), 2, kMon + (14 * 60 + 31) / 1440.0},
            {quint16(kMon + 1 - kBlockDayBase), 2, kMon + 1 + (14 * 60 + 31) / 1440.0}};
        base->BlockList(QStringLiteral("040324.zip"), control);
        ASSERT_TRUE(base->SaveData(false));
    }
    const QString fx = QStringLiteral(QBASE_FIXTURES "/layout/Database.");
    // Each fixture must exist and be non-empty, or an empty file could match an empty result.
    for (const char* ext : {"q1", "i1", "c1", "s1"}) {
        const QByteArray want = ReadAll(fx + QLatin1String(ext));
        ASSERT_FALSE(want.isEmpty()) << ext;
        EXPECT_EQ(ReadAll(File(ext)), want) << ext;
    }
}

TEST_F(QBaseTest, OpensTheFixtureAndReadsItsBars) {
    // QFile::copy keeps the source's permissions; owner read and write let the engine open the
    // copies for writing.
    for (const char* ext : {"q1", "i1", "c1", "s1"})
        QFile::copy(QStringLiteral(QBASE_FIXTURES "/layout/Database.") + QLatin1String(ext),
                    File(ext));
    for (const char* ext : {"q1", "i1", "c1", "s1"})
        QFile(File(ext)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    // First and last days come from the index records read at opening.
    EXPECT_EQ(Sym(1)->HistFirstDay, kMon);
    EXPECT_EQ(Sym(1)->HistLastDay, kMon);
    ASSERT_EQ(base->Blocks().size(), 1);
    EXPECT_EQ(base->Blocks()[0].Kind, 2);
    // The five-minute bar ending 10:05 combines the 10:01 and 10:03 minutes: open of the first,
    // close of the last, widest high and low.
    const auto fives = Walk(*base, 1, 2, At(2024, 3, 4), At(2024, 3, 5));
    ASSERT_EQ(fives.size(), 1u);
    EXPECT_NEAR(fives[0].first, At(2024, 3, 4, 10, 5), 1e-9);
    ExpectBar(fives[0].second, 1.10f, 1.15f, 1.09f, 1.14f);
}

// ---- Writing bars ----

TEST_F(QBaseTest, MidnightBarBelongsToTheDayBefore) {
    // A bar stamped midnight of 5 March lands at index 1439 of 4 March, so no block for 5 March is
    // made and HistLastDay stays on the Monday.
    auto base = Open();
    ASSERT_TRUE(base->Put(1, At(2024, 3, 5), 1.1f, 1.2f, 1.0f, 1.15f));
    EXPECT_EQ(Sym(1)->HistFirstDay, kMon);
    EXPECT_EQ(Sym(1)->HistLastDay, kMon); // no block made for 2024-03-05
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(1, At(2024, 3, 5), bar));
    ExpectBar(bar, 1.1f, 1.2f, 1.0f, 1.15f);
    // The minute walk returns it under its own stamp, midnight of 5 March, not under 4 March.
    const auto minutes = Walk(*base, 1, 1, At(2024, 3, 4), At(2024, 3, 5));
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_NEAR(minutes[0].first, At(2024, 3, 5), 1e-9);
}

TEST_F(QBaseTest, SecondsAfterMidnightNeverWriteBeforeTheBlock) {
    auto base = Open();
    // Symbol 1 on 4 March takes slot 0, symbol 2 on 5 March slot 1.
    ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 12, 0), 1.1f, 1.2f, 1.0f, 1.15f)); // slot 0
    ASSERT_TRUE(base->Put(2, At(2024, 3, 5, 12, 0), 1.3f, 1.4f, 1.2f, 1.35f)); // slot 1
    ASSERT_TRUE(base->SaveData(false));
    // Both slots are taken after saving, so any later stray write into them would show.
    const QByteArray slot0 = SlotBytes(0), slot1 = SlotBytes(1);
    // Index 1439 of 2024-03-04 of symbol 2, not 16 bytes before slot 1's bars.
    ASSERT_TRUE(base->Put(2, At(2024, 3, 5, 0, 0, 30), 1.5f, 1.6f, 1.4f, 1.55f));
    ASSERT_TRUE(base->SaveData(false));
    // Writing 00:00:30 must leave both existing slots untouched.
    EXPECT_EQ(SlotBytes(0), slot0);
    EXPECT_EQ(SlotBytes(1), slot1);
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(2, At(2024, 3, 5), bar));
    ExpectBar(bar, 1.5f, 1.6f, 1.4f, 1.55f);
    EXPECT_EQ(Sym(2)->HistFirstDay, kMon);
    // Symbol 2's 4 March block is new, so it takes the next slot, 2, and holds the bar at its last
    // minute index.
    const QByteArray slot2 = SlotBytes(2);
    EXPECT_EQ(GetDayHeader(slot2.constData()).Day, kMon);
    ExpectBar(BarIn(slot2, kMinuteOffset, 1439), 1.5f, 1.6f, 1.4f, 1.55f);
}

TEST_F(QBaseTest, FiveMinuteHourAndDayBarsFollowTheMinutes) {
    // Minutes 10:01 and 10:03 fill five-minute bar 10:05, the 11:00 hour and the day.
    auto base = Open();
    ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 1), 1.10f, 1.12f, 1.09f, 1.11f));
    ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 3), 1.11f, 1.15f, 1.10f, 1.14f));
    auto fives = Walk(*base, 1, 2, At(2024, 3, 4), At(2024, 3, 5));
    ASSERT_EQ(fives.size(), 1u);
    EXPECT_NEAR(fives[0].first, At(2024, 3, 4, 10, 5), 1e-9);
    ExpectBar(fives[0].second, 1.10f, 1.15f, 1.09f, 1.14f);

    // Each step: a write, then the expected five-minute bar stamped 10:05,
    // the hourly bar stamped 11:00 and the day bar (nullopt: empty).
    using B = std::optional<TQBaseBar>;
    // Each step writes one minute of 10:xx, then gives the five-minute, hourly and day bars it
    // expects; nullopt means the bar must be missing from the walk.
    struct Step {
        int minute;
        TQBaseBar bar;
        B five, hour, day;
    } steps[] = {
        // Overwrite the first bar: the later one still closes.
        {1,
         {1.12f, 1.13f, 1.11f, 1.12f},
         TQBaseBar{1.12f, 1.15f, 1.10f, 1.14f},
         TQBaseBar{1.12f, 1.15f, 1.10f, 1.14f},
         TQBaseBar{1.12f, 1.15f, 1.10f, 1.14f}},
        // A bar of the next five minutes: the hour widens and closes there.
        {7,
         {1.14f, 1.20f, 1.05f, 1.06f},
         TQBaseBar{1.12f, 1.15f, 1.10f, 1.14f},
         TQBaseBar{1.12f, 1.20f, 1.05f, 1.06f},
         TQBaseBar{1.12f, 1.20f, 1.05f, 1.06f}},
        // Empty the first bar: the second opens now.
        {1,
         {0, 0, 0, 0},
         TQBaseBar{1.11f, 1.15f, 1.10f, 1.14f},
         TQBaseBar{1.11f, 1.20f, 1.05f, 1.06f},
         TQBaseBar{1.11f, 1.20f, 1.05f, 1.06f}},
        // Empty the second: the five-minute bar goes.
        {3,
         {0, 0, 0, 0},
         B{},
         TQBaseBar{1.14f, 1.20f, 1.05f, 1.06f},
         TQBaseBar{1.14f, 1.20f, 1.05f, 1.06f}},
        // Empty the last: nothing is left that day.
        {7, {0, 0, 0, 0}, B{}, B{}, B{}},
    };
    // Steps run in order on the same base, so each expectation depends on every write before it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.minute);
        ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, s.minute), s.bar.Open, s.bar.High, s.bar.Low,
                              s.bar.Close));
        // Walks 10:00 to 11:00 of one kind and picks the bar at the given stamp; a missing bar
        // fails the has_value comparison.
        auto check = [&](int kind, double stamp, const B& want) {
            const auto got = Walk(*base, 1, kind, At(2024, 3, 4, 10), At(2024, 3, 4, 11));
            std::optional<TQBaseBar> found;
            for (const auto& [t, b] : got)
                if (std::abs(t - stamp) < 1e-9) found = b;
            ASSERT_EQ(found.has_value(), want.has_value()) << kind;
            if (want) ExpectBar(*found, want->Open, want->High, want->Low, want->Close);
        };
        check(2, At(2024, 3, 4, 10, 5), s.five);
        check(3, At(2024, 3, 4, 11), s.hour);
        // The day bar is stamped at the start of its day, kMon, as
        // DayWalkGivesOneBarPerStoredDayAtItsStart also shows.
        check(4, kMon, s.day);
    }
    // An emptied period is all zeros, as a fresh block has it.
    ASSERT_TRUE(base->SaveData(false));
    // After all bars are emptied, every aggregate is zero too, so the data area equals a fresh
    // block's.
    const QByteArray slot = SlotBytes(0);
    EXPECT_EQ(slot.mid(kHeaderSize), QByteArray(kDataSize, '\0'));
    // The header's day prices are zeroed along with the bars.
    const TQBaseDayHeader h = GetDayHeader(slot.constData());
    EXPECT_EQ(h.Open, 0);
    EXPECT_EQ(h.High, 0);
    EXPECT_EQ(h.Low, 0);
    EXPECT_EQ(h.Close, 0);
}

TEST_F(QBaseTest, InvalidBarIsRefusedWithTheMessage) {
    // Stores a valid bar and saves, so the later refusals can be checked against a clean folder.
    auto base = Open();
    ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 1), 1.10f, 1.12f, 1.09f, 1.11f));
    ASSERT_TRUE(base->SaveData(false));
    const Snapshot before = Snap(dbDir);
    // High 1.2 lies below Low 1.3, so the bar is refused and logged with its symbol, time and four
    // prices.
    EXPECT_FALSE(base->Put(1, At(2024, 3, 4, 10, 1), 1.25f, 1.2f, 1.3f, 1.25f));
    EXPECT_TRUE(Logged(QStringLiteral("Бар не сохранен. Неправильные данные: EURUSD  04.03.2024  "
                                      "10:01  1.2500,1.2000,1.3000,1.2500")));
    // Also for a symbol without a block yet: no block is made.
    EXPECT_FALSE(base->Put(2, At(2024, 3, 4, 10, 1), 1.25f, 1.2f, 1.3f, 1.25f));
    // A first-day value of 0 shows no day was created for symbol 2.
    EXPECT_EQ(Sym(2)->HistFirstDay, 0);
    ASSERT_TRUE(base->SaveData(false));
    // A save after only refused puts leaves every file as it was.
    EXPECT_EQ(Snap(dbDir), before);
    TQBaseBar bar;
    // The refused overwrite left the stored bar as written.
    ASSERT_TRUE(base->ReadMinute(1, At(2024, 3, 4, 10, 1), bar));
    ExpectBar(bar, 1.10f, 1.12f, 1.09f, 1.11f);
}

// ---- Slots and the index ----

TEST_F(QBaseTest, NewBlocksGoAfterATornTail) {
    // extra is the junk appended after `slots` whole slots; offset is where the next new block
    // must start.
    struct Case {
        qint64 extra; // bytes appended to a base of whole slots
        int slots;    // whole slots written first
        qint64 offset;
    } cases[] = {{28055, 0, 0}, {1, 2, 84168}, {0, 2, 56112}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case starts from an empty folder.
        for (const char* ext : {"q1", "i1", "c1", "s1"})
            QFile::remove(File(ext));
        {
            auto base = Open();
            ASSERT_TRUE(base->Loaded());
            for (int i = 0; i < c.slots; ++i)
                ASSERT_TRUE(base->Put(1, kMon + i + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
        }
        {
            QFile q(File("q1"));
            ASSERT_TRUE(q.open(QIODevice::Append));
            // The filler imitates a partly written slot at the end of the base.
            q.write(QByteArray(c.extra, '\x55'));
        }
        auto base = Open();
        ASSERT_TRUE(base->Loaded());
        // A block for a new symbol on a new day goes after the torn tail.
        TQBaseDay* day = base->CreateDay(2, kMon + 10);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->Offset, c.offset);
        ASSERT_TRUE(base->Put(2, kMon + 10.5, 1.3f, 1.4f, 1.2f, 1.3f));
        // The size checks after this rely on the engine's files being complete once the engine is
        // destroyed.
        base.reset();
        EXPECT_EQ(QFileInfo(File("q1")).size(), c.offset + kSlotSize);
        // The index grows to one record per slot position up to and including the new block, e.g.
        // 4 records for an offset of 84168.
        EXPECT_EQ(QFileInfo(File("i1")).size(), (c.offset / kSlotSize + 1) * kIndexRecordSize);
        base = Open();
        ASSERT_TRUE(base->Loaded());
        TQBaseBar bar;
        EXPECT_TRUE(base->ReadMinute(2, kMon + 10.5, bar));
        // Bars written before the junk must still read back.
        for (int i = 0; i < c.slots; ++i)
            EXPECT_TRUE(base->ReadMinute(1, kMon + i + 0.5, bar));
    }
}

TEST_F(QBaseTest, InvalidIndexRecordsAreSkipped) {
    {
        auto base = Open();
        // Three days of symbol 1 give three slots and three index records.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(base->Put(1, kMon + i + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    }
    QByteArray index = ReadAll(File("i1"));
    ASSERT_EQ(index.size(), 3 * kIndexRecordSize);
    // Decodes one index record, lets the lambda change its offset or header, and writes it back
    // into the copy.
    auto patch = [&](int record, auto change) {
        qint64 off;
        TQBaseDayHeader h;
        GetIndexRecord(index.constData() + record * kIndexRecordSize, &off, &h);
        change(off, h);
        PutIndexRecord(index.data() + record * kIndexRecordSize, off, h);
    };
    // Record 0 gets local ID 0 and record 1 day 24001, both outside the header rules.
    patch(0, [](qint64&, TQBaseDayHeader& h) { h.LocalID = 0; });
    patch(1, [](qint64&, TQBaseDayHeader& h) { h.Day = 24001; });
    WriteAll(File("i1"), index);
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    // Each broken record is logged with its day and local ID and left out.
    EXPECT_TRUE(Logged(QStringLiteral("QBase.Create.InvalidData1: 04.03.2024 SymbolID 0")));
    EXPECT_TRUE(Logged(QStringLiteral("QBase.Create.InvalidData1: 16.09.1965 SymbolID 1")));
    // Only the third day survives, so both the first and last day move to kMon + 2.
    EXPECT_EQ(Sym(1)->HistFirstDay, kMon + 2);
    EXPECT_EQ(Sym(1)->HistLastDay, kMon + 2);
}

TEST_F(QBaseTest, RecordWithAnotherAddressIsSkippedAndNeverWritten) {
    {
        auto base = Open();
        ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
        ASSERT_TRUE(base->Put(2, kMon + 0.5, 1.3f, 1.4f, 1.2f, 1.3f));
    }
    // Record 1 claims slot 0.
    QByteArray index = ReadAll(File("i1"));
    qint64 off;
    TQBaseDayHeader h;
    GetIndexRecord(index.constData() + kIndexRecordSize, &off, &h);
    // Record 1 now points at slot 0, which record 0 already owns; its expected address is 28056.
    PutIndexRecord(index.data() + kIndexRecordSize, 0, h);
    WriteAll(File("i1"), index);
    const QByteArray slot0 = SlotBytes(0);

    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    EXPECT_TRUE(
        Logged(QStringLiteral("QBase.Create.InvalidAddress: запись 1 адрес 0 вместо 28056")));
    // The skipped record's day is not given to symbol 2.
    EXPECT_EQ(Sym(2)->HistFirstDay, 0);
    // A new bar for symbol 2 gets a new block; the save must leave slot 0 as it was.
    ASSERT_TRUE(base->Put(2, kMon + 0.75, 1.5f, 1.6f, 1.4f, 1.5f));
    ASSERT_TRUE(base->SaveData(false));
    EXPECT_EQ(SlotBytes(0), slot0);
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(1, kMon + 0.5, bar));
    ExpectBar(bar, 1.1f, 1.2f, 1.0f, 1.1f);
}

// ---- Local IDs ----

TEST_F(QBaseTest, LocalIdsAreKeptInTheIdFileAndResolvedByName) {
    {
        auto base = Open();
        // Local IDs are given in the order symbols first get a block: GBPUSD 1, EURUSD 2.
        ASSERT_TRUE(base->Put(2, kMon + 0.5, 1.3f, 1.4f, 1.2f, 1.3f));
        ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
        // Lookup by name ignores case, and an unknown name gets the next free ID, 3.
        EXPECT_EQ(base->GetFreeID(QStringLiteral("gbpusd")), 1);
        EXPECT_EQ(base->GetFreeID(QStringLiteral("EURUSD")), 2);
        EXPECT_EQ(base->GetFreeID(QStringLiteral("AUDUSD")), 3);
    }
    // The .s1 file maps local IDs to names under Main; under Start, Start is false and Check true
    // after this run.
    TKXIniFile ids(File("s1"));
    EXPECT_EQ(ids.ReadString(QStringLiteral("Main"), QStringLiteral("1"), {}),
              QStringLiteral("GBPUSD"));
    EXPECT_EQ(ids.ReadString(QStringLiteral("Main"), QStringLiteral("2"), {}),
              QStringLiteral("EURUSD"));
    EXPECT_FALSE(ids.ReadBool(QStringLiteral("Start"), QStringLiteral("Start"), true));
    EXPECT_TRUE(ids.ReadBool(QStringLiteral("Start"), QStringLiteral("Check"), false));

    // Program IDs change; names stay.
    TKxPortfolio other;
    // A new portfolio with program ID 7 and a lower-case name still finds EURUSD's stored bars,
    // since the engine matches by name.
    env.ctx.Portfolio = &other;
    auto* e = new TSymbol;
    e->ID = 7;
    e->SetName(QStringLiteral("eurusd"));
    other.AddSymbol(e);
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(7, kMon + 0.5, bar));
    ExpectBar(bar, 1.1f, 1.2f, 1.0f, 1.1f);
    base.reset();
    // Restores the fixture's portfolio for the rest of the test.
    env.ctx.Portfolio = &portfolio;
}

TEST_F(QBaseTest, SymbolAddedAfterOpeningFindsItsStoredDays) {
    // AUDUSD exists in the first run, so it owns a stored block.
    AddSymbol(4, QStringLiteral("AUDUSD"));
    {
        auto base = Open();
        ASSERT_TRUE(base->Put(4, kMon + 0.5, 0.7f, 0.71f, 0.69f, 0.7f));
        ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    }
    TKxPortfolio other;
    // At the next opening only EURUSD is known; AUDUSD's day has no symbol to attach to.
    env.ctx.Portfolio = &other;
    auto* e = new TSymbol;
    e->ID = 1;
    e->SetName(QStringLiteral("EURUSD"));
    other.AddSymbol(e);
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    auto* a = new TSymbol;
    a->ID = 9;
    a->SetName(QStringLiteral("AUDUSD"));
    // The symbol appears only after the engine has loaded.
    other.AddSymbol(a);
    // Its day is taken in, not created a second time.
    ASSERT_TRUE(base->Put(9, kMon + 0.75, 0.72f, 0.73f, 0.71f, 0.72f));
    EXPECT_EQ(a->HistFirstDay, kMon);
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(9, kMon + 0.5, bar));
    ExpectBar(bar, 0.7f, 0.71f, 0.69f, 0.7f);
    base.reset();
    // Two slots mean the later symbol reused its stored day rather than creating another.
    EXPECT_EQ(QFileInfo(File("q1")).size(), 2 * kSlotSize);
    env.ctx.Portfolio = &portfolio;
}

TEST_F(QBaseTest, NewLocalIdPassesIdsThatOnlyTheIndexStillUses) {
    {
        auto base = Open();
        ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
        ASSERT_TRUE(base->Put(2, kMon + 0.5, 1.3f, 1.4f, 1.2f, 1.3f));
    }
    {
        TKXIniFile ids(File("s1"));
        // Removes GBPUSD's name but not its index record, which still uses local ID 2.
        ids.DeleteKey(QStringLiteral("Main"), QStringLiteral("2"));
        ASSERT_TRUE(ids.UpdateFile());
    }
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    // The new ID skips 2 because the index still uses it, giving 3.
    EXPECT_EQ(base->GetFreeID(QStringLiteral("USDJPY")), 3);
}

TEST_F(QBaseTest, IdFileUpToOneMebibyteOpens) {
    {
        auto base = Open();
        ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    }
    QByteArray text = ReadAll(File("s1"));
    // Adds a section of long keys until the file passes 200000 bytes.
    text += "\n[Other]\n";
    int n = 0;
    while (text.size() < 200000)
        text += "K" + QByteArray::number(n++) + "=some long value here\n";
    WriteAll(File("s1"), text);
    EXPECT_GT(QFileInfo(File("s1")).size(), 6059);
    {
        auto base = Open();
        // A large .s1 file still opens.
        EXPECT_TRUE(base->Loaded());
    }
    text = ReadAll(File("s1"));
    // Pads to exactly one byte over kIdFileMaxSize, which is refused.
    text += QByteArray(kIdFileMaxSize + 1 - text.size(), '#');
    WriteAll(File("s1"), text);
    auto base = Open();
    EXPECT_FALSE(base->Loaded());
}

// ---- Opening ----

TEST_F(QBaseTest, MissingDatabaseIsCreatedEmpty) {
    {
        auto base = Open();
        ASSERT_TRUE(base->Loaded());
        // A missing database is created and checked as part of opening.
        EXPECT_TRUE(Logged(QStringLiteral("Проверена БД в ") + db));
    }
    // A new database has empty base and index files and a corrected file holding only its header.
    EXPECT_EQ(QFileInfo(File("q1")).size(), 0);
    EXPECT_EQ(QFileInfo(File("i1")).size(), 0);
    EXPECT_EQ(QFileInfo(File("c1")).size(), kCorrectedHeaderSize);
    EXPECT_TRUE(QFileInfo::exists(File("s1")));
    // The new header has version 1 and no records.
    const TQBaseCorrectedHeader h = GetCorrectedHeader(ReadAll(File("c1")).constData());
    EXPECT_EQ(h.Version, 1);
    EXPECT_EQ(h.Count, 0);
    auto base = Open(); // the empty database opens again
    EXPECT_TRUE(base->Loaded());
    base.reset();
    // Also in a folder that is not there yet.
    db = env.Path(QStringLiteral("Other/Base/History.q1"));
    base = Open();
    EXPECT_TRUE(base->Loaded());
    EXPECT_TRUE(QFileInfo::exists(env.Path(QStringLiteral("Other/Base/History.i1"))));
}

TEST_F(QBaseTest, PartlyMissingSets) {
    // Builds a one-bar database with all four files, removing old ones first.
    auto makeDb = [&] {
        for (const char* ext : {"q1", "i1", "c1", "s1"})
            QFile::remove(File(ext));
        auto base = Open();
        ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    };
    // Each case names the files removed, whether the set still opens and whether the stored bar
    // survives.
    struct Case {
        const char* name;
        std::vector<const char*> remove;
        bool opens;
        bool keepsBars;
    } cases[] = {
        {"corrected file", {"c1"}, true, true},
        {"base and index", {"q1", "i1"}, true, false},
        {"id file", {"s1"}, false, false},
        {"index", {"i1"}, true, false}, // one slot without a record: an interrupted first day
        {"base", {"q1"}, false, false},
        {"id and corrected", {"s1", "c1"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDb();
        for (const char* ext : c.remove)
            QFile::remove(File(ext));
        // Taken after the removal, so a refused open must leave the folder exactly in this state.
        const Snapshot before = Snap(dbDir);
        auto base = Open();
        EXPECT_EQ(base->Loaded(), c.opens);
        if (!c.opens) {
            base.reset();
            EXPECT_EQ(Snap(dbDir), before);
            continue;
        }
        TQBaseBar bar;
        EXPECT_EQ(base->ReadMinute(1, kMon + 0.5, bar), c.keepsBars);
        // A set that opens must also accept a new block.
        ASSERT_TRUE(base->Put(2, kMon + 0.5, 1.3f, 1.4f, 1.2f, 1.3f));
    }
    // Base and index gone, names kept: IDs carry on from the names.
    makeDb();
    QFile::remove(File("q1"));
    QFile::remove(File("i1"));
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    EXPECT_EQ(base->GetFreeID(QStringLiteral("EURUSD")), 1);
    EXPECT_EQ(base->GetFreeID(QStringLiteral("GBPUSD")), 2);
}

TEST_F(QBaseTest, InvalidDatabaseIsRefusedWithoutTouchingAFile) {
    // Three days, one control record and no explicit save; the damage of each case is applied on
    // top.
    auto makeDb = [&] {
        for (const char* ext : {"q1", "i1", "c1", "s1"})
            QFile::remove(File(ext));
        auto base = Open();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(base->Put(1, kMon + i + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
        // Gives the corrected file one record for the count and sum cases to disagree with.
        QList<TQBaseBlockRecord> control = {{quint16(kMon - kBlockDayBase), 2, kMon + 0.6}};
        base->BlockList(QStringLiteral("040324.zip"), control);
    };
    // QFile::resize cuts a file short or extends it with zeros.
    auto resize = [&](const char* ext, qint64 size) { QFile(File(ext)).resize(size); };
    // Decodes the corrected file's header, changes it and writes it back, leaving its records
    // alone.
    auto patchC1 = [&](auto change) {
        QByteArray c1 = ReadAll(File("c1"));
        TQBaseCorrectedHeader h = GetCorrectedHeader(c1.constData());
        change(h);
        PutCorrectedHeader(c1.data(), h);
        WriteAll(File("c1"), c1);
    };
    // Each case damages one part of the set and gives the text the refusal must contain.
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* reason;
    } cases[] = {
        {"corrected file one byte long", [&] { resize("c1", 32 + 11 + 1); },
         "неверный заголовок файла"},
        {"corrected file too short", [&] { resize("c1", 20); }, "вне допустимых пределов"},
        {"corrected version 0", [&] { patchC1([](auto& h) { h.Version = 0; }); },
         "неверный заголовок"},
        {"corrected version 1025", [&] { patchC1([](auto& h) { h.Version = 1025; }); },
         "неверный заголовок"},
        {"corrected count", [&] { patchC1([](auto& h) { h.Count = 2; }); }, "неверный заголовок"},
        {"corrected sum", [&] { patchC1([](auto& h) { h.Sum += 1; }); }, "контрольная сумма"},
        {"index longer than base", [&] { resize("q1", 2 * kSlotSize); },
         "индексный файл описывает блоков: 3"},
        {"index short of base", [&] { resize("i1", kIndexRecordSize); },
         "индексный файл описывает блоков: 1"},
        {"index empty", [&] { resize("i1", 0); }, "пуст или отсутствует"},
        {"index below one record", [&] { resize("i1", 31); }, "вне допустимых пределов"},
        {"base below one slot", [&] { resize("q1", kSlotSize - 1); }, "вне допустимых пределов"},
        {"base over the maximum", [&] { resize("q1", kBaseMaxSize + 1); },
         "вне допустимых пределов"},
        {"index over the maximum", [&] { resize("i1", kIndexMaxSize + 32); },
         "вне допустимых пределов"},
        {"id file missing", [&] { QFile::remove(File("s1")); }, "отсутствует"},
        {"id file below 15 bytes", [&] { WriteAll(File("s1"), "[Main]\n1=E\n"); },
         "вне допустимых пределов"},
    };
    // Each case rebuilds the database, damages it and takes a snapshot before opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDb();
        c.damage();
        const Snapshot before = Snap(dbDir);
        panel.Clear();
        auto base = Open();
        EXPECT_FALSE(base->Loaded());
        base.reset();
        bool found = false;
        // Passes only when one error line carries both the create prefix and this case's reason.
        for (const QString& l : panel.Lines())
            if (l.contains(QStringLiteral("ERROR: QBase.Create: ")) &&
                l.contains(QString::fromUtf8(c.reason)))
                found = true;
        EXPECT_TRUE(found) << panel.Lines().join(QLatin1Char('\n')).toStdString();
        // A refused database leaves every file as it was.
        EXPECT_EQ(Snap(dbDir), before);
        // No day reaches the symbols of a refused database.
        EXPECT_EQ(Sym(1)->HistFirstDay, 0);
    }
}

// A bare service whose class name lets the engine's reports be written to its log and status.
class TOwnerService : public TService {
public:
    explicit TOwnerService(int id) : TService(id) {}
    QString ClassName() const override { return QStringLiteral("TSrQBaseOwner"); }
};

TEST_F(QBaseTest, ReportsGoToTheOwnersLogAndStatus) {
    TOwnerService owner(41);
    // Routes the engine's reports to the service's log file and status.
    TServiceQBaseLog ownerLog(owner);
    // The log file is named after the service ID, 41.
    const QString log = env.Path(QStringLiteral("Log/Service41.log"));
    {
        TQBase base(db, &ownerLog);
        ASSERT_TRUE(base.Loaded());
        // A successful open leaves the check message with the path as the status.
        EXPECT_EQ(owner.Status, QStringLiteral("Проверена БД в ") + db);
        // Open 1.3 lies above High 1.2, so the bar is refused and reported to the service log.
        EXPECT_FALSE(base.Put(1, kMon + 0.5, 1.3f, 1.2f, 1.1f, 1.2f));
    }
    const QString text = QString::fromUtf8(ReadAll(log));
    for (const char* line :
         {"Проверка базы данных", "Загрузка базы данных: ", "Чтение индексного файла...",
          "Чтение индексного файла: ok", "Чтение файла s1...", "Чтение файла s1: ok",
          "Бар не сохранен. Неправильные данные: EURUSD"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // A refusal leaves its reason as the status.
    WriteAll(File("c1"), "broken");
    TQBase base(db, &ownerLog);
    EXPECT_FALSE(base.Loaded());
    // The refusal reason becomes the status.
    EXPECT_TRUE(owner.Status.startsWith(QStringLiteral("QBase.Create: ")))
        << owner.Status.toStdString();
}

// A day whose every minute breaks the bar rules: a reader leaves them all
// out and keeps only the first problems, so memory and the error log stay
// bounded however much is damaged.
TEST_F(QBaseTest, ManyDamagedBarsAreCountedButKeptBounded) {
    {
        auto base = Open();
        ASSERT_TRUE(base->Loaded());
        // Minute m is stamped (m + 1) / 1440, so these fill indexes 0 to 299.
        for (int m = 0; m < 300; ++m)
            ASSERT_TRUE(base->Put(1, kMon + (m + 1) / 1440.0, 1.1f, 1.2f, 1.0f, 1.1f));
        ASSERT_TRUE(base->SaveData(false));
    }
    {
        QFile f(File("q1"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (int m = 0; m < 300; ++m) {
            // The byte offset plus 4 points at the bar's second float, its high.
            ASSERT_TRUE(f.seek(kHeaderSize + kMinuteOffset + m * kBarSize + 4));
            const float high = 0.5f; // below the low
            char b[4];
            std::memcpy(b, &high, 4);
            ASSERT_EQ(f.write(b, 4), 4);
        }
    }
    panel.Clear();
    // A read-mode engine on the damaged file.
    TQBase reader(db, nullptr, TQBaseMode::Read);
    ASSERT_TRUE(reader.Loaded());
    // Two walks skip every damaged bar; the problem list stays at its cap rather than doubling.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_TRUE(Walk(reader, 1, 1, kMon, kMon + 1).empty());
    // The list is capped at kMaxProblems while the count keeps all 300 or more.
    EXPECT_EQ(reader.Problems().size(), TQBase::kMaxProblems);
    EXPECT_GT(reader.ProblemCount(), TQBase::kMaxProblems);
    // At most kMaxProblems + 1 error lines, however many bars are bad.
    EXPECT_LE(test::ErrorLines(panel).size(), TQBase::kMaxProblems + 1);
}

TEST_F(QBaseTest, SecondEngineOnTheSameDatabaseIsRefused) {
    auto first = Open();
    ASSERT_TRUE(first->Loaded());
    ASSERT_TRUE(first->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    // Saved first, so the snapshot holds the complete files.
    ASSERT_TRUE(first->SaveData(false));
    const Snapshot before = Snap(dbDir);
    {
        // A second engine on a database already open is refused.
        TQBase second(db, nullptr);
        EXPECT_FALSE(second.Loaded());
    }
    EXPECT_TRUE(Logged(QStringLiteral("QBase.Create: база данных открыта другой программой")));
    // The refused engine writes nothing.
    EXPECT_EQ(Snap(dbDir), before);
    TQBaseBar bar;
    // The first engine keeps working.
    EXPECT_TRUE(first->ReadMinute(1, kMon + 0.5, bar));
}

TEST_F(QBaseTest, CheckResultsDecideWhetherTheDatabaseLoads) {
    // Each case gives a value the check hook returns, whether the database loads, and the log text
    // expected.
    struct Case {
        int result;
        bool loads;
        const char* text;
    } cases[] = {
        {kCheckOk, true, "Проверка базы данных: ok"},
        {kCheckPostponed, true, "Проверка базы данных: отложена пользователем"},
        {kCheckManual, false, "Проверка базы данных: режим ручного восстановления"},
        {kCheckCancelled, false, "Проверка базы данных: отменена пользователем"},
        {kCheckCritical, false, "Проверка базы данных: критическая ошибка"},
        {kCheckCritical2, false, "Проверка базы данных: критическая ошибка"},
        {12345, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        QString seenPath;
        // The hook replaces the check and receives the database path; its return value decides the
        // load.
        TQBase::SetCheck([&](const QString& path, IQBaseLog*) {
            seenPath = path;
            return c.result;
        });
        panel.Clear();
        auto base = Open();
        // Ok and postponed load; manual, cancelled and both critical results refuse; an unlisted
        // value loads with no specific message.
        EXPECT_EQ(base->Loaded(), c.loads);
        EXPECT_EQ(seenPath, db);
        if (c.text) {
            EXPECT_TRUE(Logged(QString::fromUtf8(c.text)));
        }
    }
}

// ---- Round trip and partial saves ----

// A reference day built the simple way: every aggregate from scratch.
struct RefDay {
    // Zero-initialised minutes, set by the test in the same way as the engine's.
    TQBaseBar minutes[kMinuteBars]{};
    QByteArray Slot(int day, int local) const {
        QByteArray s(kSlotSize, '\0');
        // Skips bars with Open 0 as empty; the first non-empty bar gives the open, later ones
        // widen the high and low and give the close.
        auto agg = [](const TQBaseBar* src, int n) {
            TQBaseBar out{};
            bool any = false;
            for (int i = 0; i < n; ++i) {
                if (src[i].Open == 0) continue;
                if (!any) {
                    out = src[i];
                    any = true;
                }
                out.High = std::max(out.High, src[i].High);
                out.Low = std::min(out.Low, src[i].Low);
                out.Close = src[i].Close;
            }
            return out;
        };
        TQBaseBar fives[kFiveMinuteBars], hours[kHourBars];
        // Five minutes make one five-minute bar, twelve of those an hour, and all hours the day.
        for (int j = 0; j < kFiveMinuteBars; ++j)
            fives[j] = agg(minutes + 5 * j, 5);
        for (int h = 0; h < kHourBars; ++h)
            hours[h] = agg(fives + 12 * h, 12);
        const TQBaseBar dayBar = agg(hours, kHourBars);
        // The header holds the day bar; an empty day leaves all four prices 0.
        PutDayHeader(s.data(), {day, local, dayBar.Open, dayBar.High, dayBar.Low, dayBar.Close});
        char* data = s.data() + kHeaderSize;
        for (int i = 0; i < kMinuteBars; ++i)
            PutBar(data + kMinuteOffset + i * kBarSize, minutes[i]);
        for (int j = 0; j < kFiveMinuteBars; ++j)
            PutBar(data + kFiveMinuteOffset + j * kBarSize, fives[j]);
        for (int h = 0; h < kHourBars; ++h)
            PutBar(data + kHourOffset + h * kBarSize, hours[h]);
        return s;
    }
};

TEST_F(QBaseTest, PartialSavesWriteTheBytesOfAWholeBlock) {
    // A fixed seed makes every run write the same bars.
    QRandomGenerator rng(7);
    RefDay ref;
    auto base = Open();
    // Many small saves of scattered writes, overwrites and emptied bars.
    for (int round = 0; round < 40; ++round) {
        // Each round writes 1 to 30 bars at random minutes; one in five is all zeros, which
        // empties that minute.
        for (int n = 0; n < 1 + int(rng.bounded(30)); ++n) {
            const int i = int(rng.bounded(kMinuteBars));
            TQBaseBar b{};
            if (rng.bounded(5) != 0) {
                const float p = 1.0f + float(rng.bounded(1000)) / 1000.0f;
                b = {p, p + 0.01f, p - 0.01f, p + 0.005f};
            }
            // Minute index i is stamped (i + 1) / 1440, so index 0 is 00:01.
            ASSERT_TRUE(base->Put(1, kMon + (i + 1) / 1440.0, b.Open, b.High, b.Low, b.Close));
            ref.minutes[i] = b;
        }
        ASSERT_TRUE(base->SaveData(false));
        // After every save the slot on disk must equal the reference built from scratch, proving
        // the incremental aggregates and partial writes agree with a full rebuild.
        ASSERT_EQ(SlotBytes(0), ref.Slot(kMon, 1)) << round;
    }
    // The same block written whole gives the same file.
    const QByteArray partial = ReadAll(File("q1"));
    TQBaseDay* day = nullptr;
    ASSERT_TRUE(base->FindDay(1, false, false, true, day, kMon));
    // Forces the next save to write the whole block; writing bar 700 again with the same value
    // must give the same file.
    day->FullWrite = true;
    const TQBaseBar b = ref.minutes[700];
    ASSERT_TRUE(base->Put(1, kMon + 701 / 1440.0, b.Open, b.High, b.Low, b.Close));
    ASSERT_TRUE(base->SaveData(false));
    EXPECT_EQ(ReadAll(File("q1")), partial);
    const QByteArray index = ReadAll(File("i1"));
    qint64 off = -1;
    TQBaseDayHeader h;
    GetIndexRecord(index.constData(), &off, &h);
    EXPECT_EQ(off, 0);
    // An index record is an 8-byte offset followed by a copy of the slot's header.
    EXPECT_EQ(QByteArray(index.constData() + 8, kHeaderSize), partial.left(kHeaderSize));
}

TEST_F(QBaseTest, SaveWritesOnlyTheChangedParts) {
    auto base = Open();
    ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 1), 1.1f, 1.2f, 1.0f, 1.1f));
    // After this save the first hours are on disk.
    ASSERT_TRUE(base->SaveData(false));
    // Mark bytes the next save has no reason to touch: minute bars far from
    // the change, a five-minute bar of another hour.
    QByteArray q1 = ReadAll(File("q1"));
    // Bytes in minute 100 and in the five-minute bar of 00:25 lie away from the next write's
    // minutes and hours.
    const qint64 far1 = kHeaderSize + kMinuteOffset + 100 * kBarSize;
    const qint64 far2 = kHeaderSize + kFiveMinuteOffset + 5 * kBarSize;
    q1[far1] = '\x11';
    q1[far2] = '\x22';
    // Changes the file only, so a save rewriting those regions from memory would erase the marks.
    WriteAll(File("q1"), q1);
    // 20:07 is index 20 * 60 + 6 = 1206, five-minute bar 241 and hour 20.
    ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 20, 7), 1.3f, 1.4f, 1.2f, 1.3f));
    ASSERT_TRUE(base->SaveData(false));
    const QByteArray after = ReadAll(File("q1"));
    // Both marks survive, so the save wrote only the changed regions.
    EXPECT_EQ(after[far1], '\x11');
    EXPECT_EQ(after[far2], '\x22');
    ExpectBar(BarIn(after, kMinuteOffset, 20 * 60 + 6), 1.3f, 1.4f, 1.2f, 1.3f);
    ExpectBar(BarIn(after, kFiveMinuteOffset, (20 * 60 + 6) / 5), 1.3f, 1.4f, 1.2f, 1.3f);
    ExpectBar(BarIn(after, kHourOffset, 20), 1.3f, 1.4f, 1.2f, 1.3f);
    // The day header also follows the new bar: a higher high and its close.
    const TQBaseDayHeader h = GetDayHeader(after.constData());
    EXPECT_FLOAT_EQ(h.High, 1.4f);
    EXPECT_FLOAT_EQ(h.Close, 1.3f);
    // Nothing dirty: nothing written at all.
    const Snapshot before = Snap(dbDir);
    // Nothing is dirty now, so the save changes no file at all.
    EXPECT_TRUE(base->SaveData(false));
    EXPECT_EQ(Snap(dbDir), before);
}

TEST_F(QBaseTest, ReopenRoundTripKeepsEveryByte) {
    QRandomGenerator rng(11);
    {
        auto base = Open();
        // 3000 random bars over 3 symbols and 20 days, saving every 500 writes; the rest is saved
        // when the engine is destroyed.
        for (int n = 0; n < 3000; ++n) {
            const int sym = 1 + int(rng.bounded(3));
            const int day = kMon + int(rng.bounded(20));
            const int i = int(rng.bounded(kMinuteBars));
            const float p = 1.0f + float(rng.bounded(1000)) / 1000.0f;
            ASSERT_TRUE(base->Put(sym, day + (i + 1) / 1440.0, p, p + 0.01f, p - 0.01f, p));
            if (n % 500 == 0) {
                ASSERT_TRUE(base->SaveData(false));
            }
        }
    }
    // The state after the writing run, compared with the state after reading and unloading.
    const Snapshot first = Snap(dbDir);
    std::vector<std::vector<std::pair<double, TQBaseBar>>> walks;
    {
        auto base = Open();
        ASSERT_TRUE(base->Loaded());
        for (int sym = 1; sym <= 3; ++sym)
            for (int kind = 1; kind <= 4; ++kind)
                walks.push_back(Walk(*base, sym, kind, kMon, kMon + 30));
        // Unload of a clean database must not change any file.
        base->Unload();
    }
    Snapshot second = Snap(dbDir);
    // Only the start flag went through true and back to false.
    EXPECT_EQ(second, first);
    auto base = Open();
    size_t w = 0;
    for (int sym = 1; sym <= 3; ++sym)
        for (int kind = 1; kind <= 4; ++kind) {
            const auto again = Walk(*base, sym, kind, kMon, kMon + 30);
            ASSERT_EQ(again.size(), walks[w].size());
            for (size_t i = 0; i < again.size(); ++i) {
                // Times are compared exactly, since the stamps come from the same stored indexes.
                EXPECT_EQ(again[i].first, walks[w][i].first);
                EXPECT_TRUE(SameBytes(again[i].second, walks[w][i].second));
            }
            ++w;
        }
}

// ---- The cursor ----

TEST_F(QBaseTest, MinuteCursorFromTenToElevenReturnsTenToElevenOhOne) {
    auto base = Open();
    // Writes every minute from 09:00 to 12:00.
    for (int m = 9 * 60; m <= 12 * 60; ++m)
        ASSERT_TRUE(base->Put(1, kMon + m / 1440.0, 1.1f, 1.2f, 1.0f, 1.1f));
    const auto bars = Walk(*base, 1, 1, At(2024, 3, 4, 10), At(2024, 3, 4, 11));
    // 62 bars, stamped 10:00 through 11:01.
    ASSERT_EQ(bars.size(), 62u);
    EXPECT_NEAR(bars.front().first, At(2024, 3, 4, 10), 1e-9);
    EXPECT_NEAR(bars.back().first, At(2024, 3, 4, 11, 1), 1e-9);
    // Reversed arguments walk the same range.
    EXPECT_EQ(Walk(*base, 1, 1, At(2024, 3, 4, 11), At(2024, 3, 4, 10)).size(), 62u);
}

TEST_F(QBaseTest, DayWalkGivesOneBarPerStoredDayAtItsStart) {
    auto base = Open();
    // Monday to Friday of two weeks, the weekend empty, and no bar on the
    // first Wednesday.
    for (int d = 0; d < 12; ++d) {
        // d % 7 gives the weekday because kMon is a Monday.
        const int day = kMon + d;
        const int dow = d % 7; // 0 = Monday
        if (dow >= 5 || d == 2) continue;
        // Each day's open and high rise by 0.01 per day, so the second bar can be matched to
        // Tuesday.
        ASSERT_TRUE(base->Put(1, day + 0.5, 1.0f + d * 0.01f, 1.1f + d * 0.01f, 0.9f, 1.0f));
    }
    const auto bars = Walk(*base, 1, 4, kMon, kMon + 14);
    std::vector<double> times;
    for (const auto& [t, b] : bars)
        times.push_back(t);
    // Day bars are stamped at day starts, skipping the empty Wednesday (kMon + 2) and the weekend
    // (kMon + 5 and + 6).
    const std::vector<double> want = {kMon,     kMon + 1, kMon + 3,  kMon + 4, kMon + 7,
                                      kMon + 8, kMon + 9, kMon + 10, kMon + 11};
    EXPECT_EQ(times, want);
    ExpectBar(bars[1].second, 1.01f, 1.11f, 0.9f, 1.0f);
}

TEST_F(QBaseTest, CursorOverWeekendsAndSummerTimeChanges) {
    auto base = Open();
    // Hourly bars around the spring and autumn changes of 2024 and the
    // weekend between Friday 2024-03-29 and Monday 2024-04-01.
    std::vector<double> written;
    // The Friday and Monday around a weekend, the Sunday of 31 March, and the Sunday 27 and Monday
    // 28 October.
    for (const int day : {DayOf(2024, 3, 29), DayOf(2024, 3, 31), DayOf(2024, 4, 1),
                          DayOf(2024, 10, 27), DayOf(2024, 10, 28)}) {
        for (int h = 0; h < 24; ++h) {
            if (day == DayOf(2024, 3, 29) && h >= 23) continue; // Friday closes at 23:00
            if (day == DayOf(2024, 3, 31) && h < 23) continue;  // Sunday opens at 23:00
            // Each bar is stamped h:31, inside hour h.
            const double t = day + (h * 60 + 30 + 1) / 1440.0;
            ASSERT_TRUE(base->Put(1, t, 1.1f, 1.2f, 1.0f, 1.1f));
            written.push_back(t);
        }
    }
    const auto minutes = Walk(*base, 1, 1, DayOf(2024, 3, 29), DayOf(2024, 10, 29));
    // The minute walk returns every written time unchanged, so no hour is lost or doubled on those
    // days.
    ASSERT_EQ(minutes.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_NEAR(minutes[i].first, written[i], 1e-9);
    const auto hours = Walk(*base, 1, 3, DayOf(2024, 3, 29), DayOf(2024, 10, 29));
    ASSERT_EQ(hours.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        // An hourly bar is stamped at the end of its hour: 10:31 gives 11:00; 1e-6 guards against
        // rounding just below a whole hour.
        const double hourEnd = std::floor(written[i] * 24 + 1e-6) / 24 + 1.0 / 24;
        EXPECT_NEAR(hours[i].first, hourEnd, 1e-9);
    }
    // A weekend-only range holds nothing; the walk still ends.
    EXPECT_TRUE(Walk(*base, 1, 1, DayOf(2024, 3, 30), DayOf(2024, 3, 31) + 0.5).empty());
    // Sunday's 23:00 bar is the first of the week.
    const auto sunday = Walk(*base, 1, 1, DayOf(2024, 3, 30), DayOf(2024, 4, 1));
    ASSERT_FALSE(sunday.empty());
    EXPECT_NEAR(sunday.front().first, DayOf(2024, 3, 31) + (23 * 60 + 31) / 1440.0, 1e-9);
}

TEST_F(QBaseTest, RequestRules) {
    auto base = Open();
    TQBaseCursor c;
    // Kinds 0 and 5 are refused; valid kinds are 1 to 4.
    EXPECT_FALSE(base->GetRequest(1, 0, c, kMon, kMon + 1));
    EXPECT_FALSE(base->GetRequest(1, 5, c, kMon, kMon + 1));
    EXPECT_FALSE(base->GetRequest(1, 1, c, kMon, kMon + 1)); // no days yet
    // An unknown symbol is accepted but its walk returns nothing.
    EXPECT_TRUE(base->GetRequest(99, 1, c, kMon, kMon + 1)); // unknown symbol
    EXPECT_FALSE(base->Get(c, true));
    ASSERT_TRUE(base->Put(1, At(2024, 3, 6, 10, 1), 1.1f, 1.2f, 1.0f, 1.1f));
    // A request before the first day starts at it.
    ASSERT_TRUE(base->GetRequest(1, 3, c, At(2024, 1, 1, 10), At(2024, 3, 10)));
    // A request before the first stored day starts at that day and index 0; the last day stays as
    // asked.
    EXPECT_EQ(c.FirstDay, DayOf(2024, 3, 6));
    EXPECT_EQ(c.FirstIndex, 0);
    EXPECT_EQ(c.LastDay, DayOf(2024, 3, 10));
    ASSERT_TRUE(base->Get(c, true));
    EXPECT_NEAR(c.Time, At(2024, 3, 6, 11), 1e-9);
    // After the end, each further Get keeps returning false.
    EXPECT_FALSE(base->Get(c, true));
    EXPECT_FALSE(base->Get(c, true));
    // Indexes of the five-minute and hourly kinds.
    ASSERT_TRUE(base->GetRequest(1, 2, c, At(2024, 3, 6, 10, 7), At(2024, 3, 6, 12, 34)));
    // The five-minute indexes are (10 * 60 + 6) / 5 = 121 and (12 * 60 + 34) / 5 = 150.
    EXPECT_EQ(c.FirstIndex, (10 * 60 + 6) / 5);
    EXPECT_EQ(c.LastIndex, (12 * 60 + 34) / 5);
    ASSERT_TRUE(base->GetRequest(1, 3, c, At(2024, 3, 6, 10, 7), At(2024, 3, 6, 12, 34)));
    // The hourly indexes are 10 and 12.
    EXPECT_EQ(c.FirstIndex, 10);
    EXPECT_EQ(c.LastIndex, 12);
}

// ---- Memory ----

TEST_F(QBaseTest, UnloadFreesCleanOldDataOnly) {
    // A clean block of this day stays loaded, unlike the clean block of kMon.
    const int today = DayOf(2026, 12, 13);
    auto base = Open();
    ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    ASSERT_TRUE(base->Put(1, today + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    ASSERT_TRUE(base->SaveData(false));
    ASSERT_TRUE(base->Put(2, kMon + 0.5, 1.3f, 1.4f, 1.2f, 1.3f)); // dirty
    const qint64 before = TQBase::DataBlocksInMemory();
    // The engine measures how long ago a block was used by the context's Seconds clock.
    env.ctx.Seconds = 2;
    base->Unload();
    EXPECT_EQ(TQBase::DataBlocksInMemory(), before); // used 2 ticks ago
    env.ctx.Seconds = 3;
    base->Unload();
    // Of three loaded blocks only one goes: the clean, old kMon block of symbol 1.
    EXPECT_EQ(TQBase::DataBlocksInMemory(), before - 1); // only the clean old block
    // The day index holds the descriptor; Data is empty once the block's bars are freed.
    auto* d1 = static_cast<TQBaseDay*>(Sym(1)->DayIndex.Get(kMon));
    auto* dToday = static_cast<TQBaseDay*>(Sym(1)->DayIndex.Get(today));
    auto* d2 = static_cast<TQBaseDay*>(Sym(2)->DayIndex.Get(kMon));
    ASSERT_TRUE(d1 && dToday && d2);
    EXPECT_FALSE(d1->Data);
    EXPECT_TRUE(dToday->Data);
    EXPECT_TRUE(d2->Data);
    // The descriptor alone costs no index slots beyond the symbol's days.
    EXPECT_EQ(Sym(2)->DayIndex.Allocated(), 1);
}

TEST_F(QBaseTest, PutIntoUnloadedBlockKeepsItsStoredBars) {
    auto base = Open();
    for (int m = 1; m <= 30; ++m)
        ASSERT_TRUE(base->Put(1, kMon + m / 1440.0, 1.1f, 1.2f, 1.0f, 1.1f));
    ASSERT_TRUE(base->SaveData(false));
    env.ctx.Seconds = 10;
    // Saved and unloaded, so the block's bars are on disk only.
    base->Unload();
    TQBaseDay* day = nullptr;
    ASSERT_TRUE(base->FindDay(1, false, false, false, day, kMon));
    ASSERT_FALSE(day->Data);
    // Writes straight into the descriptor of an unloaded day.
    ASSERT_TRUE(base->PutDay(day, kMon + 40 / 1440.0, 1.3f, 1.4f, 1.2f, 1.3f));
    ASSERT_TRUE(base->SaveData(false));
    base.reset();
    base = Open();
    const auto bars = Walk(*base, 1, 1, kMon, kMon + 1);
    // 31 bars after reopening: the 30 stored ones were loaded before the write, not replaced by an
    // empty block.
    ASSERT_EQ(bars.size(), 31u);
    ExpectBar(bars.front().second, 1.1f, 1.2f, 1.0f, 1.1f);
    ExpectBar(bars.back().second, 1.3f, 1.4f, 1.2f, 1.3f);
}

TEST_F(QBaseTest, CursorNeverFreesUnsavedBarsOfOldDays) {
    auto base = Open();
    // An import writes old days while a reader walks them.
    for (int d = 0; d < 5; ++d)
        for (int m = 1; m <= 10; ++m)
            ASSERT_TRUE(base->Put(1, kMon + d + m / 1440.0, 1.1f, 1.2f, 1.0f, 1.1f));
    const qint64 before = TQBase::DataBlocksInMemory();
    // A walk with the cursor flag does not free unsaved blocks it passes.
    EXPECT_EQ(Walk(*base, 1, 1, kMon, kMon + 5).size(), 50u);
    EXPECT_EQ(TQBase::DataBlocksInMemory(), before);
    env.ctx.Seconds = 100;
    base->Unload();
    // Unload keeps them too while they are dirty.
    EXPECT_EQ(TQBase::DataBlocksInMemory(), before);
    ASSERT_TRUE(base->SaveData(false));
    base.reset();
    // Clean old blocks a cursor read go as it moves on: one stays.
    base = Open();
    const qint64 start = TQBase::DataBlocksInMemory();
    EXPECT_EQ(Walk(*base, 1, 1, kMon, kMon + 5).size(), 50u);
    // After saving and reopening, a walk frees each clean block it leaves, so only one more block
    // stays loaded.
    EXPECT_EQ(TQBase::DataBlocksInMemory(), start + 1);
    // Without the cursor flag they stay for Unload.
    base.reset();
    base = Open();
    EXPECT_EQ(Walk(*base, 1, 1, kMon, kMon + 5, false).size(), 50u);
    // Without the flag all five blocks stay loaded until Unload.
    EXPECT_EQ(TQBase::DataBlocksInMemory(), start + 5);
}

TEST_F(QBaseTest, CursorReadsOldAggregatesWithoutLoadingBlocks) {
    auto base = Open();
    // Bars at 00:01, 06:01, 12:01 and 18:01 of three days, prices rising 0.1 per day.
    for (int d = 0; d < 3; ++d)
        for (int h = 0; h < 24; h += 6)
            ASSERT_TRUE(base->Put(1, kMon + d + (h * 60 + 1) / 1440.0, 1.1f + d * 0.1f,
                                  1.2f + d * 0.1f, 1.0f + d * 0.1f, 1.1f + d * 0.1f));
    ASSERT_TRUE(base->SaveData(false));
    env.ctx.Seconds = 10;
    // The blocks are saved and unloaded, so aggregates must come from disk.
    base->Unload();
    const qint64 before = TQBase::DataBlocksInMemory();
    for (const int kind : {2, 3}) {
        const auto bars = Walk(*base, 1, kind, kMon, kMon + 3);
        ASSERT_EQ(bars.size(), 12u) << kind;
        // Bar 4 is the first of the second day: five-minute 00:05, hourly 01:00.
        EXPECT_NEAR(bars[4].first, kMon + 1 + (kind == 2 ? 5 : 60) / 1440.0, 1e-9);
        ExpectBar(bars[4].second, 1.2f, 1.3f, 1.1f, 1.2f);
        // Reading five-minute and hourly bars loads no block into memory.
        EXPECT_EQ(TQBase::DataBlocksInMemory(), before) << kind;
    }
    // A bar written into the day a walk stands in is seen by the walk, also
    // after the block was saved and dropped again.
    TQBaseCursor c;
    ASSERT_TRUE(base->GetRequest(1, 3, c, kMon, kMon + 1));
    ASSERT_TRUE(base->Get(c, true));
    EXPECT_NEAR(c.Time, kMon + 1.0 / 24, 1e-9);
    // Adds 03:01 on the day the cursor stands in, after its 01:00 bar.
    ASSERT_TRUE(base->Put(1, kMon + (3 * 60 + 1) / 1440.0, 1.5f, 1.6f, 1.4f, 1.5f));
    ASSERT_TRUE(base->SaveData(false));
    env.ctx.Seconds = 20;
    base->Unload();
    // The walk sees the new 04:00 bar after the save and unload, then goes on to 07:00.
    ASSERT_TRUE(base->Get(c, true));
    EXPECT_NEAR(c.Time, kMon + 4.0 / 24, 1e-9);
    ExpectBar(c.Bar, 1.5f, 1.6f, 1.4f, 1.5f);
    ASSERT_TRUE(base->Get(c, true));
    EXPECT_NEAR(c.Time, kMon + 7.0 / 24, 1e-9);
}

// ---- The one-time bar check ----

TEST_F(QBaseTest, BaseCheckCorrectsEachBarOnceWithAllRules) {
    {
        auto base = Open();
        ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 1), 1.1f, 1.2f, 1.0f, 1.1f));
        ASSERT_TRUE(base->Put(1, At(2024, 3, 4, 10, 2), 1.1f, 1.2f, 1.0f, 1.1f));
    }
    // Damage bars on disk and ask for the check again.
    QByteArray q1 = ReadAll(File("q1"));
    // Index 600 is 10:01 and 601 is 10:02; both bars break several price rules.
    PutBar(q1.data() + kHeaderSize + kMinuteOffset + 600 * kBarSize, {1.2f, 1.1f, 1.3f, 1.0f});
    PutBar(q1.data() + kHeaderSize + kMinuteOffset + 601 * kBarSize, {1.1f, 1.0f, 1.2f, 1.15f});
    WriteAll(File("q1"), q1);
    {
        TKXIniFile ids(File("s1"));
        // Clearing the Check flag makes the next opening read the whole base again.
        ids.WriteBool(QStringLiteral("Start"), QStringLiteral("Check"), false);
        ASSERT_TRUE(ids.UpdateFile());
    }
    auto base = Open();
    ASSERT_TRUE(base->Loaded());
    EXPECT_TRUE(Logged(QStringLiteral("Производим считывание всей БД")));
    // For 10:01, O < L sets L to 1.2, O > H sets H to 1.2, and then C < L sets L to 1.0; no rule
    // compares L with H, hence no L line.
    EXPECT_TRUE(Logged(QStringLiteral("EURUSD 04.03.2024 10:01 O(1.2000) < L(1.3000)")));
    EXPECT_TRUE(Logged(QStringLiteral("EURUSD 04.03.2024 10:01 O(1.2000) > H(1.1000)")));
    EXPECT_TRUE(Logged(QStringLiteral("EURUSD 04.03.2024 10:01 C(1.0000) < L(1.2000)")));
    EXPECT_FALSE(Logged(QStringLiteral("EURUSD 04.03.2024 10:01 L(")));
    EXPECT_TRUE(Logged(QStringLiteral("EURUSD 04.03.2024 10:02 O(1.1000) < L(1.2000)")));
    EXPECT_TRUE(Logged(QStringLiteral("EURUSD 04.03.2024 10:02 O(1.1000) > H(1.0000)")));
    EXPECT_TRUE(Logged(QStringLiteral("EURUSD 04.03.2024 10:02 C(1.1500) > H(1.1000)")));
    EXPECT_FALSE(Logged(QStringLiteral("EURUSD 04.03.2024 10:02 L(")));
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(1, At(2024, 3, 4, 10, 1), bar));
    // The corrected 10:01 bar: 1.2, 1.2, 1.0, 1.0.
    ExpectBar(bar, 1.2f, 1.2f, 1.0f, 1.0f);
    ASSERT_TRUE(base->ReadMinute(1, At(2024, 3, 4, 10, 2), bar));
    // O < L: L := 1.1; O > H: H := 1.1; C > H: H := 1.15.
    ExpectBar(bar, 1.1f, 1.15f, 1.1f, 1.15f);
    base.reset();
    // Corrected on disk, and not checked again.
    panel.Clear();
    base = Open();
    // The check has run once; reopening does not run it again.
    EXPECT_FALSE(Logged(QStringLiteral("Производим считывание всей БД")));
    ASSERT_TRUE(base->ReadMinute(1, At(2024, 3, 4, 10, 1), bar));
    ExpectBar(bar, 1.2f, 1.2f, 1.0f, 1.0f);
}

// ---- Write failures ----

class FileSizeLimit {
public:
    // Caps the size of files this process writes; SIGXFSZ is ignored so a write past the cap fails
    // instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit r = m_old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // Restores the limit first, then the signal handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(QBaseTest, FailedCreateDayLeavesNoDayAndKeepsTheSlot) {
    auto base = Open();
    ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    ASSERT_TRUE(base->SaveData(false));
    {
        // The cap lets the first slot stand but cuts the second slot short.
        FileSizeLimit limit(kSlotSize + 1000); // the next slot is cut short
        // The block cannot be written, so no day is made and the Put that needs it fails.
        EXPECT_EQ(base->CreateDay(1, kMon + 1), nullptr);
        EXPECT_FALSE(base->Put(1, kMon + 1.5, 1.3f, 1.4f, 1.2f, 1.3f));
    }
    EXPECT_TRUE(Logged(QStringLiteral("QBase.CreateDay: блок не записан")));
    EXPECT_EQ(Sym(1)->HistLastDay, kMon);
    EXPECT_EQ(Sym(1)->DayIndex.Get(kMon + 1), nullptr);
    // The next day takes the slot the failed one could not.
    TQBaseDay* day = base->CreateDay(2, kMon + 1);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->Offset, kSlotSize);
    ASSERT_TRUE(base->Put(2, kMon + 1.5, 1.3f, 1.4f, 1.2f, 1.3f));
    ASSERT_TRUE(base->Put(1, kMon + 2.5, 1.5f, 1.6f, 1.4f, 1.5f));
    base.reset();
    base = Open();
    ASSERT_TRUE(base->Loaded());
    TQBaseBar bar;
    ASSERT_TRUE(base->ReadMinute(1, kMon + 0.5, bar));
    ExpectBar(bar, 1.1f, 1.2f, 1.0f, 1.1f);
    ASSERT_TRUE(base->ReadMinute(2, kMon + 1.5, bar));
    ExpectBar(bar, 1.3f, 1.4f, 1.2f, 1.3f);
    ASSERT_TRUE(base->ReadMinute(1, kMon + 2.5, bar));
    ExpectBar(bar, 1.5f, 1.6f, 1.4f, 1.5f);
    EXPECT_FALSE(base->ReadMinute(1, kMon + 1.5, bar));
    // Three slots for three days: the failed day left no slot of its own.
    EXPECT_EQ(QFileInfo(File("q1")).size(), 3 * kSlotSize);
}

TEST_F(QBaseTest, FailedCorrectedFileSaveIsTriedAgain) {
    auto base = Open();
    ASSERT_TRUE(base->Put(1, kMon + 0.5, 1.1f, 1.2f, 1.0f, 1.1f));
    ASSERT_TRUE(base->SaveData(false));
    // 1.75 falls on the next day, making a second slot.
    ASSERT_TRUE(base->Put(1, kMon + 1.75, 1.3f, 1.4f, 1.2f, 1.3f)); // a new slot
    // A folder where the corrected file goes: it cannot be replaced.
    ASSERT_TRUE(QFile::remove(File("c1")));
    // A folder under the .c1 name makes replacing the file fail.
    ASSERT_TRUE(QDir().mkdir(File("c1")));
    EXPECT_FALSE(base->SaveData(false));
    EXPECT_TRUE(Logged(QStringLiteral("QBase.SaveData2: ")));
    ASSERT_TRUE(QDir().rmdir(File("c1")));
    // The unsaved corrected file is saved again without any new block.
    EXPECT_TRUE(base->SaveData(false)); // again, without new blocks
    const QByteArray c1 = ReadAll(File("c1"));
    ASSERT_EQ(c1.size(), kCorrectedHeaderSize);
    // The header records the base size, here two slots.
    EXPECT_EQ(GetCorrectedHeader(c1.constData()).BaseSize, 2 * kSlotSize);
    // A save that changes nothing in it leaves it alone.
    ASSERT_TRUE(base->Put(1, kMon + 1.8, 1.3f, 1.4f, 1.2f, 1.3f));
    ASSERT_TRUE(QFile::remove(File("c1")));
    // A write into an existing slot does not rewrite the corrected file, so it stays missing.
    EXPECT_TRUE(base->SaveData(false));
    EXPECT_FALSE(QFileInfo::exists(File("c1")));
    // A forced save writes it again, byte for byte the same.
    EXPECT_TRUE(base->SaveData(true)); // unless forced
    EXPECT_EQ(ReadAll(File("c1")), c1);
    base.reset();
    base = Open();
    TQBaseBar bar;
    EXPECT_TRUE(base->ReadMinute(1, kMon + 1.75, bar));
}

// ---- Corrected blocks ----

TEST_F(QBaseTest, BlockListMergesTheBlocksAFileCovers) {
    auto base = Open();
    const quint16 off = quint16(kMon - kBlockDayBase);
    // Records of kinds 1, 2 and 4 for 4 March, one for 5 March, and one for a Saturday.
    QList<TQBaseBlockRecord> control = {
        {off, 1, kMon + 3.0 / 24},
        {off, 2, kMon + (14 * 60 + 31) / 1440.0},
        {off, 2, kMon + (16 * 60) / 1440.0},
        {off, 4, kMon + 20.0 / 24},
        {quint16(off + 1), 2, kMon + 1 + 10.0 / 24},
        {quint16(off - 2), 2, kMon - 2 + 10.0 / 24}, // a Saturday: dropped
    };
    auto kinds = [&] {
        std::vector<std::pair<int, double>> out;
        for (const auto& r : base->Blocks())
            out.emplace_back(r.Kind, r.Time);
        return out;
    };
    // A file up to 14:32 of 4 March takes the kind-2 record of 14:31 and drops the Saturday from
    // the list in place.
    base->BlockList(QStringLiteral("040324-0000-1432.zip"), control);
    EXPECT_EQ(control.size(), 5);
    EXPECT_EQ(kinds(), (std::vector<std::pair<int, double>>{{2, kMon + (14 * 60 + 31) / 1440.0}}));
    // The file ending part 2 replaces the kind-2 record with the part's last one, 16:00.
    base->BlockList(QStringLiteral("040324-0000-1900.zip"), control); // the whole day part
    EXPECT_EQ(kinds(), (std::vector<std::pair<int, double>>{{2, kMon + 16.0 / 24}}));
    // The whole-day file adds kinds 1 and 4 of 4 March; 5 March's record stays out.
    base->BlockList(QStringLiteral("040324.zip"), control);
    EXPECT_EQ(kinds(), (std::vector<std::pair<int, double>>{
                           {2, kMon + 16.0 / 24}, {1, kMon + 3.0 / 24}, {4, kMon + 20.0 / 24}}));
    // A name that is not a history file changes nothing.
    base->BlockList(QStringLiteral("not-a-history-file.txt"), control);
    EXPECT_EQ(base->Blocks().size(), 3);
    // Saved with the file although no block changed.
    ASSERT_TRUE(base->SaveData(false));
    const QByteArray c1 = ReadAll(File("c1"));
    ASSERT_EQ(c1.size(), kCorrectedHeaderSize + 3 * kBlockRecordSize);
    const TQBaseCorrectedHeader h = GetCorrectedHeader(c1.constData());
    EXPECT_EQ(h.Count, 3);
    // Three records of 4 March: three day offsets plus kinds 2, 1 and 4.
    EXPECT_EQ(h.Sum, 3 * quint64(off) + 2 + 1 + 4);
    // The one-argument form takes the list from its hook.
    QList<TQBaseBlockRecord> hooked = {{quint16(off + 1), 2, kMon + 1 + 10.0 / 24}};
    // The hook supplies the list to the one-argument form; its 5 March record is taken.
    base->ControlList = [&] { return &hooked; };
    base->BlockList(QStringLiteral("050324.zip"));
    EXPECT_EQ(base->Blocks().size(), 4);
}

// ---- A writer killed at random moments ----

TEST_F(QBaseTest, KilledWriterNeverLosesSavedBars) {
    namespace kw = kx::test::killwriter;
    // The writer's symbols, by name.
    for (int id = 1; id <= kw::kSymbols; ++id)
        Sym(id)->SetName(QStringLiteral("SYM%1").arg(id));
    // A random seed each run, reported on failure so the run can be repeated.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    qint64 saved = 0;
    QElapsedTimer total;
    total.start();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        // The writer starts at the count of bars already reported saved and writes BarAt from
        // there, storing the same bytes again for any bar it repeats.
        writer.start(QStringLiteral(QBASE_KILL_WRITER), {dbDir, QString::number(saved)});
        ASSERT_TRUE(writer.waitForStarted(5000));
        // Each round writes new minutes first (new blocks, ".c1" saves),
        // then dies at a random moment.
        const qint64 slotsBefore = QFileInfo(File("q1")).size() / kSlotSize;
        // Each round must report 40 days' worth more bars: 40 * 3 * 8 = 960.
        const qint64 goal = saved + 40 * kw::kSymbols * kw::kBarsPerDay;
        QByteArray out;
        qint64 reported = 0;
        while (reported < goal && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(2000);
            out += writer.readAllStandardOutput();
            const qsizetype at = out.lastIndexOf("saved ");
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            // A count is read only when its line has ended, so a half-written number is ignored.
            if (end > at) reported = out.mid(at + 6, end - at - 6).toLongLong();
        }
        ASSERT_GE(reported, goal) << out.right(200).toStdString()
                                  << writer.readAllStandardError().toStdString();
        // Kills the writer 0 to 39 ms later, at a moment nothing synchronises with.
        QThread::msleep(rng.bounded(0, 40));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(5000));
        out += writer.readAllStandardOutput();
        // The last whole line that reports a save.
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("saved ")) saved = std::max(saved, line.mid(6).toLongLong());
        ASSERT_GT(saved, 0);

        EXPECT_GT(QFileInfo(File("q1")).size() / kSlotSize, slotsBefore) << "no block was made";
        auto base = Open();
        ASSERT_TRUE(base->Loaded()) << panel.Lines().join(QLatin1Char('\n')).toStdString();
        for (qint64 i = 0; i < saved; ++i) {
            const kw::Bar b = kw::BarAt(i);
            TQBaseBar bar;
            // Each bar reported saved must read back with exactly the prices BarAt gives, at its
            // minute index plus one.
            ASSERT_TRUE(base->ReadMinute(b.symbol, b.day + (b.index + 1) / 1440.0, bar)) << i;
            ASSERT_EQ(bar.Open, b.open) << i;
            ASSERT_EQ(bar.High, b.high) << i;
            ASSERT_EQ(bar.Low, b.low) << i;
            ASSERT_EQ(bar.Close, b.close) << i;
        }
    }
    // Eight rounds of at least 960 bars each must have passed 7680.
    EXPECT_GT(saved, 8 * 40 * kw::kSymbols * kw::kBarsPerDay);
    // The whole test must take under a minute.
    EXPECT_LT(total.elapsed(), 60000);
}

} // namespace
