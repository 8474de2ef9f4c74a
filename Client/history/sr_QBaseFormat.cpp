/*
 * Converts the database's fixed-size records (bars, day headers, index records, the corrected
 * file's header and block records) to and from little-endian byte buffers and checks them against
 * the format's limits. Each Put/Get pair writes and reads the same fields in the same order,
 * within the record's own size, so the two stay byte-compatible. Slots and index records share one
 * day-header layout through WriteDayHeader and ReadDayHeader. Beyond that, the code maps a bar
 * time to its day and minute, rounds a base file size up to the next slot, validates and sums
 * block lists, and parses history file names into a day, a part and a time.
 */
#include "sr_QBaseFormat.h"

#include "kx_LeStream.h"
#include "mn_DateCodec.h"
#include "mn_Log.h"
#include "ws_Time.h"

#include <QFileInfo>

#include <cmath>

namespace kx::qbase {

namespace {

// When the value is not a valid date, this falls back to the raw number with 12 significant
// digits, so log lines about damaged records still show what was stored.
QString DateText(double v, const char* format) {
    const QDateTime dt = ToQDateTime(v);
    return dt.isValid() ? dt.toString(QLatin1String(format)) : QString::number(v, 'g', 12);
}

// The day header as the ".q1" slot and the ".i1" record both hold it.
void WriteDayHeader(TLeWriter& w, const TQBaseDayHeader& h) {
    w.I32(h.Day).I32(h.LocalID).F32(h.Open).F32(h.High).F32(h.Low).F32(h.Close);
}

TQBaseDayHeader ReadDayHeader(TLeReader& r) {
    TQBaseDayHeader h;
    h.Day = r.I32();
    h.LocalID = r.I32();
    h.Open = r.F32();
    h.High = r.F32();
    h.Low = r.F32();
    h.Close = r.F32();
    return h;
}

} // namespace

// Each record is read and written within its own size: p must hold it.

void PutBar(char* p, const TQBaseBar& bar) {
    TLeWriter(p, kBarSize).F32(bar.Open).F32(bar.High).F32(bar.Low).F32(bar.Close);
}

TQBaseBar GetBar(const char* p) {
    TLeReader r(QByteArrayView(p, kBarSize));
    TQBaseBar bar;
    bar.Open = r.F32();
    bar.High = r.F32();
    bar.Low = r.F32();
    bar.Close = r.F32();
    return bar;
}

void PutDayHeader(char* p, const TQBaseDayHeader& h) {
    TLeWriter w(p, kHeaderSize);
    WriteDayHeader(w, h);
}

TQBaseDayHeader GetDayHeader(const char* p) {
    TLeReader r(QByteArrayView(p, kHeaderSize));
    return ReadDayHeader(r);
}

// An index record is the slot's offset followed by the day header, written exactly as the slot
// itself writes it.
void PutIndexRecord(char* p, qint64 offset, const TQBaseDayHeader& h) {
    TLeWriter w(p, kIndexRecordSize);
    w.I64(offset);
    WriteDayHeader(w, h);
}

// Either output may be null to skip it; the whole record is read before any output is set.
void GetIndexRecord(const char* p, qint64* offset, TQBaseDayHeader* h) {
    TLeReader r(QByteArrayView(p, kIndexRecordSize));
    const qint64 o = r.I64();
    const TQBaseDayHeader header = ReadDayHeader(r);
    if (offset) *offset = o;
    if (h) *h = header;
}

void PutCorrectedHeader(char* p, const TQBaseCorrectedHeader& h) {
    TLeWriter(p, kCorrectedHeaderSize)
        .I32(h.Version)
        .I32(h.Count)
        .U64(h.Sum)
        .I64(h.BaseSize)
        .I64(h.IndexSize);
}

TQBaseCorrectedHeader GetCorrectedHeader(const char* p) {
    TLeReader r(QByteArrayView(p, kCorrectedHeaderSize));
    TQBaseCorrectedHeader h;
    h.Version = r.I32();
    h.Count = r.I32();
    h.Sum = r.U64();
    h.BaseSize = r.I64();
    h.IndexSize = r.I64();
    return h;
}

void PutBlockRecord(char* p, const TQBaseBlockRecord& r) {
    TLeWriter(p, kBlockRecordSize).U16(r.Day).U8(r.Kind).F64(r.Time);
}

TQBaseBlockRecord GetBlockRecord(const char* p) {
    TLeReader in(QByteArrayView(p, kBlockRecordSize));
    TQBaseBlockRecord r;
    r.Day = in.U16();
    r.Kind = in.U8();
    r.Time = in.F64();
    return r;
}

// A header passes only when its local ID and day lie in the format's ranges and each price lies
// between 0 and kMaxHeaderPrice; a NaN price fails, because every comparison with NaN is false.
bool ValidDayHeader(const TQBaseDayHeader& h) {
    if (h.LocalID < kMinLocalId || h.LocalID > kMaxLocalId) return false;
    if (h.Day < kMinDay || h.Day > kMaxDay) return false;
    for (const float p : {h.Open, h.High, h.Low, h.Close})
        if (!(p >= 0 && p <= kMaxHeaderPrice)) return false;
    return true;
}

// Any price within kPriceEps of zero counts as empty; a NaN price makes the bar non-empty.
bool IsEmptyBar(const TQBaseBar& bar) {
    for (const float p : {bar.Open, bar.High, bar.Low, bar.Close})
        if (!(std::fabs(double(p)) <= kPriceEps)) return false;
    return true;
}

// An empty bar passes only when allowEmpty is set; otherwise every price must lie strictly inside
// the bar limits, and open and close must lie within low and high, each with kPriceEps of slack.
bool ValidBar(const TQBaseBar& bar, bool allowEmpty) {
    if (IsEmptyBar(bar)) return allowEmpty;
    const double o = bar.Open, h = bar.High, l = bar.Low, c = bar.Close;
    for (const double p : {o, h, l, c})
        if (!(p > kMinBarPrice && p < kMaxBarPrice)) return false;
    return l - kPriceEps <= o && o <= h + kPriceEps && l - kPriceEps <= c && c <= h + kPriceEps &&
           l <= h + kPriceEps;
}

// A partly written last slot is left behind, and the next slot starts on the following boundary: a
// size of 1.5 slots gives 2 * kSlotSize. A file shorter than one slot gives 0, so it is written
// over from the start.
qint64 NextSlotOffset(qint64 baseFileSize) {
    if (baseFileSize < kSlotSize) return 0;
    return (baseFileSize + kSlotSize - 1) / kSlotSize * kSlotSize;
}

// A bar carries the end of its minute. So 00:01 is index 0 of its day, 10:15 (minute 615) is index
// 614, and midnight closes the previous day's last bar, kMinuteBars - 1.
bool MinuteOfBar(double t, qint32* day, int* index) {
    TKxDateParts parts;
    if (!SplitDateTime(t, &parts)) return false;
    // Seconds are dropped before the midnight rule, so 00:00:30 is midnight too.
    const int minute = parts.msOfDay / 60000;
    if (minute == 0) {
        *day = static_cast<qint32>(parts.day - 1);
        *index = kMinuteBars - 1;
    } else {
        *day = static_cast<qint32>(parts.day);
        *index = minute - 1;
    }
    return true;
}

// Returns the time of day at which a block part begins, as a fraction of a day: 6:00 for part 2,
// 19:00 for part 4, what CloseTime gives for part 8, and 0 for any other part.
double BlockPartStart(int part, int day) {
    switch (part) {
    case 2:
        return 6 * kOneHour;
    case 4:
        return 19 * kOneHour;
    case 8:
        return CloseTime(2, day);
    default:
        return 0;
    }
}

// A record is refused when its day is past kMaxDay or is a multiple of 7, its kind exceeds 8, its
// time lies outside the block day range or before its part's start, or, for kinds other than 8,
// its time falls on another day.
bool CheckBlockData(const TQBaseBlockRecord& r) {
    const int day = int(r.Day) + kBlockDayBase;
    if (day > kMaxDay) return false;
    if (day % 7 == 0) return false; // day 0 (1899-12-30) was a Saturday
    if (r.Kind > 8) return false;
    if (!(r.Time >= kBlockDayBase && r.Time <= kMaxDay)) return false;
    if (day + BlockPartStart(r.Kind, day) > r.Time) return false;
    if (r.Kind != 8 && DayNumber(r.Time) != day) return false;
    return true;
}

// Walks backwards so that removeAt does not shift records still to be checked. An over-long list
// is only logged, not trimmed. An exception stops the walk, but the count removed so far is still
// returned.
int BlockListCheck(QList<TQBaseBlockRecord>& list, const QString& prefix,
                   const std::function<void(const QString&)>& log) {
    int removed = 0;
    try {
        if (list.size() > kCorrectedMaxCount && log)
            log(prefix + QStringLiteral("Count = ") + QString::number(list.size()));
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const TQBaseBlockRecord& r = list[i];
            if (CheckBlockData(r)) continue;
            if (log)
                log(prefix + QStringLiteral("№ ") + QString::number(i) + QStringLiteral(" -  ") +
                    DateText(int(r.Day) + kBlockDayBase, "dd.MM.yyyy") + QStringLiteral("  ") +
                    QString::number(r.Kind) + QStringLiteral("  ") +
                    DateText(r.Time, "dd.MM.yyyy HH:mm:ss"));
            list.removeAt(i);
            ++removed;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("BlockListCheck: ") + QString::fromUtf8(e.what()));
    }
    return removed;
}

// The sum adds each record's Day and Kind as unsigned 64-bit values and leaves Time out, so lists
// that differ only in times give the same count and sum.
void BlockListCountSum(const QList<TQBaseBlockRecord>& list, qint32* count, quint64* sum) {
    quint64 s = 0;
    for (const TQBaseBlockRecord& r : list)
        s += quint64(r.Day) + quint64(r.Kind);
    if (count) *count = static_cast<qint32>(list.size());
    if (sum) *sum = s;
}

// A name starts with two digits each of day, month and year, with years 90 to 99 taken as the
// 1900s. Ten or twelve characters mean a whole-day block: part 8, timed at the day's start. Twenty
// or twenty-two characters, with dashes at 6 and 11, carry an end time HHMM at 12 that picks the
// part: before 6:00 gives part 1, before 19:00 part 2, and later part 4. An end at exactly 6:00 or
// 19:00 marks that part complete.
bool FHSFileNameToDateTime(const QString& fullName, int* dayOffset, int* part, double* time,
                           bool* complete) {
    try {
        const QString name = QFileInfo(fullName).fileName();
        if (name.size() <= 5) return false;
        bool okD = false, okM = false, okY = false;
        const int dd = name.mid(0, 2).toInt(&okD);
        const int mm = name.mid(2, 2).toInt(&okM);
        const int yy = name.mid(4, 2).toInt(&okY);
        if (!okD || !okM || !okY) return false;
        const int year = yy >= 90 ? 1900 + yy : 2000 + yy;
        const double date = EncodeDate(year, mm, dd);
        if (date == 0) return false;
        const int day = int(date);
        if (day < kBlockDayBase || day > kMaxDay) return false;
        bool whole = false;
        int p = 8;
        bool done = false;
        double t = day;
        if (name.size() == 10 || name.size() == 12) {
            whole = true;
        } else if ((name.size() == 20 || name.size() == 22) && name[6] == QLatin1Char('-') &&
                   name[11] == QLatin1Char('-')) {
            bool okH = false, okN = false;
            const int hh = name.mid(12, 2).toInt(&okH);
            const int nn = name.mid(14, 2).toInt(&okN);
            if (!okH || !okN || hh < 0 || hh > 24 || nn < 0 || nn > 59) return false;
            const int end = hh * 60 + nn;
            t = day + end * kOneMinute;
            if (end < 6 * 60) {
                p = 1;
            } else if (end == 6 * 60) {
                p = 1;
                done = true;
            } else if (end < 19 * 60) {
                p = 2;
            } else if (end == 19 * 60) {
                p = 2;
                done = true;
            } else {
                p = 4;
            }
        } else {
            return false;
        }
        if (dayOffset) *dayOffset = day - kBlockDayBase;
        if (part) *part = whole ? 8 : p;
        if (time) *time = t;
        if (complete) *complete = done;
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FHSFileNameToDateTime: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace kx::qbase
