// On-disk layout of the history database. Four files share one name:
//   ".q1" base file: slots of 28056 bytes, slot k at k * 28056; a slot is a
//         day header (24 bytes) and the day data (28032 bytes): 1440 minute
//         bars, 288 five-minute bars, 24 hourly bars;
//   ".i1" index file: one 32-byte record per slot: the slot's offset
//         (int64) and a copy of its day header;
//   ".s1" text settings file: [Main] local symbol ID = name; [Start] Start, Check;
//   ".c1" corrected file: a 32-byte header and 11-byte block records.
// Everything is little-endian with no padding; prices are IEEE singles;
// days are whole days since 1899-12-30 (int32); bars are stamped with the
// end of their period. Other tools and older copies of the program read
// these files: every field is written explicitly, never by copying structs.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>

namespace kx::qbase {

// ---- Sizes ----
inline constexpr int kHeaderSize = 24;
inline constexpr int kBarSize = 16;
inline constexpr int kMinuteBars = 1440;
inline constexpr int kFiveMinuteBars = 288;
inline constexpr int kHourBars = 24;
inline constexpr int kMinuteOffset = 0;                          // within the day data
inline constexpr int kFiveMinuteOffset = kMinuteBars * kBarSize; // 23040
inline constexpr int kHourOffset = kFiveMinuteOffset + kFiveMinuteBars * kBarSize; // 27648
inline constexpr int kDataSize = kHourOffset + kHourBars * kBarSize;               // 28032
inline constexpr qint64 kSlotSize = kHeaderSize + kDataSize;                       // 28056
inline constexpr int kIndexRecordSize = 32;
inline constexpr int kCorrectedHeaderSize = 32;
inline constexpr int kBlockRecordSize = 11;

// ---- Limits ----
inline constexpr qint64 kBaseMinSize = kSlotSize;
inline constexpr qint64 kBaseMaxSlots = 3827137;
inline constexpr qint64 kBaseMaxSize = kBaseMaxSlots * kSlotSize; // 107374155672
inline constexpr qint64 kIndexMinSize = kIndexRecordSize;
inline constexpr qint64 kIndexMaxSize = 122468416;
inline constexpr qint64 kIdFileMinSize = 15;
// Grown from the old 6059 bytes, which a few hundred symbol names exceed.
inline constexpr qint64 kIdFileMaxSize = 1024 * 1024;
inline constexpr qint64 kCorrectedMinSize = kCorrectedHeaderSize;
inline constexpr qint64 kCorrectedMaxSize = 1143152;
inline constexpr int kCorrectedMaxVersion = 1024;
inline constexpr int kCorrectedMaxCount = 103920;

// ---- Valid values ----
inline constexpr int kMinDay = 24002;
inline constexpr int kMaxDay = 74825;
inline constexpr int kMinLocalId = 1;
inline constexpr int kMaxLocalId = 5000;
inline constexpr float kMaxHeaderPrice = 1e20f;
inline constexpr double kMinBarPrice = 1e-5;
inline constexpr double kMaxBarPrice = 1000000;
inline constexpr double kPriceEps = 1e-7;
// Block records count days from 2001-01-03.
inline constexpr int kBlockDayBase = 36894;

struct TQBaseBar {
    float Open = 0, High = 0, Low = 0, Close = 0;
    bool Empty() const { return Open == 0; }
};

struct TQBaseDayHeader {
    qint32 Day = 0;
    qint32 LocalID = 0;
    float Open = 0, High = 0, Low = 0, Close = 0;
};

struct TQBaseCorrectedHeader {
    qint32 Version = 1;
    qint32 Count = 0;
    quint64 Sum = 0;
    qint64 BaseSize = 0;
    qint64 IndexSize = 0;
};

struct TQBaseBlockRecord {
    quint16 Day = 0; // day number - kBlockDayBase
    quint8 Kind = 0; // 0..8
    double Time = 0; // corrected on the server at
};

// Little-endian field codecs; p must hold the whole record.
void PutBar(char* p, const TQBaseBar& bar);
TQBaseBar GetBar(const char* p);
void PutDayHeader(char* p, const TQBaseDayHeader& h);
TQBaseDayHeader GetDayHeader(const char* p);
void PutIndexRecord(char* p, qint64 offset, const TQBaseDayHeader& h);
void GetIndexRecord(const char* p, qint64* offset, TQBaseDayHeader* h);
void PutCorrectedHeader(char* p, const TQBaseCorrectedHeader& h);
TQBaseCorrectedHeader GetCorrectedHeader(const char* p);
void PutBlockRecord(char* p, const TQBaseBlockRecord& r);
TQBaseBlockRecord GetBlockRecord(const char* p);

bool ValidDayHeader(const TQBaseDayHeader& h);
// An empty bar (all prices within 1e-7 of 0) counts as valid when allowEmpty.
bool ValidBar(const TQBaseBar& bar, bool allowEmpty);
bool IsEmptyBar(const TQBaseBar& bar);

// ---- Slots and minutes ----

// Where the next new slot goes in a base file of that size: 0 below one
// slot, else the size rounded up to whole slots (a torn tail is skipped).
qint64 NextSlotOffset(qint64 baseFileSize);
inline qint64 IndexRecordOffset(qint64 slotOffset) {
    return slotOffset / kSlotSize * kIndexRecordSize;
}
// The day and minute-bar index of a bar stamped t (the end of its minute).
// Seconds are dropped first; a bar stamped at midnight belongs to the day
// before as its last bar (1439). False when t cannot be decoded.
bool MinuteOfBar(double t, qint32* day, int* index);

// ---- Block records ----

// Start of a block part on its day, in days: 1 night 00:00, 2 day 06:00,
// 4 evening 19:00, 8 the whole day from the week's close; others 00:00.
double BlockPartStart(int part, int day);
bool CheckBlockData(const TQBaseBlockRecord& r);
// Removes invalid records, last to first, logging each through log as
// prefix + "№ index -  DD.MM.YYYY  part  DD.MM.YYYY hh:nn:ss"; a list over
// the maximum count is logged as prefix + "Count = n" first. Returns the
// number removed.
int BlockListCheck(QList<TQBaseBlockRecord>& list, const QString& prefix,
                   const std::function<void(const QString&)>& log);
// Count of records and the sum of their day and part fields.
void BlockListCountSum(const QList<TQBaseBlockRecord>& list, qint32* count, quint64* sum);

// A history file name: "ddmmyy.zip", "ddmmyy.xpo", "ddmmyytr.xpo" (a whole
// day, part 8), or a part file whose name ends with its end time
// ("ddmmyy-xxxx-hhnn..." of 20 or 22 characters). dayOffset counts from
// 2001-01-03; time is the part's end (the day itself for a whole day);
// complete marks a part file that ends exactly at its part's end.
bool FHSFileNameToDateTime(const QString& name, int* dayOffset, int* part, double* time,
                           bool* complete);

} // namespace kx::qbase
