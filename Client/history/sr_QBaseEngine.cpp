/*
 * Keeps price history in four files and lets the service read and write it. The .q1 file holds
 * fixed-size slots, one per symbol and day, each a day header plus minute, five-minute and hourly
 * bars. The .i1 file has one index record per slot, the .s1 ini file names the local IDs, and the
 * .c1 file keeps the corrected-block list with a checksum. The constructor checks every size and
 * cross-count before it creates anything, then hangs each stored day on its symbol's DayIndex. Put
 * and PutDay change in-memory blocks and mark the changed minutes; SaveData writes only those byte
 * ranges and then the records. GetRequest sets up a cursor, Get steps it, and Unload frees blocks
 * that have gone unused.
 */
#include "sr_QBaseEngine.h"

#include "kx_SaveFile.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_Symbols.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

using namespace qbase;

namespace {

// The number of block buffers allocated across every engine in the process. AllocData adds one,
// and every place that resets a Data buffer takes one away. DataBlocksInMemory reports it.
qint64 g_dataBlocks = 0;

// The check of the current run, kept on its context.
struct TQBaseCheckHook {
    // The check function set by SetCheck. The constructor calls it only for a writer.
    TQBaseCheck check;
};

// Old blocks a cursor read are dropped as soon as it moves on.
constexpr int kCursorKeepDays = 120;
// Ticks are Kx().Seconds. Unload frees a block that has not been used for at least this many
// ticks, is not today's and is not dirty.
constexpr qint64 kUnloadTicks = 3;
// Unchanged bytes between two changed ranges are rewritten when the gap is
// this small: one write instead of two, and the bytes are the same.
constexpr qint64 kMergeGap = 512;

QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Calls pread in a loop until n bytes are read or the file ends, and retries on EINTR. A read cut
// short by the end of the file still succeeds, with got below n, so each caller must check got
// itself. got and err may be null.
bool ReadAt(int fd, char* p, qint64 n, qint64 off, qint64* got, QString* err) {
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, size_t(n - done), off_t(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (err) *err = ErrnoText(errno);
            return false;
        }
        if (r == 0) break;
        done += r;
    }
    if (got) *got = done;
    return true;
}

// Unlike ReadAt, this has no short success: every byte is written or the call fails.
bool WriteAt(int fd, const char* p, qint64 n, qint64 off, QString* err) {
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, p + done, size_t(n - done), off_t(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (err) *err = ErrnoText(errno);
            return false;
        }
        // A pwrite that writes nothing would make this loop spin forever, so it counts as a
        // failure.
        if (r == 0) {
            if (err) *err = QStringLiteral("запись не выполнена");
            return false;
        }
        done += r;
    }
    return true;
}

// Returns -1 for a closed descriptor or a failed fstat. BaseCheck divides this by the slot size,
// so a -1 gives zero slots there.
qint64 FdSize(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

struct FileState {
    bool exists = false;
    qint64 size = 0;
};

// Only a regular file counts as existing. A directory with the file's name reports exists false
// and size 0.
FileState StatFile(const QString& path) {
    FileState s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.exists = true;
        s.size = st.st_size;
    }
    return s;
}

// An invalid or out-of-range value is printed as a number with 12 significant digits, so damaged
// headers can still be logged.
QString DateText(double v) {
    const QDateTime dt = ToQDateTime(v);
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy")) : QString::number(v, 'g', 12);
}

QString DateTimeText(double v) {
    const QDateTime dt = ToQDateTime(v);
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                        : QString::number(v, 'g', 12);
}

QString Reason(const std::exception& e) {
    return ExceptionText(e);
}

// The bar built from n bars in time order: the first non-empty one opens,
// later ones widen it, every non-empty one closes it.
TQBaseBar Aggregate(const char* src, int n) {
    // Open 0 marks an empty bar. Example: the bars (empty), (1.20,1.30,1.10,1.25) and
    // (1.25,1.40,1.20,1.30) give Open 1.20, High 1.40, Low 1.10, Close 1.30. When every bar is
    // empty the result is the default-constructed bar, which PutDay also stores for an empty bar.
    TQBaseBar out;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const TQBaseBar b = GetBar(src + i * kBarSize);
        if (b.Open == 0) continue;
        if (!any) {
            out = b;
            any = true;
        } else {
            out.High = std::max(out.High, b.High);
            out.Low = std::min(out.Low, b.Low);
        }
        out.Close = b.Close;
    }
    return out;
}

// The comparison is bitwise. Values that are equal as floats but differ in bits, such as 0.0 and
// -0.0, count as different and cause a header rewrite.
bool SameBar(const TQBaseBar& a, const TQBaseBar& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// All engine state that lives behind the public class. Blocks are TQBaseDay entries in days. The
// raw pointers to them in dirty, loaded, orphans, sectionDay and the symbols' DayIndex stay valid
// until ReleaseDays clears them all together.
struct TQBase::Impl {
    // May be null. The log helpers below then go straight to the global info and error logs.
    IQBaseLog* owner = nullptr;
    // Set on first use. It becomes null by itself if the portfolio is destroyed, and ReleaseDays
    // then skips clearing the symbols.
    QPointer<TKxPortfolio> portfolio; // the one whose symbols hold our descriptors
    QString indexFile, idFile, correctedFile;
    // -1 while closed. fdBase also carries the flock that keeps other writers out.
    int fdBase = -1, fdIndex = -1;
    std::unique_ptr<TKXIniFile> ids;
    TQBaseCorrectedHeader corrected;
    // Set when a day block was written. It makes the next SaveData rewrite the corrected header,
    // which records the file sizes.
    bool somethingSaved = false;
    // Guards against a nested SaveData call.
    bool saving = false;
    bool correctedDirty = false;
    // SaveData compares the new bytes with this copy and writes only when they differ. It is
    // cleared after a failed write so that the next save writes again.
    QByteArray correctedOnDisk; // the corrected file as last read or written
    // The offset where CreateDay puts its next slot. It moves on only after both the slot and its
    // index record are written.
    qint64 nextSlot = 0;
    // The highest local ID in any valid index record, including days no name covers. GetFreeID
    // goes past it so that a new symbol never takes over stored days.
    int maxLocalSeen = 0;

    // Local IDs: the names of BaseIDFile (upper-cased) and the two maps.
    std::unordered_map<int, QString> localNames;
    // emplace keeps the first local ID for a name. If two IDs carry the same name, the first one
    // read is used.
    std::unordered_map<QString, int> nameToLocal;
    // Also caches failed lookups as 0. MapIds later overwrites that when a symbol of the name
    // turns up.
    std::unordered_map<int, int> localToSymbol; // 0: the name is not a symbol
    // The first local ID mapped for a symbol wins. Later MapIds calls only add the reverse
    // direction.
    std::unordered_map<int, int> symbolToLocal;

    // A deque, so appending a day in CreateDay leaves the addresses of earlier days unchanged.
    std::deque<TQBaseDay> days;
    std::unordered_set<TQBaseDay*> dirty;
    std::unordered_set<TQBaseDay*> loaded;
    // Stored days whose local ID names no symbol (yet): taken in when a
    // symbol of that name asks for its days.
    std::unordered_map<int, std::vector<TQBaseDay*>> orphans;
    // Lets ReleaseDays clear only the symbols whose DayIndex points into days.
    std::unordered_set<int> touched; // symbol IDs whose DayIndex holds our days

    // One slot image. WriteDay and CreateDay build their bytes here before writing.
    std::vector<char> scratch = std::vector<char>(size_t(kSlotSize));
    // The five-minute or hourly bars of one old block a cursor reads
    // without loading the block.
    std::vector<char> section = std::vector<char>(size_t(kFiveMinuteBars * kBarSize));
    // Cache key for section. AllocData clears it so that cached file bytes never shadow a block
    // that has since been loaded and changed.
    const TQBaseDay* sectionDay = nullptr;
    int sectionKind = 0;

    // Readers open files O_RDONLY, create nothing, skip the check and repair, and leave unsound
    // days and bars out of answers.
    bool readOnly = false;
    // Damage seen: the first lines, their count, and what was said already.
    QStringList problems;
    int problemCount = 0;
    std::unordered_set<QString> problemSeen;

    // ---- Logs ----
    void Report(const QString& text) const {
        if (owner)
            owner->Status(text);
        else
            LogInfo(text);
    }
    void OwnerLog(const QString& text) const {
        if (owner)
            owner->Info(text);
        else
            LogInfo(text);
    }
    void Error(const QString& text) const {
        if (owner)
            owner->Error(text);
        else
            ErrorLog(text);
    }
    // Damage, logged once as an error and kept for the reader. A badly
    // damaged file may hold millions: past the first kMaxProblems they are
    // only counted (a repeat then counts again), so neither memory nor the
    // error log grows with the damage.
    void Problem(const QString& prefix, const QString& text) {
        // Worked case with a cap of N: the first N different texts are kept and logged. The next
        // call finds problemCount equal to N and logs the summary line once. Every later call only
        // increments the count.
        if (problems.size() >= TQBase::kMaxProblems) {
            if (problemCount++ == TQBase::kMaxProblems)
                Error(prefix + QStringLiteral("и другие повреждения; дальнейшие не записываются"));
            return;
        }
        // Below the cap a repeated text is neither counted nor logged again.
        if (!problemSeen.insert(text).second) return;
        ++problemCount;
        problems << text;
        Error(prefix + text);
    }

    // ---- Symbols ----
    TKxPortfolio* Portfolio() const { return Kx().Portfolio; }
    // Null when there is no portfolio or the ID is unknown, so every caller must handle a missing
    // symbol.
    TSymbolBasic* Sym(int id) const {
        TKxPortfolio* p = Portfolio();
        return p ? p->GetSymbolByID(id) : nullptr;
    }

    // The first day entered fixes which portfolio ReleaseDays will clear. HistFirstDay and
    // HistLastDay only widen, and 0 means no day yet.
    void EnterDay(TSymbolBasic* sym, TQBaseDay* day) {
        if (!portfolio) portfolio = sym->Owner ? sym->Owner : Portfolio();
        const int dn = day->Header.Day;
        sym->DayIndex.Put(dn, day);
        if (sym->HistFirstDay == 0 || dn < sym->HistFirstDay) sym->HistFirstDay = dn;
        if (sym->HistLastDay == 0 || dn > sym->HistLastDay) sym->HistLastDay = dn;
        touched.insert(sym->ID);
    }

    // Besides recording the mapping, this adopts the orphan days stored under the local ID. A date
    // the symbol already has in its DayIndex keeps that day, and the orphan is left out of the
    // index.
    void MapIds(int local, TSymbolBasic* sym) {
        localToSymbol[local] = sym->ID;
        if (!symbolToLocal.count(sym->ID)) symbolToLocal[sym->ID] = local;
        const auto it = orphans.find(local);
        if (it == orphans.end()) return;
        std::vector<TQBaseDay*> list = std::move(it->second);
        orphans.erase(it);
        for (TQBaseDay* d : list) {
            d->SymbolID = sym->ID;
            if (!sym->DayIndex.Get(d->Header.Day)) EnterDay(sym, d);
        }
    }

    // The local ID of a symbol, from the maps or from BaseIDFile; 0 when
    // it has none yet.
    int LocalIdOf(TSymbolBasic* sym) {
        // Called by FindDay, GetRequest, ReadMinute and BaseCheck mainly for its side effect: a
        // first name match pulls the symbol's orphan days into its DayIndex.
        const auto it = symbolToLocal.find(sym->ID);
        if (it != symbolToLocal.end()) return it->second;
        const auto n = nameToLocal.find(sym->UpperName);
        if (n == nameToLocal.end()) return 0;
        MapIds(n->second, sym);
        return n->second;
    }

    // The symbol a local ID stands for, or none.
    TSymbolBasic* Resolve(int local) {
        // A cached 0 returns null at once, with no new portfolio search.
        const auto it = localToSymbol.find(local);
        if (it != localToSymbol.end()) return it->second ? Sym(it->second) : nullptr;
        TSymbolBasic* sym = nullptr;
        const auto n = localNames.find(local);
        TKxPortfolio* p = Portfolio();
        if (n != localNames.end() && p) p->FindSymbol(nullptr, n->second, sym);
        if (!sym) {
            localToSymbol[local] = 0;
            return nullptr;
        }
        localToSymbol[local] = sym->ID;
        if (!symbolToLocal.count(sym->ID)) symbolToLocal[sym->ID] = local;
        return sym;
    }

    // Names are trimmed and upper-cased with KxUpperName, so lookups must use UpperName or the
    // same conversion.
    void AddName(int local, const QString& name) {
        const QString upper = KxUpperName(name.trimmed());
        localNames[local] = upper;
        nameToLocal.emplace(upper, local);
    }

    // Logs and refuses a bar that is neither empty nor valid.
    bool Refused(int symbolId, double time, const TQBaseBar& bar) const {
        if (ValidBar(bar, true)) return false;
        TSymbolBasic* sym = symbolId ? Sym(symbolId) : nullptr;
        const int digits = sym ? sym->Round : 5;
        const QDateTime t = ToQDateTime(time);
        OwnerLog(QStringLiteral("Бар не сохранен. Неправильные данные: ") +
                 QString::asprintf(
                     "%s  %s  %s  %s,%s,%s,%s",
                     qUtf8Printable(sym ? sym->Name : QStringLiteral("???")),
                     qUtf8Printable(t.toString(QStringLiteral("dd.MM.yyyy"))),
                     qUtf8Printable(t.toString(QStringLiteral("HH:mm"))),
                     qUtf8Printable(f2s(digits, bar.Open)), qUtf8Printable(f2s(digits, bar.High)),
                     qUtf8Printable(f2s(digits, bar.Low)), qUtf8Printable(f2s(digits, bar.Close))));
        return true;
    }

    // ---- Data ----
    // zero: a new block; otherwise the caller fills every byte.
    void AllocData(TQBaseDay* d, bool zero) {
        if (sectionDay == d) sectionDay = nullptr; // the block's own bars win from now on
        // With zero the buffer is value-initialised, so a new day starts with all bars empty.
        // Without it the bytes are undefined until LoadData reads them.
        d->Data.reset(zero ? new char[size_t(kDataSize)]() : new char[size_t(kDataSize)]);
        ++g_dataBlocks;
        loaded.insert(d);
    }
    // Refuses a dirty block, so unsaved bars are never dropped. Returns false when nothing was
    // freed.
    bool FreeData(TQBaseDay* d) {
        if (!d->Data || d->Dirty) return false;
        d->Data.reset();
        --g_dataBlocks;
        loaded.erase(d);
        return true;
    }
    // The bitset of changed minutes is created on the first change and kept until SaveData writes
    // the block.
    void MarkDirty(TQBaseDay* d) {
        d->Dirty = true;
        if (!d->ChangedMinutes) d->ChangedMinutes = std::make_unique<std::bitset<kMinuteBars>>();
        dirty.insert(d);
    }

    // Writes what changed in a dirty block: the changed minute bars with
    // their five-minute and hourly bars, the header, and the index record.
    bool WriteDay(TQBaseDay* d, QString* err) {
        // Every slot starts at a multiple of kSlotSize. Any other offset would write into a
        // neighbouring day, so it is refused.
        if (d->Offset % kSlotSize != 0) {
            *err = QStringLiteral("адрес блока ") + QString::number(d->Offset) +
                   QStringLiteral(" не кратен размеру блока");
            return false;
        }
        // The whole slot, header and bars, is built in scratch. Each range below can then be
        // written from the same slot-relative offset it has on disk.
        char* img = scratch.data();
        PutDayHeader(img, d->Header);
        std::vector<std::pair<qint64, qint64>> ranges; // [start, end) within the slot
        if (d->Data) {
            std::memcpy(img + kHeaderSize, d->Data.get(), size_t(kDataSize));
            // Set by LoadData for a slot cut short at the end of the file. The whole slot is
            // written so that the file regains its full size.
            if (d->FullWrite) {
                ranges.emplace_back(0, kSlotSize);
            } else {
                if (d->HeaderChanged) ranges.emplace_back(0, kHeaderSize);
                const auto& ch = *d->ChangedMinutes;
                auto addRun = [&](qint64 base, int first, int last) {
                    ranges.emplace_back(kHeaderSize + base + qint64(first) * kBarSize,
                                        kHeaderSize + base + qint64(last + 1) * kBarSize);
                };
                // Consecutive runs of changed minutes can share a five-minute or hourly bar. These
                // remember the last one added. Example: minute 3 alone, then minutes 7 to 8. The
                // first run adds five-minute bar 0 and hour 0. The second adds five-minute bar 1,
                // and its hour 0 is skipped because it is already added.
                int prevFive = -1, prevHour = -1;
                for (int i = 0; i < kMinuteBars;) {
                    if (!ch.test(size_t(i))) {
                        ++i;
                        continue;
                    }
                    int j = i;
                    while (j + 1 < kMinuteBars && ch.test(size_t(j + 1)))
                        ++j;
                    addRun(kMinuteOffset, i, j);
                    const int f0 = std::max(i / 5, prevFive + 1), f1 = j / 5;
                    if (f0 <= f1) addRun(kFiveMinuteOffset, f0, f1);
                    prevFive = std::max(prevFive, f1);
                    const int h0 = std::max(i / 60, prevHour + 1), h1 = j / 60;
                    if (h0 <= h1) addRun(kHourOffset, h0, h1);
                    prevHour = std::max(prevHour, h1);
                    i = j + 1;
                }
            }
        } else if (d->HeaderChanged || d->FullWrite) {
            ranges.emplace_back(0, kHeaderSize);
        }
        // Ranges are sorted by start and merged when the gap is at most kMergeGap. Example:
        // [100,116) and [400,416) become one write of [100,416), since 400 is at most 116 plus
        // 512.
        std::sort(ranges.begin(), ranges.end());
        std::vector<std::pair<qint64, qint64>> merged;
        for (const auto& r : ranges) {
            if (!merged.empty() && r.first <= merged.back().second + kMergeGap)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        // Bars first, the header and the index record after them.
        for (auto it = merged.rbegin(); it != merged.rend(); ++it)
            if (!WriteAt(fdBase, img + it->first, it->second - it->first, d->Offset + it->first,
                         err))
                return false;
        // Most saves change only bars and leave the day bar as it was, so neither the header nor
        // the index record is rewritten.
        if (!d->IndexChanged && !d->HeaderChanged && !d->FullWrite) return true;
        char rec[kIndexRecordSize];
        PutIndexRecord(rec, d->Offset, d->Header);
        return WriteAt(fdIndex, rec, kIndexRecordSize, IndexRecordOffset(d->Offset), err);
    }

    // Whether the slot's own header names the day and local ID its index
    // record does; checked once per day. A slot cut short before its header
    // ends is a torn tail, not damage.
    bool SlotSound(TQBaseDay* d) {
        // The result is cached through SlotChecked and Unsound, so each slot's header is read at
        // most once per run.
        if (d->SlotChecked) return !d->Unsound;
        d->SlotChecked = true;
        char h[kHeaderSize];
        qint64 got = 0;
        QString err;
        // A read error or a short read is not taken as damage here. LoadData and ReadSection meet
        // those cases themselves.
        if (!ReadAt(fdBase, h, kHeaderSize, d->Offset, &got, &err) || got < kHeaderSize)
            return true;
        const TQBaseDayHeader own = GetDayHeader(h);
        if (own.Day == d->Header.Day && own.LocalID == d->Header.LocalID) return true;
        d->Unsound = true;
        Problem(QStringLiteral("QBase.LoadData: "),
                QStringLiteral("заголовок блока ") + QString::number(d->Offset / kSlotSize) +
                    QStringLiteral(" (") + DateText(own.Day) + QStringLiteral(" SymbolID ") +
                    QString::number(own.LocalID) +
                    QStringLiteral(") не совпадает с индексной записью (") +
                    DateText(d->Header.Day) + QStringLiteral(" SymbolID ") +
                    QString::number(d->Header.LocalID) + QLatin1Char(')'));
        return false;
    }

    // Reads the five-minute (kind 2) or hourly (kind 3) bars of a block that
    // is not in memory.
    const char* ReadSection(const TQBaseDay* d, int kind) {
        // A one-entry cache over a single buffer. The returned pointer is overwritten by the next
        // call for another block or kind. A read error goes to the error log and returns null.
        if (sectionDay == d && sectionKind == kind) return section.data();
        const qint64 at = kind == 2 ? kFiveMinuteOffset : kHourOffset;
        const qint64 size = (kind == 2 ? kFiveMinuteBars : kHourBars) * kBarSize;
        qint64 got = 0;
        QString err;
        sectionDay = nullptr;
        if (!ReadAt(fdBase, section.data(), size, d->Offset + kHeaderSize + at, &got, &err)) {
            ErrorLog(QStringLiteral("QBase.LoadData: ") + err);
            return nullptr;
        }
        // Bars past the end of a short file read as zero, which is the empty bar.
        std::memset(section.data() + got, 0, size_t(size - got));
        sectionDay = d;
        sectionKind = kind;
        return section.data();
    }

    // Clears the DayIndex and history range of every symbol that got days, then frees every
    // buffer, keeping g_dataBlocks in step. Dirty bars are dropped unsaved, so the destructor
    // saves before it calls this.
    void ReleaseDays() {
        if (portfolio) {
            for (const int id : touched) {
                TSymbolBasic* s = portfolio->GetSymbolByID(id);
                if (!s) continue;
                s->DayIndex.Clear();
                s->HistFirstDay = s->HistLastDay = 0;
            }
        }
        touched.clear();
        // Counted buffer by buffer, because loaded may be out of step with days during a failed
        // constructor.
        for (TQBaseDay& d : days)
            if (d.Data) {
                d.Data.reset();
                --g_dataBlocks;
            }
        loaded.clear();
        dirty.clear();
        orphans.clear();
        sectionDay = nullptr;
        // Cleared last, after every set that points into it.
        days.clear();
    }

    // Closing fdBase releases its flock, so another process can open the database as soon as this
    // returns.
    void CloseFiles() {
        if (fdBase >= 0) ::close(fdBase); // also drops the lock
        if (fdIndex >= 0) ::close(fdIndex);
        fdBase = fdIndex = -1;
    }
};

namespace {

// The day number of the current local time after LocalToGmt1. Cursors and Unload use it to tell
// today's blocks from older ones.
int Today() {
    return DayNumber(LocalToGmt1(EncodeDateTime(Kx().LocalNow())));
}

qint64 Ticks() {
    return Kx().Seconds;
}

// True when the first program argument is /DEBUG, in any case. The constructor then writes the
// Start flag as false.
bool DebugStart() {
    if (!QCoreApplication::instance()) return false;
    const QStringList args = QCoreApplication::arguments();
    return args.size() > 1 && args[1].compare(QLatin1String("/DEBUG"), Qt::CaseInsensitive) == 0;
}

// Thrown only inside the constructor and caught at its end, where the reason is logged and
// everything opened is released.
struct OpenFailure {
    QString reason;
};

} // namespace

qint64 TQBase::DataBlocksInMemory() {
    return g_dataBlocks;
}

// Stored in the context's hooks, so each context keeps its own check.
void TQBase::SetCheck(TQBaseCheck check) {
    Kx().Hooks<TQBaseCheckHook>().check = std::move(check);
}

const QStringList& TQBase::Problems() const {
    return d->problems;
}

int TQBase::ProblemCount() const {
    return d->problemCount;
}

// Opens or creates a database at path. Any failure leaves m_loaded false with no file open and no
// day attached to any symbol. The check results manual, cancelled and critical return before any
// file is opened.
TQBase::TQBase(const QString& path, IQBaseLog* owner, TQBaseMode mode)
    : d(std::make_unique<Impl>()) {
    d->owner = owner;
    m_baseFile = path;
    m_mode = mode;
    const bool readOnly = mode == TQBaseMode::Read;
    d->readOnly = readOnly;
    try {
        // 1. The check and repair; readers take the files as they are.
        if (!readOnly) d->Report(QStringLiteral("Проверка базы данных"));
        const TQBaseCheck& hook = Kx().Hooks<TQBaseCheckHook>().check;
        // Readers and runs without a hook pass 0, which is handled by whichever case 0 matches in
        // the switch.
        const int check = hook && !readOnly ? hook(path, owner) : 0;
        switch (check) {
        case kCheckOk:
            d->Report(QStringLiteral("Проверка базы данных: ok"));
            break;
        case kCheckPostponed:
            d->Report(QStringLiteral("Проверка базы данных: отложена пользователем"));
            break;
        case kCheckManual:
            d->Report(QStringLiteral("Проверка базы данных: режим ручного восстановления"));
            return;
        case kCheckCancelled:
            d->Report(QStringLiteral("Проверка базы данных: отменена пользователем"));
            return;
        case kCheckCritical:
        case kCheckCritical2:
            d->Report(QStringLiteral("Проверка базы данных: критическая ошибка"));
            return;
        default:
            break;
        }

        // 2. Open the files. Nothing is created or written before every
        // check has passed.
        d->Report(QStringLiteral("Загрузка базы данных:") + QLatin1Char(' ') + path);
        const QFileInfo fi(path);
        // Example: /data/Base.q1 gives /data/Base.i1, /data/Base.s1 and /data/Base.c1 beside it.
        const QString stem = fi.path() + QLatin1Char('/') + fi.completeBaseName();
        d->indexFile = stem + QStringLiteral(".i1");
        d->idFile = stem + QStringLiteral(".s1");
        d->correctedFile = stem + QStringLiteral(".c1");
        // The suffix is compared case-insensitively. Any other extension fails before a file is
        // touched.
        if (fi.suffix().compare(QLatin1String("q1"), Qt::CaseInsensitive) != 0)
            throw OpenFailure{QStringLiteral("расширение файла базы данных не .q1: ") + path};
        // A database in a folder that is not there yet is a new one.
        if (!readOnly && !fi.dir().exists() && !QDir().mkpath(fi.path()))
            throw OpenFailure{QStringLiteral("папка базы данных не создана: ") + fi.path()};

        const QByteArray baseName = QFile::encodeName(path);
        // A writer may find no base file. It is created only after every size check below has
        // passed.
        FileState base = StatFile(path);
        if (!base.exists && readOnly)
            throw OpenFailure{QStringLiteral("файл ") + path + QStringLiteral(" отсутствует")};
        if (base.exists) {
            d->fdBase = ::open(baseName.constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
            if (d->fdBase < 0)
                throw OpenFailure{QStringLiteral("файл ") + path + QStringLiteral(" не открыт: ") +
                                  ErrnoText(errno)};
            // Readers share the database with each other, never with a writer.
            if (::flock(d->fdBase, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
                throw OpenFailure{QStringLiteral("база данных открыта другой программой: ") + path};
            // The size is read again through the open descriptor, in case the file changed between
            // stat and open.
            base.size = FdSize(d->fdBase);
        }
        const FileState index = StatFile(d->indexFile);
        const FileState idf = StatFile(d->idFile);
        const FileState corr = StatFile(d->correctedFile);

        auto sizeError = [](const QString& file, qint64 size) {
            return OpenFailure{QStringLiteral("размер файла ") + file + QStringLiteral(" (") +
                               QString::number(size) +
                               QStringLiteral(" байт) вне допустимых пределов")};
        };
        if (base.size > kBaseMaxSize) throw sizeError(path, base.size);
        if (index.size > kIndexMaxSize || (index.size > 0 && index.size < kIndexMinSize))
            throw sizeError(d->indexFile, index.size);
        // Slots rounds up, so a torn final slot counts. Example: a base file of 2.5 slots gives 3
        // slots, and records must then be 2 or 3.
        const qint64 records = index.size / kIndexRecordSize;
        const qint64 slots = (base.size + kSlotSize - 1) / kSlotSize;
        // With no index records, at most one slot may exist: CreateDay writes the slot before its
        // record, and a run cut short between the two leaves exactly that.
        if (records == 0) {
            // At most one slot whose creation was cut short before its record.
            if (slots > 1)
                throw OpenFailure{QStringLiteral("индексный файл ") + d->indexFile +
                                  QStringLiteral(" пуст или отсутствует, а файл базы данных "
                                                 "содержит блоков: ") +
                                  QString::number(slots)};
        } else {
            if (!base.exists)
                throw OpenFailure{QStringLiteral("файл ") + path + QStringLiteral(" отсутствует")};
            if (base.size < kBaseMinSize) throw sizeError(path, base.size);
            // More records than slots would point past the end of the base file.
            if (records > slots)
                throw OpenFailure{
                    QStringLiteral("индексный файл описывает блоков: ") + QString::number(records) +
                    QStringLiteral(", в файле базы данных их: ") + QString::number(slots)};
            // Fewer than slots minus one means whole slots without records, which no torn
            // CreateDay can leave behind.
            if (records < slots - 1)
                throw OpenFailure{
                    QStringLiteral("индексный файл описывает блоков: ") + QString::number(records) +
                    QStringLiteral(", в файле базы данных их: ") + QString::number(slots)};
            if (!idf.exists)
                throw OpenFailure{QStringLiteral("файл ") + d->idFile +
                                  QStringLiteral(" отсутствует")};
        }
        // An existing ID file must fit its maximum size. With records it must also reach the
        // minimum, since their names live there.
        if (idf.exists && (idf.size > kIdFileMaxSize || (records > 0 && idf.size < kIdFileMinSize)))
            throw sizeError(d->idFile, idf.size);

        QByteArray corrBytes;
        // The corrected file is taken only when its size, version and count agree and its checksum
        // matches. Example: a count of 3 needs a size of kCorrectedHeaderSize plus 3 times
        // kBlockRecordSize.
        if (corr.exists) {
            if (corr.size < kCorrectedMinSize || corr.size > kCorrectedMaxSize)
                throw sizeError(d->correctedFile, corr.size);
            QFile f(d->correctedFile);
            if (!f.open(QIODevice::ReadOnly))
                throw OpenFailure{QStringLiteral("файл ") + d->correctedFile +
                                  QStringLiteral(" не открыт: ") + f.errorString()};
            corrBytes = f.readAll();
            if (corrBytes.size() != corr.size)
                throw OpenFailure{QStringLiteral("файл ") + d->correctedFile +
                                  QStringLiteral(" не прочитан")};
            const TQBaseCorrectedHeader h = GetCorrectedHeader(corrBytes.constData());
            if (h.Version < 1 || h.Version > kCorrectedMaxVersion || h.Count < 0 ||
                h.Count > kCorrectedMaxCount ||
                corr.size != kCorrectedHeaderSize + qint64(kBlockRecordSize) * h.Count)
                throw OpenFailure{QStringLiteral("неверный заголовок файла ") + d->correctedFile +
                                  QStringLiteral(": ") + QString::number(h.Version) +
                                  QLatin1Char(' ') + QString::number(h.Count) + QLatin1Char(' ') +
                                  QString::number(corr.size)};
            m_blocks.clear();
            m_blocks.reserve(h.Count);
            for (int i = 0; i < h.Count; ++i)
                m_blocks.append(GetBlockRecord(corrBytes.constData() + kCorrectedHeaderSize +
                                               i * kBlockRecordSize));
            // The checksum is computed over the parsed records, so a flipped byte in any record
            // fails the open.
            quint64 sum = 0;
            BlockListCountSum(m_blocks, nullptr, &sum);
            if (sum != h.Sum)
                throw OpenFailure{QStringLiteral("контрольная сумма файла ") + d->correctedFile +
                                  QStringLiteral(" неверна: ") + QString::number(h.Sum) +
                                  QStringLiteral(" вместо ") + QString::number(sum)};
            d->corrected = h;
            d->correctedOnDisk = corrBytes;
        }

        // Every check passed: create what is missing (a reader creates nothing).
        if (readOnly) {
            if (index.exists) {
                d->fdIndex =
                    ::open(QFile::encodeName(d->indexFile).constData(), O_RDONLY | O_CLOEXEC);
                if (d->fdIndex < 0)
                    throw OpenFailure{QStringLiteral("файл ") + d->indexFile +
                                      QStringLiteral(" не открыт: ") + ErrnoText(errno)};
            }
            // A reader without a .c1 file works with an empty header.
            if (!corr.exists) d->corrected = TQBaseCorrectedHeader{};
        }
        // Created only now, after every check, and locked exclusively like an existing file.
        if (!readOnly && d->fdBase < 0) {
            d->fdBase = ::open(baseName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (d->fdBase < 0)
                throw OpenFailure{QStringLiteral("файл ") + path + QStringLiteral(" не создан: ") +
                                  ErrnoText(errno)};
            if (::flock(d->fdBase, LOCK_EX | LOCK_NB) != 0)
                throw OpenFailure{QStringLiteral("база данных открыта другой программой: ") + path};
        }
        if (!readOnly) {
            d->fdIndex = ::open(QFile::encodeName(d->indexFile).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (d->fdIndex < 0)
                throw OpenFailure{QStringLiteral("файл ") + d->indexFile +
                                  QStringLiteral(" не открыт: ") + ErrnoText(errno)};
        }
        // Creates the .c1 file with an empty header. It is logged only when records exist, since
        // then the file was expected to be there.
        if (!corr.exists && !readOnly) {
            char h[kCorrectedHeaderSize];
            d->corrected = TQBaseCorrectedHeader{};
            PutCorrectedHeader(h, d->corrected);
            QString error;
            if (!KxSaveWhole(d->correctedFile, QByteArrayView(h, sizeof h), &error))
                throw OpenFailure{QStringLiteral("файл не создан: ") + error};
            d->correctedOnDisk = QByteArray(h, sizeof h);
            if (records > 0)
                d->OwnerLog(QStringLiteral("QBase.Create: создан пустой файл ") + d->correctedFile);
        }
        // NextSlotOffset derives from the base file's size where CreateDay writes its first new
        // slot.
        d->nextSlot = NextSlotOffset(base.size);
        d->ids = std::make_unique<TKXIniFile>(d->idFile);
        for (const QString& key : d->ids->ReadSection(QStringLiteral("Main"))) {
            bool ok = false;
            const int id = key.trimmed().toInt(&ok);
            // Keys that are not integers, are outside the local ID range, or repeat an ID already
            // read are skipped, so the first name for an ID wins.
            if (!ok || id < kMinLocalId || id > kMaxLocalId || d->localNames.count(id)) continue;
            d->AddName(id, d->ids->ReadString(QStringLiteral("Main"), key, QString()));
        }

        // Every symbol's DayIndex and history range is cleared, so afterwards they hold only days
        // of this engine.
        if (TKxPortfolio* p = d->Portfolio()) {
            d->portfolio = p;
            for (TSymbolBasic* s : p->SymbolList()) {
                s->HistFirstDay = s->HistLastDay = 0;
                s->DayIndex.Clear();
            }
        }

        // 3. The index.
        d->Report(QStringLiteral("Чтение индексного файла..."));
        struct Rec {
            qint64 slot;
            TQBaseDayHeader h;
            TSymbolBasic* sym;
        };
        std::vector<Rec> recs;
        recs.reserve(size_t(records));
        {
            // The index is read in chunks of 32768 records. A short chunk means the file changed
            // or broke, and the open fails.
            constexpr qint64 kChunk = 32768;
            std::vector<char> buf(size_t(kChunk * kIndexRecordSize));
            for (qint64 k0 = 0; k0 < records; k0 += kChunk) {
                const qint64 n = std::min(kChunk, records - k0);
                qint64 got = 0;
                QString err;
                if (!ReadAt(d->fdIndex, buf.data(), n * kIndexRecordSize, k0 * kIndexRecordSize,
                            &got, &err) ||
                    got != n * kIndexRecordSize)
                    throw OpenFailure{QStringLiteral("индексный файл не прочитан: ") + err};
                for (qint64 i = 0; i < n; ++i) {
                    const qint64 k = k0 + i;
                    qint64 off = 0;
                    TQBaseDayHeader h;
                    GetIndexRecord(buf.data() + i * kIndexRecordSize, &off, &h);
                    // A record with an invalid header is logged and skipped, and its slot is left
                    // unused.
                    if (!ValidDayHeader(h)) {
                        d->OwnerLog(QStringLiteral("QBase.Create.InvalidData1: ") +
                                    DateText(h.Day) + QStringLiteral(" SymbolID ") +
                                    QString::number(h.LocalID));
                        d->Problem(QStringLiteral("QBase.Create: "),
                                   QStringLiteral("индексная запись ") + QString::number(k) +
                                       QStringLiteral(" неверна: ") + DateText(h.Day) +
                                       QStringLiteral(" SymbolID ") + QString::number(h.LocalID));
                        continue;
                    }
                    // Taken before the address check, so a local ID that appears only in a record
                    // with a wrong address is still never handed out again.
                    d->maxLocalSeen = std::max(d->maxLocalSeen, int(h.LocalID));
                    if (off != k * kSlotSize) {
                        // A slot is only ever used at its record's place.
                        d->OwnerLog(QStringLiteral("QBase.Create.InvalidAddress: запись ") +
                                    QString::number(k) + QStringLiteral(" адрес ") +
                                    QString::number(off) + QStringLiteral(" вместо ") +
                                    QString::number(k * kSlotSize) + QStringLiteral("  ") +
                                    DateText(h.Day) + QStringLiteral(" SymbolID ") +
                                    QString::number(h.LocalID));
                        d->Problem(QStringLiteral("QBase.Create: "),
                                   QStringLiteral("индексная запись ") + QString::number(k) +
                                       QStringLiteral(" указывает на адрес ") +
                                       QString::number(off) + QStringLiteral(" вместо ") +
                                       QString::number(k * kSlotSize));
                        continue;
                    }
                    // Resolve may return null. Such a day becomes an orphan below until a symbol
                    // of its name appears.
                    recs.push_back({k, h, d->Resolve(h.LocalID)});
                }
            }
        }
        // Days whose local ID the ".s1" file does not name hold bars nobody
        // can see: a damaged or lost ".s1" file.
        {
            // Counts records whose local ID has no name at all. Those are reported as one problem,
            // not one per day.
            qint64 unnamed = 0;
            int firstUnnamed = 0;
            for (const Rec& r : recs) {
                if (d->localNames.count(r.h.LocalID)) continue;
                if (unnamed++ == 0) firstUnnamed = r.h.LocalID;
            }
            if (unnamed > 0 && d->localNames.empty())
                d->Problem(QStringLiteral("QBase.Create: "),
                           QStringLiteral("файл ") + d->idFile +
                               QStringLiteral(" не называет ни одного символа, а блоков в базе: ") +
                               QString::number(unnamed));
            else if (unnamed > 0)
                d->Problem(QStringLiteral("QBase.Create: "),
                           QStringLiteral("блоков с локальным ID, которого нет в файле ") +
                               d->idFile + QStringLiteral(": ") + QString::number(unnamed) +
                               QStringLiteral(" (SymbolID ") + QString::number(firstUnnamed) +
                               QLatin1Char(')'));
        }
        // Size each DayIndex once, from its symbol's first to last day.
        {
            std::unordered_map<TSymbolBasic*, std::pair<int, int>> span;
            for (const Rec& r : recs) {
                if (!r.sym) continue;
                auto [it, fresh] = span.try_emplace(r.sym, r.h.Day, r.h.Day);
                if (!fresh) {
                    it->second.first = std::min(it->second.first, int(r.h.Day));
                    it->second.second = std::max(it->second.second, int(r.h.Day));
                }
            }
            for (const auto& [sym, range] : span) {
                sym->DayIndex.Put(range.second, nullptr);
                sym->DayIndex.Put(range.first, nullptr);
            }
        }
        const qint64 now = Ticks();
        for (const Rec& r : recs) {
            // Days get the time now as LastUse, so Unload does not free them right after the open.
            TQBaseDay& day = d->days.emplace_back();
            day.Offset = r.slot * kSlotSize;
            day.LastUse = now;
            day.Header = r.h;
            // Kept under its local ID so that MapIds can hand it to a symbol added later in the
            // run.
            if (!r.sym) {
                d->orphans[r.h.LocalID].push_back(&day);
                continue;
            }
            day.SymbolID = r.sym->ID;
            if (r.sym->DayIndex.Get(r.h.Day)) {
                // Two slots for one day: the later one was written last.
                d->OwnerLog(QStringLiteral("QBase.Create.InvalidData2: ") + DateText(r.h.Day) +
                            QStringLiteral(" SymbolID ") + QString::number(r.h.LocalID) +
                            QStringLiteral(" повторный блок ") + QString::number(r.slot));
                d->Problem(QStringLiteral("QBase.Create: "),
                           QStringLiteral("два блока одного дня: ") + DateText(r.h.Day) +
                               QStringLiteral(" SymbolID ") + QString::number(r.h.LocalID) +
                               QStringLiteral(", блок ") + QString::number(r.slot));
            }
            d->EnterDay(r.sym, &day);
        }

        // 4. The corrected blocks.
        if (BlockListCheck(m_blocks, QStringLiteral("QBase.Create.BlockList1: "),
                           [this](const QString& t) { d->OwnerLog(t); }) > 0)
            d->correctedDirty = true;
        d->Report(QStringLiteral("Чтение индексного файла: ok"));
        d->Report(QStringLiteral("Чтение файла s1..."));

        // 5. Start and the one-time bar check: the writer's alone. A reader
        // takes the bars as they are and reports the ones that break the rules.
        if (readOnly) {
            m_loaded = true;
            d->Report(QStringLiteral("Проверена БД в ") + path);
            return;
        }
        // The Start flag is written as true for a normal start and false under /DEBUG. The
        // destructor writes it back as false.
        d->ids->WriteBool(QStringLiteral("Start"), QStringLiteral("Start"), !DebugStart());
        // The Check flag makes BaseCheck run once per ID file. It is set and written before the
        // check runs.
        const bool checked =
            d->ids->ReadBool(QStringLiteral("Start"), QStringLiteral("Check"), false);
        if (!checked) d->ids->WriteBool(QStringLiteral("Start"), QStringLiteral("Check"), true);
        d->ids->UpdateFile();
        m_loaded = true;
        if (!checked) BaseCheck();
        d->Report(QStringLiteral("Чтение файла s1: ok"));
        d->Report(QStringLiteral("Проверена БД в ") + path);
        return;
    } catch (const OpenFailure& f) {
        // Both kinds of failure reach the error log and, when there is an owner, its status line.
        // The cleanup below is then run.
        ErrorLog(QStringLiteral("QBase.Create: ") + f.reason);
        if (d->owner) d->owner->Status(QStringLiteral("QBase.Create: ") + f.reason);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.Create: ") + Reason(e));
        if (d->owner) d->owner->Status(QStringLiteral("QBase.Create: ") + Reason(e));
    }
    // Reached only after a failure. Cleanup runs in this order because ReleaseDays needs the
    // portfolio pointer and the days are still attached.
    m_loaded = false;
    d->ReleaseDays();
    d->ids.reset();
    d->CloseFiles();
}

// A loaded writer saves its dirty blocks and clears the Start flag. Errors are logged and not
// thrown, so destruction always completes.
TQBase::~TQBase() {
    try {
        if (m_loaded && !ReadOnly()) {
            SaveData(false);
            if (d->ids) {
                d->ids->WriteBool(QStringLiteral("Start"), QStringLiteral("Start"), false);
                d->ids->UpdateFile();
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.Destroy: ") + Reason(e));
    } catch (...) {
        ErrorLog(QStringLiteral("QBase.Destroy: unknown"));
    }
    d->ReleaseDays();
    d->ids.reset();
    d->CloseFiles();
}

// Finds the block of symbolId for the day of dt. With create a missing day gets a new slot; with
// load or create its bars are read in. On success day points to the block and LastUse and
// ForCursor are updated. Symbol IDs outside 1 to 5000 and out-of-range days are logged and
// refused.
bool TQBase::FindDay(int symbolId, bool create, bool cursor, bool load, TQBaseDay*& day,
                     double dt) {
    try {
        const int dn = DayNumber(dt);
        if (dn < kMinDay || dn > kMaxDay || symbolId < 1 || symbolId > 5000) {
            ErrorLog(QStringLiteral("QBase.FindDay: ") + DateTimeText(dt) + QStringLiteral("  ") +
                     QString::number(dn) + QStringLiteral("  ") + QString::number(symbolId));
            return false;
        }
        if (!m_loaded) return false;
        TQBaseDay* found = nullptr;
        // The day passed in is reused when it already matches symbol and date, which avoids a
        // DayIndex lookup on every bar of one day.
        if (day && day->SymbolID == symbolId && day->Header.Day == dn) {
            found = day;
        } else {
            TSymbolBasic* sym = d->Sym(symbolId);
            if (!sym) return false;
            d->LocalIdOf(sym); // takes in its stored days on first use
            found = static_cast<TQBaseDay*>(sym->DayIndex.Get(dn));
            // CreateDay returns null on failure, which turns into a false return.
            if (!found && create) found = CreateDay(symbolId, dn);
            if (!found) return false;
        }
        if ((load || create) && !found->Data && !LoadData(found, cursor)) return false;
        found->LastUse = Ticks();
        // Overwritten on every find, so a block later found by a writer loses its cursor mark and
        // is no longer freed by Get.
        found->ForCursor = cursor;
        day = found;
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.FindDay: ") + Reason(e));
    }
    return false;
}

// Returns the stored day when one exists. Otherwise it writes a zeroed slot with its header and
// then its index record, and returns a new in-memory block that is marked dirty. Returns null on
// any failure.
TQBaseDay* TQBase::CreateDay(int symbolId, double dt) {
    try {
        if (!m_loaded) throw TKxException(QStringLiteral("база данных не загружена"));
        if (ReadOnly()) throw TKxException(QStringLiteral("база данных открыта только для чтения"));
        TSymbolBasic* sym = d->Sym(symbolId);
        if (!sym)
            throw TKxException(QStringLiteral("символ не найден, SymbolID: ") +
                               QString::number(symbolId));
        const int dn = DayNumber(dt);
        if (dn < kMinDay || dn > kMaxDay)
            throw TKxException(QStringLiteral("неверная дата ") + DateTimeText(dt));
        // A symbol without a local ID gets one from GetFreeID, and its name goes into the ID file
        // before any slot uses it.
        int local = d->LocalIdOf(sym);
        // Never a second slot for a stored day.
        if (auto* existing = static_cast<TQBaseDay*>(sym->DayIndex.Get(dn))) return existing;
        if (local < 1) {
            local = GetFreeID(sym->UpperName);
            if (local < 1)
                throw TKxException(
                    QString::asprintf("Не найден LocalID для символа %s, SymbolID: %d",
                                      qUtf8Printable(sym->Name), symbolId));
            d->ids->WriteString(QStringLiteral("Main"), QString::number(local), sym->Name);
            d->AddName(local, sym->Name);
            d->MapIds(local, sym);
        }
        // The name must be on disk before any record that uses its ID.
        if (d->ids->HasPendingChanges() && !d->ids->UpdateFile())
            throw TKxException(QStringLiteral("файл ") + d->idFile + QStringLiteral(" не записан"));

        // The limit is checked before writing, so the base file never grows past kBaseMaxSize.
        const qint64 offset = d->nextSlot;
        if (offset + kSlotSize > kBaseMaxSize)
            throw TKxException(QStringLiteral("файл базы данных достиг предельного размера"));
        TQBaseDayHeader h;
        h.Day = dn;
        h.LocalID = local;
        char* img = d->scratch.data();
        std::memset(img, 0, size_t(kSlotSize));
        PutDayHeader(img, h);
        QString err;
        // The slot is written before its record. A cut-short run then leaves at most one
        // unrecorded slot, which the constructor's count check allows.
        if (!WriteAt(d->fdBase, img, kSlotSize, offset, &err))
            throw TKxException(QStringLiteral("блок не записан: ") + err);
        char rec[kIndexRecordSize];
        PutIndexRecord(rec, offset, h);
        if (!WriteAt(d->fdIndex, rec, kIndexRecordSize, IndexRecordOffset(offset), &err))
            throw TKxException(QStringLiteral("индексная запись не записана: ") + err);
        // Only a slot whose record is written is taken; a failed one is used again.
        d->nextSlot = offset + kSlotSize;

        TQBaseDay& day = d->days.emplace_back();
        day.Offset = offset;
        day.LastUse = Ticks();
        day.Header = h;
        day.SymbolID = symbolId;
        // The block starts dirty, with every bar empty, and is written on the next SaveData.
        d->AllocData(&day, true);
        d->MarkDirty(&day);
        d->EnterDay(sym, &day);
        return &day;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.CreateDay: ") + Reason(e));
    }
    return nullptr;
}

// Reads a block's bars into memory. Returns true at once when they are already loaded. A reader
// refuses an unsound slot.
bool TQBase::LoadData(TQBaseDay* day, bool cursor) {
    try {
        if (!day) return false;
        if (day->Data) return true;
        // A reader leaves a damaged day out; the writer keeps it, so that
        // its next save puts the header right.
        if (!d->SlotSound(day) && ReadOnly()) return false;
        d->AllocData(day, false);
        qint64 got = 0;
        QString err;
        // On a read error the new buffer is released and the counter and set are put back, so a
        // failed load leaves the block unloaded.
        if (!ReadAt(d->fdBase, day->Data.get(), kDataSize, day->Offset + kHeaderSize, &got, &err)) {
            day->Data.reset();
            --g_dataBlocks;
            d->loaded.erase(day);
            throw TKxException(err);
        }
        // A slot cut short at the end of the file reads as empty bars and is
        // written whole on its next save.
        if (got < kDataSize) {
            std::memset(day->Data.get() + got, 0, size_t(kDataSize - got));
            day->FullWrite = true;
        }
        day->ForCursor = cursor;
        day->LastUse = Ticks();
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.LoadData: ") + Reason(e));
    }
    return false;
}

// Stores one minute bar in block day, switching day to the block of the bar's own date when they
// differ, and creating that block if needed. The caller's pointer is updated. The minute's
// five-minute, hourly and day bars are then rebuilt from the stored bars.
bool TQBase::PutDay(TQBaseDay*& day, double time, float o, float h, float l, float c) {
    qint32 barDay = 0;
    int index = 0;
    TQBaseBar bar{o, h, l, c};
    try {
        if (ReadOnly()) throw TKxException(QStringLiteral("база данных открыта только для чтения"));
        if (!MinuteOfBar(time, &barDay, &index))
            throw TKxException(QStringLiteral("неверное время ") + QString::number(time, 'g', 17));
        if (d->Refused(day ? day->SymbolID : 0, time, bar)) return false;
        // An empty bar is stored as the default bar. Putting one clears the minute, and the
        // aggregates above it are rebuilt without it.
        if (IsEmptyBar(bar)) bar = TQBaseBar{};
        if (!day) throw TKxException(QStringLiteral("Не найден запрошенный блок данных."));
        // Example: a day pointer for Monday and a bar stamped on Tuesday cause a FindDay with
        // create for Tuesday. The caller's pointer then points to Tuesday's block.
        if (day->Header.Day != barDay) {
            TQBaseDay* other = day;
            if (!FindDay(day->SymbolID, true, false, true, other, barDay)) {
                ErrorLog(QStringLiteral("QBase.PutDay: ") +
                         QStringLiteral("Не найден запрошенный блок данных."));
                return false;
            }
            day = other;
        }
        // Data that is not in memory is read first: a block is never saved
        // from a buffer that does not hold its stored bars.
        if (!day->Data && !LoadData(day, day->ForCursor)) {
            ErrorLog(QStringLiteral("QBase.PutDay: ") +
                     QStringLiteral("Не найден запрошенный блок данных."));
            return false;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.PutDay1: ") + Reason(e));
        return false;
    }
    // Runs only after the first stage has made sure day has its bars in memory.
    try {
        char* data = day->Data.get();
        PutBar(data + kMinuteOffset + index * kBarSize, bar);
        // Example: minute index 125 lies in five-minute bar 25, built from minutes 125 to 129. It
        // lies in hour 2, built from five-minute bars 24 to 35. The day bar is built from all
        // hourly bars.
        const int five = index / 5, hour = index / 60;
        PutBar(data + kFiveMinuteOffset + five * kBarSize,
               Aggregate(data + kMinuteOffset + five * 5 * kBarSize, 5));
        PutBar(data + kHourOffset + hour * kBarSize,
               Aggregate(data + kFiveMinuteOffset + hour * 12 * kBarSize, 12));
        const TQBaseBar dayBar = Aggregate(data + kHourOffset, kHourBars);
        const TQBaseBar oldDay{day->Header.Open, day->Header.High, day->Header.Low,
                               day->Header.Close};
        d->MarkDirty(day);
        day->ChangedMinutes->set(size_t(index));
        // The header and index record are flagged only when the day bar really changed, which
        // keeps most saves to the bar bytes alone.
        if (!SameBar(dayBar, oldDay)) {
            day->Header.Open = dayBar.Open;
            day->Header.High = dayBar.High;
            day->Header.Low = dayBar.Low;
            day->Header.Close = dayBar.Close;
            day->HeaderChanged = day->IndexChanged = true;
        }
        day->LastUse = Ticks();
        // Keeps the symbol's history range wide enough for a day that gets a bar after its block
        // was found.
        if (TSymbolBasic* sym = d->Sym(day->SymbolID)) {
            const int dn = day->Header.Day;
            if (sym->HistFirstDay == 0 || dn < sym->HistFirstDay) sym->HistFirstDay = dn;
            if (sym->HistLastDay == 0 || dn > sym->HistLastDay) sym->HistLastDay = dn;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.PutDay2: ") + Reason(e));
    }
    return false;
}

// Stores one bar by symbol and time. The bar is checked before FindDay, so an invalid bar never
// makes a new slot.
bool TQBase::Put(int symbolId, double time, float o, float h, float l, float c) {
    try {
        qint32 barDay = 0;
        int index = 0;
        if (!MinuteOfBar(time, &barDay, &index))
            throw TKxException(QStringLiteral("неверное время ") + QString::number(time, 'g', 17));
        // Checked before a block is made for it.
        if (d->Refused(symbolId, time, TQBaseBar{o, h, l, c})) return false;
        // The block of the bar's own day: a bar stamped at midnight must not
        // create a block for the day it does not belong to.
        TQBaseDay* day = nullptr;
        // The block is looked up by the bar's own day number, not by the raw time.
        if (!FindDay(symbolId, true, false, true, day, barDay)) return false;
        return PutDay(day, time, o, h, l, c);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.Put: ") + Reason(e));
    }
    return false;
}

// Reads one stored minute bar without ever creating a block. A false return leaves bar as the
// default bar, which is also returned for an empty minute.
bool TQBase::ReadMinute(int symbolId, double time, TQBaseBar& bar) {
    bar = TQBaseBar{};
    try {
        qint32 barDay = 0;
        int index = 0;
        if (!MinuteOfBar(time, &barDay, &index)) return false;
        TSymbolBasic* sym = d->Sym(symbolId);
        if (!sym || !m_loaded) return false;
        d->LocalIdOf(sym);
        // Checked before FindDay so that a missing day costs no lookup beyond the DayIndex.
        if (!sym->DayIndex.Get(barDay)) return false;
        TQBaseDay* day = nullptr;
        if (!FindDay(symbolId, false, false, true, day, barDay) || !day->Data) return false;
        bar = GetBar(day->Data.get() + kMinuteOffset + index * kBarSize);
        return bar.Open != 0;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.ReadMinute: ") + Reason(e));
    }
    return false;
}

// Writes every dirty block in offset order, then the corrected file if needed. Returns false if
// any block or the corrected file failed. Failed blocks stay dirty and are tried again on the next
// call.
bool TQBase::SaveData(bool force) {
    // Nothing in here lets events run, so only a nested call can find a
    // save in progress; it leaves the work to the running one.
    if (d->saving || !m_loaded) return false;
    // A reader never marks a block dirty, so this returns true.
    if (ReadOnly()) return d->dirty.empty(); // nothing is ever changed
    d->saving = true;
    bool ok = true;
    try {
        // Copied because successful writes remove entries from dirty while the loop runs.
        std::vector<TQBaseDay*> list(d->dirty.begin(), d->dirty.end());
        std::sort(list.begin(), list.end(),
                  [](const TQBaseDay* a, const TQBaseDay* b) { return a->Offset < b->Offset; });
        for (TQBaseDay* day : list) {
            try {
                // A block whose header fails validation is logged and left dirty, so it is never
                // written.
                if (!ValidDayHeader(day->Header)) {
                    d->OwnerLog(QStringLiteral("QBase.SaveData.InvalidData1: ") +
                                DateText(day->Header.Day) + QStringLiteral(" SymbolID ") +
                                QString::number(day->Header.LocalID));
                    ok = false;
                    continue;
                }
                QString err;
                if (!d->WriteDay(day, &err)) {
                    ErrorLog(QStringLiteral("QBase.SaveData1: ") + err + QStringLiteral("  ") +
                             DateText(day->Header.Day) + QStringLiteral(" SymbolID ") +
                             QString::number(day->Header.LocalID));
                    ok = false;
                    continue;
                }
                // Change tracking is cleared only after a successful write.
                day->Dirty = false;
                day->ChangedMinutes.reset();
                day->HeaderChanged = day->IndexChanged = day->FullWrite = false;
                d->dirty.erase(day);
                d->somethingSaved = true;
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("QBase.SaveData1: ") + Reason(e));
                ok = false;
            }
        }
        // Force rewrites the corrected file even when its bytes match what was last written.
        if (d->somethingSaved || force || d->correctedDirty) {
            try {
                BlockListCheck(m_blocks, QStringLiteral("QBase.SaveData.BlockList1: "),
                               [this](const QString& t) { d->OwnerLog(t); });
                BlockListCountSum(m_blocks, &d->corrected.Count, &d->corrected.Sum);
                // The sizes recorded are those after the block writes above, so they match the
                // files as they now stand.
                d->corrected.BaseSize = FdSize(d->fdBase);
                d->corrected.IndexSize = FdSize(d->fdIndex);
                QByteArray bytes(kCorrectedHeaderSize + kBlockRecordSize * m_blocks.size(), '\0');
                PutCorrectedHeader(bytes.data(), d->corrected);
                for (qsizetype i = 0; i < m_blocks.size(); ++i)
                    PutBlockRecord(bytes.data() + kCorrectedHeaderSize + i * kBlockRecordSize,
                                   m_blocks[i]);
                // Written whole through a temporary file: a cut-short write
                // never leaves a file that fails its own checks. Most saves
                // change no byte of it (bars of a day that has its slot).
                if (force || bytes != d->correctedOnDisk) {
                    QString error;
                    if (!KxSaveWhole(d->correctedFile, bytes, &error)) throw TKxException(error);
                    d->correctedOnDisk = bytes;
                }
                d->correctedDirty = false;
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("QBase.SaveData2: ") + Reason(e));
                // After a failure the cached bytes are dropped and the flag is kept, so the next
                // save writes the file whether or not its bytes changed.
                d->correctedDirty = true;
                d->correctedOnDisk.clear();
                ok = false;
            }
            // Reset even after a failure, since correctedDirty already carries the retry.
            d->somethingSaved = false;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.SaveData: ") + Reason(e));
        ok = false;
    }
    d->saving = false;
    return ok;
}

namespace {

// The last index of each cursor kind (minute, five-minute, hourly, day). A day has only index 0.
constexpr int kMaxIndex[4] = {kMinuteBars - 1, kFiveMinuteBars - 1, kHourBars - 1, 0};

// Example: msOfDay 37,500,000 is minute 625. That is index 625 for kind 1, 125 for kind 2, 10 for
// kind 3 and 0 for kind 4.
int IndexOfTime(int kind, int msOfDay) {
    const int minute = msOfDay / 60000;
    switch (kind) {
    case 1:
        return minute;
    case 2:
        return minute / 5;
    case 3:
        return minute / 60;
    default:
        return 0;
    }
}

} // namespace

// Prepares cursor for Get over t1 and t2 in either order. Returns false for a bad kind or
// interval, or for a known symbol with no stored days. An unknown symbol still returns true, and
// Get then finds nothing.
bool TQBase::GetRequest(int symbolId, int kind, TQBaseCursor& cursor, double t1, double t2) {
    try {
        if (kind < 1 || kind > 4) return false;
        // Bar times are slot ends, so a bar whose end equals the start belongs in the answer.
        // Example: t1 of 10:00 gives a from of 09:59, which is minute 599, whose time is 10:00.
        const double from = std::min(t1, t2) - kOneMinute;
        const double to = std::max(t1, t2);
        TKxDateParts pf, pt;
        if (!SplitDateTime(from, &pf) || !SplitDateTime(to, &pt))
            throw TKxException(QStringLiteral("неверный интервал ") + QString::number(t1, 'g', 17) +
                               QStringLiteral(" - ") + QString::number(t2, 'g', 17));
        // Day 0 in the new cursor tells Get to start at FirstDay and FirstIndex.
        cursor = TQBaseCursor{};
        cursor.SymbolID = symbolId;
        cursor.Kind = qint16(kind);
        cursor.FirstDay = qint32(pf.day);
        cursor.LastDay = qint32(pt.day);
        cursor.FirstIndex = qint16(IndexOfTime(kind, pf.msOfDay));
        cursor.LastIndex = qint16(IndexOfTime(kind, pt.msOfDay));
        cursor.Today = Today();
        TSymbolBasic* sym = d->Sym(symbolId);
        if (!sym) return true;
        if (m_loaded) d->LocalIdOf(sym);
        if (sym->HistFirstDay == 0) return false;
        // A start before the first stored day jumps to that day's first slot, so no walk is spent
        // over empty days.
        if (cursor.FirstDay < sym->HistFirstDay) {
            cursor.FirstDay = sym->HistFirstDay;
            cursor.FirstIndex = 0;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.GetRequest: ") + Reason(e));
    }
    return false;
}

// Moves the cursor to the next non-empty bar up to LastDay and LastIndex and fills in Bar, Time,
// Day and Index. Returns false once past the end. Each call starts one slot after the previous
// answer.
bool TQBase::Get(TQBaseCursor& c, bool cursorFlag) {
    try {
        if (c.Kind < 1 || c.Kind > 4 || !m_loaded) return false;
        TSymbolBasic* sym = d->Sym(c.SymbolID);
        if (!sym) return false;
        const int maxIdx = kMaxIndex[c.Kind - 1];
        int day, idx;
        // A cursor that has answered from a day's last index goes on to slot 0 of the next day.
        if (c.Day == 0) {
            day = c.FirstDay;
            idx = c.FirstIndex;
        } else if (c.Index >= maxIdx) {
            day = c.Day + 1;
            idx = 0;
        } else {
            day = c.Day;
            idx = c.Index + 1;
        }
        if (c.Today == 0) c.Today = Today();
        // With cursorFlag set, blocks older than keepFrom are read through the section cache or
        // dropped after use, which keeps a long history walk from holding many blocks in memory.
        const bool oldDays = cursorFlag;
        // Example: with Today D and kCursorKeepDays 120, days from D-119 on are kept, and older
        // ones count as old.
        const int keepFrom = c.Today - kCursorKeepDays + 1; // older blocks are not kept
        const int lastDay = std::min(c.LastDay, sym->HistLastDay);
        const int section = c.Kind == 1   ? kMinuteOffset
                            : c.Kind == 2 ? kFiveMinuteOffset
                                          : kHourOffset;
        for (;;) {
            // Ends at the symbol's last stored day or at LastIndex on the last day asked for.
            if (day > lastDay || (day == c.LastDay && idx > c.LastIndex)) {
                // Day is left past LastDay, so every later call ends at once as well.
                c.Day = std::max(c.LastDay, day) + 1;
                c.Index = 0;
                return false;
            }
            TQBaseDay* cur = c.DayRef;
            if (!cur || cur->Header.Day != day || cur->SymbolID != c.SymbolID) {
                // Leaving a day: an old block read only for a cursor goes at
                // once, unless it holds unsaved bars.
                if (cur && cur->ForCursor && cur->Data && !cur->Dirty && cur->Header.Day < keepFrom)
                    d->FreeData(cur);
                c.DayRef = nullptr;
                cur = static_cast<TQBaseDay*>(sym->DayIndex.Get(day));
                // Day bars are in the descriptor; the five-minute or hourly
                // bars of an old block are read alone, without loading it.
                const bool load = c.Kind == 1 || (c.Kind != 4 && !(oldDays && day < keepFrom));
                if (!cur || !FindDay(c.SymbolID, false, cursorFlag, load, cur, day) ||
                    (!d->SlotSound(cur) && ReadOnly())) {
                    ++day;
                    idx = 0;
                    continue;
                }
                c.DayRef = cur;
            }
            // Only the final day is cut at LastIndex. Every other day runs to its last slot.
            const int last = day == c.LastDay ? std::min<int>(c.LastIndex, maxIdx) : maxIdx;
            // The day bar comes from the header, and a day with Open 0 has none. A reader drops an
            // unsound day bar, while the writer still returns it.
            if (c.Kind == 4) {
                if (idx <= last && cur->Header.Open != 0 &&
                    (BarSound(c.SymbolID, day, 0, 4,
                              {cur->Header.Open, cur->Header.High, cur->Header.Low,
                               cur->Header.Close}) ||
                     !ReadOnly())) {
                    c.Day = day;
                    c.Index = 0;
                    c.Bar = {cur->Header.Open, cur->Header.High, cur->Header.Low,
                             cur->Header.Close};
                    c.Time = day;
                    return true;
                }
            } else {
                const char* base = nullptr;
                // The bars come from the loaded block, from the section cache for an old block, or
                // from a load. If none gives them, the day is skipped.
                if (cur->Data)
                    base = cur->Data.get() + section;
                else if (c.Kind != 1 && oldDays && day < keepFrom)
                    base = d->ReadSection(cur, c.Kind);
                else if (LoadData(cur, cursorFlag))
                    base = cur->Data.get() + section;
                if (!base) {
                    ++day;
                    idx = 0;
                    continue;
                }
                for (; idx <= last; ++idx) {
                    const char* p = base + idx * kBarSize;
                    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) continue; // Open 0
                    const TQBaseBar b = GetBar(p);
                    if (b.Open == 0) continue; // -0.0
                    // BarSound logs a broken bar. Only a reader skips it.
                    if (!BarSound(c.SymbolID, day, idx, c.Kind, b) && ReadOnly()) continue;
                    c.Day = day;
                    c.Index = qint16(idx);
                    c.Bar = b;
                    // Time is the end of the slot. Example: minute index 599 gives day plus
                    // 600/1440, which is 10:00, and hour 9 gives day plus 10/24.
                    c.Time = c.Kind == 1   ? day + (idx + 1) / 1440.0
                             : c.Kind == 2 ? day + (idx + 1) * 5 / 1440.0
                                           : day + (idx + 1) / 24.0;
                    return true;
                }
            }
            ++day;
            idx = 0;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.Get: ") + Reason(e));
    }
    return false;
}

// True for a bar ValidBar accepts. Otherwise the bar is logged once as damage, with the time of
// its slot end, and false is returned.
bool TQBase::BarSound(int symbolId, int day, int index, int kind, const TQBaseBar& bar) {
    if (ValidBar(bar, true)) return true;
    const double t = kind == 1   ? day + (index + 1) / 1440.0
                     : kind == 2 ? day + (index + 1) * 5 / 1440.0
                     : kind == 3 ? day + (index + 1) / 24.0
                                 : day;
    const TSymbolBasic* sym = d->Sym(symbolId);
    const int digits = sym ? sym->Round : 5;
    static const char* const kKinds[] = {"M1", "M5", "H1", "D1"};
    d->Problem(QStringLiteral("QBase.Get: "),
               (sym ? sym->Name : QStringLiteral("???")) + QLatin1Char(' ') +
                   QLatin1String(kKinds[std::clamp(kind, 1, 4) - 1]) + QLatin1Char(' ') +
                   DateTimeText(t) + QStringLiteral(": неправильный бар ") + f2s(digits, bar.Open) +
                   QLatin1Char(',') + f2s(digits, bar.High) + QLatin1Char(',') +
                   f2s(digits, bar.Low) + QLatin1Char(',') + f2s(digits, bar.Close));
    return false;
}

// Frees the buffer of every loaded block that is not today's, not dirty and unused for
// kUnloadTicks or more.
void TQBase::Unload() {
    try {
        const int today = Today();
        const qint64 now = Ticks();
        std::vector<TQBaseDay*> list(d->loaded.begin(), d->loaded.end());
        // Iterates a copy, because FreeData removes each freed block from loaded.
        for (TQBaseDay* day : list)
            if (day->Header.Day != today && !day->Dirty && now - day->LastUse >= kUnloadTicks)
                d->FreeData(day);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.Unload: ") + Reason(e));
    }
}

// The one-time bar check of a writer. It reads every whole slot that a known symbol's DayIndex
// points to, prefers bars already in memory, and repairs each minute bar ValidBar rejects. The
// repairs go back in through Put, which rebuilds the aggregates, followed by one save.
void TQBase::BaseCheck() {
    try {
        if (!m_loaded || ReadOnly()) return;
        d->OwnerLog(QStringLiteral(
            "Производим считывание всей БД с целью проверки правильности построения баров."));
        // A torn last slot is left out by the integer division.
        const qint64 slots = FdSize(d->fdBase) / kSlotSize;
        // The slots the index gives to known symbols; others hold no bars
        // anyone can see.
        std::vector<TQBaseDay*> bySlot(size_t(std::max<qint64>(slots, 0)), nullptr);
        if (TKxPortfolio* p = d->Portfolio()) {
            for (TSymbolBasic* s : p->SymbolList()) {
                d->LocalIdOf(s);
                if (s->HistFirstDay == 0) continue;
                for (int dn = s->HistFirstDay; dn <= s->HistLastDay; ++dn) {
                    auto* day = static_cast<TQBaseDay*>(s->DayIndex.Get(dn));
                    if (day && day->Offset / kSlotSize < slots)
                        bySlot[size_t(day->Offset / kSlotSize)] = day;
                }
            }
        }
        // The base file is read 64 slots at a time, so memory use does not follow the file's size.
        constexpr qint64 kChunkSlots = 64;
        std::vector<char> buf(size_t(kChunkSlots * kSlotSize));
        struct Fix {
            int symbolId;
            double time;
            TQBaseBar bar;
        };
        std::vector<Fix> fixes;
        for (qint64 k0 = 0; k0 < slots; k0 += kChunkSlots) {
            const qint64 n = std::min(kChunkSlots, slots - k0);
            qint64 got = 0;
            QString err;
            if (!ReadAt(d->fdBase, buf.data(), n * kSlotSize, k0 * kSlotSize, &got, &err))
                throw TKxException(err);
            // A slot that the read did not return whole is skipped.
            for (qint64 i = 0; i < n && (i + 1) * kSlotSize <= got; ++i) {
                TQBaseDay* day = bySlot[size_t(k0 + i)];
                if (!day) continue;
                TSymbolBasic* sym = d->Sym(day->SymbolID);
                if (!sym) continue;
                // A loaded block may hold bars newer than the file, so its memory copy is checked
                // instead.
                const char* data =
                    day->Data ? day->Data.get() : buf.data() + i * kSlotSize + kHeaderSize;
                for (int m = 0; m < kMinuteBars; ++m) {
                    TQBaseBar b = GetBar(data + kMinuteOffset + m * kBarSize);
                    if (ValidBar(b, true)) continue;
                    // The time of the end of minute m, which Put turns back into the same day and
                    // index.
                    const double t = day->Header.Day + (m + 1) / 1440.0;
                    const QString head =
                        sym->Name + QLatin1Char(' ') +
                        ToQDateTime(t).toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
                        QLatin1Char(' ');
                    auto f = [&](float v) { return f2s(sym->Round, v); };
                    // Each rule sees the bar as the rules before it left it.
                    if (b.Open < b.Low) {
                        d->OwnerLog(head + QStringLiteral("O(") + f(b.Open) +
                                    QStringLiteral(") < L(") + f(b.Low) + QLatin1Char(')'));
                        b.Low = b.Open;
                    }
                    if (b.Open > b.High) {
                        d->OwnerLog(head + QStringLiteral("O(") + f(b.Open) +
                                    QStringLiteral(") > H(") + f(b.High) + QLatin1Char(')'));
                        b.High = b.Open;
                    }
                    if (b.Close < b.Low) {
                        d->OwnerLog(head + QStringLiteral("C(") + f(b.Close) +
                                    QStringLiteral(") < L(") + f(b.Low) + QLatin1Char(')'));
                        b.Low = b.Close;
                    }
                    if (b.Close > b.High) {
                        d->OwnerLog(head + QStringLiteral("C(") + f(b.Close) +
                                    QStringLiteral(") > H(") + f(b.High) + QLatin1Char(')'));
                        b.High = b.Close;
                    }
                    if (b.Low > b.High) {
                        d->OwnerLog(head + QStringLiteral("L(") + f(b.Low) +
                                    QStringLiteral(") > H(") + f(b.High) + QLatin1Char(')'));
                        std::swap(b.Low, b.High);
                    }
                    // Example: O 1.20, H 1.10, L 1.30, C 1.25. O<L sets L to 1.20, O>H sets H to
                    // 1.20, C>H sets H to 1.25, and the result is 1.20,1.25,1.20,1.25.
                    fixes.push_back({sym->ID, t, b});
                }
            }
        }
        // Fixes are applied after the whole scan. A fix that Put still refuses is logged there and
        // left as it is.
        for (const Fix& x : fixes)
            Put(x.symbolId, x.time, x.bar.Open, x.bar.High, x.bar.Low, x.bar.Close);
        if (!fixes.empty()) SaveData(false);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.BaseCheck: ") + Reason(e));
    }
}

// Returns the name's existing local ID, or the next ID above every named ID and every ID seen in a
// record. Example: names 1, 2 and 5 with records up to 7 give 8. Returns 0 when none is left or on
// error.
int TQBase::GetFreeID(const QString& name) {
    try {
        const QString upper = KxUpperName(name.trimmed());
        const auto it = d->nameToLocal.find(upper);
        if (it != d->nameToLocal.end()) return it->second;
        // Past every ID named in the file and every ID a stored day carries,
        // so a new symbol never inherits another's days.
        int top = d->maxLocalSeen;
        // The name is not written here. CreateDay writes it when it takes the ID.
        for (const auto& [id, n] : d->localNames)
            top = std::max(top, id);
        if (top + 1 > kMaxLocalId)
            throw TKxException(QStringLiteral("все локальные ID заняты: ") + name);
        return top + 1;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBase.GetFreeID: ") + Reason(e));
    }
    return 0;
}

// Does nothing when ControlList is unset or returns no list.
void TQBase::BlockList(const QString& fileName) {
    if (!ControlList) return;
    if (QList<TQBaseBlockRecord>* control = ControlList()) BlockList(fileName, *control);
}

// Copies into the corrected list the control records that fileName covers. A record of the same
// Day and Kind has its Time updated, and any other is appended. The count and sum are recomputed
// and the list is marked for the next SaveData. A file name that FHSFileNameToDateTime rejects
// changes nothing.
void TQBase::BlockList(const QString& fileName, QList<TQBaseBlockRecord>& control) {
    try {
        int dayOffset = 0, part = 0;
        double end = 0;
        bool complete = false;
        if (!FHSFileNameToDateTime(fileName, &dayOffset, &part, &end, &complete)) return;
        auto toErrorLog = [](const QString& t) { ErrorLog(t); };
        BlockListCheck(control, QStringLiteral("TQBase.BlockList: "), toErrorLog);
        BlockListCheck(m_blocks, QStringLiteral("TQBase.BlockList1: "), toErrorLog);
        for (const TQBaseBlockRecord& r : control) {
            if (r.Day != dayOffset) continue;
            // A part of 8 takes every record of the day. Otherwise a record must be of that kind
            // and either the file is complete or the record's time is before the file's end.
            const bool covered = part == 8 || (r.Kind == part && (complete || r.Time < end));
            if (!covered) continue;
            auto it =
                std::find_if(m_blocks.begin(), m_blocks.end(), [&](const TQBaseBlockRecord& b) {
                    return b.Day == r.Day && b.Kind == r.Kind;
                });
            if (it != m_blocks.end())
                it->Time = r.Time;
            else
                m_blocks.append(r);
        }
        BlockListCountSum(m_blocks, &d->corrected.Count, &d->corrected.Sum);
        d->correctedDirty = true;
    } catch (const std::exception& e) {
        d->Error(QStringLiteral("TQBase.BlockList1Update: ") + Reason(e));
    }
}

} // namespace kx
