#include "sr_QBaseFormat.h"

#include "mn_DateCodec.h"
#include "mn_Log.h"
#include "ws_Time.h"

#include <QFileInfo>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace kx::qbase {

namespace {

void PutI32(char* p, qint32 v) {
    qToLittleEndian<qint32>(v, p);
}
void PutU16(char* p, quint16 v) {
    qToLittleEndian<quint16>(v, p);
}
void PutI64(char* p, qint64 v) {
    qToLittleEndian<qint64>(v, p);
}
void PutU64(char* p, quint64 v) {
    qToLittleEndian<quint64>(v, p);
}
void PutF32(char* p, float v) {
    qToLittleEndian<quint32>(std::bit_cast<quint32>(v), p);
}
void PutF64(char* p, double v) {
    qToLittleEndian<quint64>(std::bit_cast<quint64>(v), p);
}
qint32 GetI32(const char* p) {
    return qFromLittleEndian<qint32>(p);
}
quint16 GetU16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}
qint64 GetI64(const char* p) {
    return qFromLittleEndian<qint64>(p);
}
quint64 GetU64(const char* p) {
    return qFromLittleEndian<quint64>(p);
}
float GetF32(const char* p) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(p));
}
double GetF64(const char* p) {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(p));
}

QString DateText(double v, const char* format) {
    const QDateTime dt = ToQDateTime(v);
    return dt.isValid() ? dt.toString(QLatin1String(format)) : QString::number(v, 'g', 12);
}

} // namespace

void PutBar(char* p, const TQBaseBar& bar) {
    PutF32(p, bar.Open);
    PutF32(p + 4, bar.High);
    PutF32(p + 8, bar.Low);
    PutF32(p + 12, bar.Close);
}

TQBaseBar GetBar(const char* p) {
    return {GetF32(p), GetF32(p + 4), GetF32(p + 8), GetF32(p + 12)};
}

void PutDayHeader(char* p, const TQBaseDayHeader& h) {
    PutI32(p, h.Day);
    PutI32(p + 4, h.LocalID);
    PutF32(p + 8, h.Open);
    PutF32(p + 12, h.High);
    PutF32(p + 16, h.Low);
    PutF32(p + 20, h.Close);
}

TQBaseDayHeader GetDayHeader(const char* p) {
    TQBaseDayHeader h;
    h.Day = GetI32(p);
    h.LocalID = GetI32(p + 4);
    h.Open = GetF32(p + 8);
    h.High = GetF32(p + 12);
    h.Low = GetF32(p + 16);
    h.Close = GetF32(p + 20);
    return h;
}

void PutIndexRecord(char* p, qint64 offset, const TQBaseDayHeader& h) {
    PutI64(p, offset);
    PutDayHeader(p + 8, h);
}

void GetIndexRecord(const char* p, qint64* offset, TQBaseDayHeader* h) {
    if (offset) *offset = GetI64(p);
    if (h) *h = GetDayHeader(p + 8);
}

void PutCorrectedHeader(char* p, const TQBaseCorrectedHeader& h) {
    PutI32(p, h.Version);
    PutI32(p + 4, h.Count);
    PutU64(p + 8, h.Sum);
    PutI64(p + 16, h.BaseSize);
    PutI64(p + 24, h.IndexSize);
}

TQBaseCorrectedHeader GetCorrectedHeader(const char* p) {
    TQBaseCorrectedHeader h;
    h.Version = GetI32(p);
    h.Count = GetI32(p + 4);
    h.Sum = GetU64(p + 8);
    h.BaseSize = GetI64(p + 16);
    h.IndexSize = GetI64(p + 24);
    return h;
}

void PutBlockRecord(char* p, const TQBaseBlockRecord& r) {
    PutU16(p, r.Day);
    p[2] = static_cast<char>(r.Kind);
    PutF64(p + 3, r.Time);
}

TQBaseBlockRecord GetBlockRecord(const char* p) {
    TQBaseBlockRecord r;
    r.Day = GetU16(p);
    r.Kind = static_cast<quint8>(p[2]);
    r.Time = GetF64(p + 3);
    return r;
}

bool ValidDayHeader(const TQBaseDayHeader& h) {
    if (h.LocalID < kMinLocalId || h.LocalID > kMaxLocalId) return false;
    if (h.Day < kMinDay || h.Day > kMaxDay) return false;
    for (const float p : {h.Open, h.High, h.Low, h.Close})
        if (!(p >= 0 && p <= kMaxHeaderPrice)) return false;
    return true;
}

bool IsEmptyBar(const TQBaseBar& bar) {
    for (const float p : {bar.Open, bar.High, bar.Low, bar.Close})
        if (!(std::fabs(double(p)) <= kPriceEps)) return false;
    return true;
}

bool ValidBar(const TQBaseBar& bar, bool allowEmpty) {
    if (IsEmptyBar(bar)) return allowEmpty;
    const double o = bar.Open, h = bar.High, l = bar.Low, c = bar.Close;
    for (const double p : {o, h, l, c})
        if (!(p > kMinBarPrice && p < kMaxBarPrice)) return false;
    return l - kPriceEps <= o && o <= h + kPriceEps && l - kPriceEps <= c && c <= h + kPriceEps &&
           l <= h + kPriceEps;
}

qint64 NextSlotOffset(qint64 baseFileSize) {
    if (baseFileSize < kSlotSize) return 0;
    return (baseFileSize + kSlotSize - 1) / kSlotSize * kSlotSize;
}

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

void BlockListCountSum(const QList<TQBaseBlockRecord>& list, qint32* count, quint64* sum) {
    quint64 s = 0;
    for (const TQBaseBlockRecord& r : list)
        s += quint64(r.Day) + quint64(r.Kind);
    if (count) *count = static_cast<qint32>(list.size());
    if (sum) *sum = s;
}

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
