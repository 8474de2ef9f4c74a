/*
 * Reads and writes a chart window's workspace record. First comes a positional reserve of values,
 * passed through TwsFileOperations between ZapasBeginSave/ZapasEndSave and
 * ZapasBeginLoad/ZapasEndLoad. After it comes an "iChart" length and the raw chart stream.
 * ReadReserve mirrors WriteReserve item by item and gates later items on ops.wsVersion, so both
 * must change together. The chart stream is a tagged little-endian format whose reader applies
 * fields as it meets them and never throws. ReadChartBlock closes the reserve on every path and
 * turns any failure into EfrmMDILoadWSException.
 */
#include "ws_ChartFormat.h"

#include "kx_Cp1251.h"
#include "kx_LeStream.h"
#include "mn_Context.h"
#include "mn_Log.h"
#include "ws_FileOperations.h"
#include "ws_FileUtils.h"
#include "ws_Utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx {

namespace {

const QString kPrefix = QStringLiteral("TfrmChart.");

// clang-format off
QString LongSoundNameText() {
    return T(QStringLiteral("Слишком длинный путь к файлу со звуком оповещения (%d символ(ов))."));
}
// clang-format on

// ---- The ParamsAll group ----

void WriteParamsAll(TwsFileOperations& ops, const TChartReserve& c) {
    const QString prefix = kPrefix + QStringLiteral("SaveOrLoadParamsAll: ");
    const QByteArray path = StringToCp1251(c.AutoSaveFilePath);
    const QByteArray list = StringToCp1251(c.AutoSaveSymList);
    // The 12 bytes are the three int32 length fields; for example, a 20-byte path and a 30-byte
    // list give 66 + 20 + 30 + 12 = 128, which needs a remainder above 138.
    const qint32 total = TParamsAll::kSize + qint32(path.size()) + qint32(list.size()) + 12;
    if (ops.GetZapasRemainder() > total + 10) {
        ops.PutInt(TParamsAll::kSize, true, QStringLiteral("iParamsAll"));
        TParamsAll record = c.ParamsAll;
        // Both reference slots are stored as 0 and zeroed again on read, so a written record and
        // its read-back match.
        record.SetI32(TParamsAll::kFilePathRefAt, 0);
        record.SetI32(TParamsAll::kSymListRefAt, 0);
        ops.PutParam(record.Bytes.data(), wtUnsized, true, QStringLiteral("ParamsAll"),
                     TParamsAll::kSize);
        ops.PutInt(qint32(path.size()), true, QStringLiteral("iFilePath"));
        if (!path.isEmpty())
            ops.PutParam(path.constData(), wtUnsized, true, QStringLiteral("AutoSaveFilePath"),
                         int(path.size()));
        ops.PutInt(qint32(list.size()), true, QStringLiteral("iSymList"));
        if (!list.isEmpty())
            ops.PutParam(list.constData(), wtUnsized, true, QStringLiteral("AutoSaveSymList"),
                         int(list.size()));
    } else {
        // A negative size tells ReadParamsAll that no group follows; its magnitude is the size
        // that did not fit.
        ops.PutInt(-total, true, QStringLiteral("itmp"));
        ErrorLog(prefix + TwsFileOperations::LoadErrStr(21, true) +
                 QString::number(total / 1024.0, 'f', 1) + TwsFileOperations::LoadErrStr(22, true));
    }
}

// Sets HasParamsAll and the group's fields only when the group is there.
void ReadParamsAll(TwsFileOperations& ops, TChartReserve& c) {
    const QString prefix = kPrefix + QStringLiteral("SaveOrLoadParamsAll: ");
    const int b = wbReserve;
    const qint32 size = ops.GetInt(b, QStringLiteral("iParamsAll"));
    if (size <= 0) {
        ErrorLog(prefix + TwsFileOperations::LoadErrStr(25, true) +
                 TwsFileOperations::LoadErrStr(size < 0 ? 23 : 24, true) +
                 TwsFileOperations::LoadErrStr(26, true) +
                 QString::number(std::abs(double(size)) / 1024.0, 'f', 2) +
                 TwsFileOperations::LoadErrStr(27, true));
        // The reserve is left unchanged, so HasParamsAll stays false and ParamsAll keeps its
        // initial record.
        return;
    }
    // The record never reads past its 66 bytes; a longer stored record is
    // skipped to its end, which must lie inside the reserve.
    TParamsAll record = TParamsAll::Initial();
    // Starting from Initial means a stored record shorter than 66 bytes overwrites only its first
    // size bytes.
    const int take = std::min<qint32>(size, TParamsAll::kSize);
    ops.GetParam(record.Bytes.data(), wtUnsized, b, QStringLiteral("ParamsAll"), take);
    if (size > TParamsAll::kSize) {
        const qint32 extra = size - TParamsAll::kSize;
        // The surplus is checked against the reserve's remainder before it is skipped; going past
        // the reserve ends the load with an exception.
        if (extra > ops.GetZapasRemainder()) {
            const QString text = TwsFileOperations::LoadErrStr(7, false);
            ErrorLog(ops.WsCaption() + QStringLiteral(": GetParam (ParamsAll : UnsizedParam): ") +
                     text);
            throw EfrmMDILoadWSException(text);
        }
        QByteArray skipped(extra, '\0');
        ops.GetParam(skipped.data(), wtUnsized, b, QStringLiteral("ParamsAll"), extra);
    }
    record.SetI32(TParamsAll::kFilePathRefAt, 0);
    record.SetI32(TParamsAll::kSymListRefAt, 0);
    auto text = [&](const QString& lengthName, const QString& name) {
        // A length is accepted only from 0 up to what is left of the reserve, so a damaged length
        // cannot allocate or read past it.
        const qint32 n = ops.GetIntRange(0, std::max(ops.GetZapasRemainder(), 0), b, lengthName);
        QByteArray bytes(n, '\0');
        if (n > 0) ops.GetParam(bytes.data(), wtUnsized, b, name, n);
        return Cp1251ToString(bytes);
    };
    const QString path = text(QStringLiteral("iFilePath"), QStringLiteral("AutoSaveFilePath"));
    const QString list = text(QStringLiteral("iSymList"), QStringLiteral("AutoSaveSymList"));
    // The chart reserve is updated only after every part of the group was read, so a throw above
    // leaves it untouched.
    c.HasParamsAll = true;
    c.ParamsAll = record;
    c.AutoSaveFilePath = path;
    c.AutoSaveSymList = list;
}

// ---- The reserve ----

void WriteReserve(TwsFileOperations& ops, const TChartReserve& c) {
    const QString prefix = kPrefix + QStringLiteral("SaveWS: ");
    const bool r = true; // in the reserve
    // Every item from here up to ZapasEndSave goes into the reserve; ReadReserve expects exactly
    // this order.
    ops.ZapasBeginSave();
    ops.PutParam(&c.EndDate, wtDateTime, r, QStringLiteral("EndDate"));
    ops.PutInt(c.Interval, r, QStringLiteral("Interval"));
    ops.PutInt(c.HistoryLen, r, QStringLiteral("HistoryLen"));
    ops.PutInt(c.BarType, r, QStringLiteral("BarType"));
    ops.PutInt(c.SymbolID, r, QStringLiteral("SymbolID"));
    // A double's place holding ccWin and DeltaPx.
    char slot[8];
    // The first four bytes hold ccWin and the next four DeltaPx, both little-endian; the reader
    // uses only the first.
    TLeWriter(slot, sizeof slot).I32(c.ccWin).I32(c.DeltaPx);
    ops.PutParam(slot, wtUnsized, r, QStringLiteral("ccWin"), 8);
    ops.PutDouble(c.BottomMax, r, QStringLiteral("BottomMaxOld"));
    ops.PutDouble(c.BottomMin, r, QStringLiteral("BottomMinOld"));
    ops.PutInt(c.NullBars, r, QStringLiteral("NullBars"));
    // Item 10 keeps only a yes/no form of the zone; the full zone is written last as TimeTypeGMT.
    ops.PutInt(ZoneToTimeType(c.TimeTypeGMT) ? 1 : 0, r, QStringLiteral("TimeType"));
    ops.PutInt(c.ccPlus, r, QStringLiteral("ccPlus"));
    ops.PutInt(c.IntervalType, r, QStringLiteral("IntervalType"));
    ops.PutParam(&c.StartDate, wtDateTime, r, QStringLiteral("StartDate"));
    const quint8 j = c.Active ? 1 : 0;
    ops.PutParam(&j, wtByte, r, QStringLiteral("j"));
    ops.PutBool(c.ShowCurrentPrice, r, QStringLiteral("ShowCurrentPrice"));
    ops.PutBool(c.DaySep, r, QStringLiteral("DaySep"));
    ops.PutBool(c.ShowCurrentPriceLine, r, QStringLiteral("ShowCurrentPriceLine"));
    ops.PutParam(&c.CurrentPriceColor, wtColor, r, QStringLiteral("CurrentPriceColor"));
    ops.PutBool(c.ShowDaySepLine, r, QStringLiteral("ShowDaySepLine"));
    ops.PutParam(&c.DaySepColor, wtColor, r, QStringLiteral("DaySepColor"));
    ops.PutDouble(c.UpPlus, r, QStringLiteral("UpPlus"));
    ops.PutDouble(c.DownPlus, r, QStringLiteral("DownPlus"));
    ops.PutDouble(c.DeltaUpDown, r, QStringLiteral("DeltaUpDown"));
    ops.PutDouble(c.dDeltaUpDown, r, QStringLiteral("dDeltaUpDown"));
    const QByteArray name = TwsFileOperations::SymbolNameBytes(c.SymbolName);
    ops.PutParam(name.constData(), wtSymbolName, r, QStringLiteral("SymbolName"));
    ops.PutParam(&c.PrevScrollPos, wtPrevScrollPos, r, QStringLiteral("PrevScrollPos"));
    ops.PutParam(&c.PrevCenterDate, wtDateTime, r, QStringLiteral("PrevCenterDate"));
    ops.PutBool(c.FixedUpDownOffset, r, QStringLiteral("FixedUpDownOffset"));
    WriteParamsAll(ops, c);
    // DeltaPx is written a second time here as item 30, the copy that version 10 and later files
    // read.
    ops.PutInt(c.DeltaPx, r, QStringLiteral("DeltaPx"));
    ops.PutDouble(c.dblDeltaPx, r, QStringLiteral("dblDeltaPx"));
    ops.PutBool(c.UpDownColorsSync, r, QStringLiteral("UpDownColorsSync"));
    ops.PutBool(c.AlertSound, r, QStringLiteral("AlertSound"));
    ops.PutBool(c.AlertMessage, r, QStringLiteral("AlertMessage"));
    ops.PutBool(c.AlertTop, r, QStringLiteral("AlertTop"));
    QByteArray sound;
    if (!c.AlertSoundFileName.isEmpty())
        sound = StringToCp1251(CheckRelativPath_write(c.AlertSoundFileName, 0));
    qint32 n = qint32(sound.size());
    // A name that would leave 10 bytes of the reserve or fewer is dropped, and its length goes out
    // as 0; a 0 length is never followed by name bytes.
    if (n > 0 && ops.GetZapasRemainder() <= n + 10) {
        // %d in the translated text is replaced with the byte count of the dropped name.
        ErrorLog(prefix + LongSoundNameText().replace(QStringLiteral("%d"), QString::number(n)));
        n = 0;
    }
    ops.PutInt(n, r, QStringLiteral("iAlertSoundFileName"));
    if (n > 0)
        ops.PutParam(sound.constData(), wtUnsized, r, QStringLiteral("AlertSoundFileName"), n);
    ops.PutInt(c.TimeTypeGMT, r, QStringLiteral("TimeTypeGMT"));
    ops.ZapasEndSave();
}

TChartReserve ReadReserve(TwsFileOperations& ops) {
    const int b = wbReserve;
    const int v = ops.wsVersion;
    auto dateTime = [&](const QString& name) {
        double d = 0;
        ops.GetParam(&d, wtDateTime, b, name);
        return d;
    };
    const QString prefix = kPrefix + QStringLiteral("LoadWS: ");
    TChartReserve c;

    // Dates and doubles that are not finite become 0, so later arithmetic never sees NaN or
    // infinity.
    c.EndDate = FiniteOr(dateTime(QStringLiteral("EndDate")), 0);
    const qint32 interval = ops.GetInt(b, QStringLiteral("Interval"));
    if (ValidChartInterval(interval)) {
        c.Interval = interval;
    } else {
        ErrorLog(prefix +
                 QStringLiteral("interval %1 is not a bar interval; 5 is used").arg(interval));
        c.Interval = 5;
    }
    c.HistoryLen = std::clamp(ops.GetInt(b, QStringLiteral("HistoryLen")), 0, kMaxHistoryLen);
    c.BarType = ops.GetInt(b, QStringLiteral("BarType"));
    c.SymbolID = ops.GetInt(b, QStringLiteral("SymbolID"));
    char slot[8];
    ops.GetParam(slot, wtUnsized, b, QStringLiteral("ccWin"), 8);
    // Only the first int32 of the slot, ccWin, is used; the DeltaPx half is ignored in favour of
    // item 30 or the default of 1.
    c.ccWin = std::clamp(TLeReader(QByteArrayView(slot, sizeof slot)).I32(), 0, kMaxCcWin);
    c.BottomMax = FiniteOr(ops.GetDouble(b, QStringLiteral("BottomMaxOld")), 0);
    c.BottomMin = FiniteOr(ops.GetDouble(b, QStringLiteral("BottomMinOld")), 0);
    c.NullBars = ops.GetInt(b, QStringLiteral("NullBars")) == 1 ? 1 : 0;
    const qint32 timeType = ops.GetInt(b, QStringLiteral("TimeType"));
    c.ccPlus = std::clamp(ops.GetInt(b, QStringLiteral("ccPlus")), 0, kMaxCcPlus);
    c.IntervalType = ops.GetInt(b, QStringLiteral("IntervalType")) == 1 ? 1 : 0;
    c.StartDate = FiniteOr(dateTime(QStringLiteral("StartDate")), 0);
    quint8 j = 0;
    ops.GetParam(&j, wtByte, b, QStringLiteral("j"));
    c.Active = j == 1;
    c.ShowCurrentPrice = ops.GetBool(b, QStringLiteral("ShowCurrentPrice"));
    c.DaySep = ops.GetBool(b, QStringLiteral("DaySep"));
    c.ShowCurrentPriceLine = ops.GetBool(b, QStringLiteral("ShowCurrentPriceLine"));
    ops.GetParam(&c.CurrentPriceColor, wtColor, b, QStringLiteral("CurrentPriceColor"));
    c.ShowDaySepLine = ops.GetBool(b, QStringLiteral("ShowDaySepLine"));
    ops.GetParam(&c.DaySepColor, wtColor, b, QStringLiteral("DaySepColor"));
    c.UpPlus = FiniteOr(ops.GetDouble(b, QStringLiteral("UpPlus")), 0);
    c.DownPlus = FiniteOr(ops.GetDouble(b, QStringLiteral("DownPlus")), 0);
    double delta = FiniteOr(ops.GetDouble(b, QStringLiteral("DeltaUpDown")), 0);
    double step = ops.GetDouble(b, QStringLiteral("dDeltaUpDown"));
    // The step is made positive first, so the division below cannot divide by zero.
    if (!std::isfinite(step) || step <= 0) step = 0.01;
    // Before version 6 the value counted steps; for example, 10 with a step of 0.01 becomes 10 /
    // 20 / 0.01 = 50, which LoadedDeltaUpDown turns into 50 / 101 ≈ 0.495.
    if (v < 6) delta = delta / 20 / step;
    c.DeltaUpDown = LoadedDeltaUpDown(delta);
    // The step is always taken as 0.01, whatever was stored.
    c.dDeltaUpDown = 0.01;

    if (v > 3) {
        // A fixed 33-byte buffer receives the symbol name.
        QByteArray name(33, '\0');
        ops.GetParam(name.data(), wtSymbolName, b, QStringLiteral("SymbolName"));
        c.HasSymbolName = true;
        c.SymbolName = TwsFileOperations::SymbolNameText(name);
    }
    if (v > 4) {
        ops.GetParam(&c.PrevScrollPos, wtPrevScrollPos, b, QStringLiteral("PrevScrollPos"));
        c.PrevCenterDate = dateTime(QStringLiteral("PrevCenterDate"));
    }
    c.FixedUpDownOffset = v >= 6 ? ops.GetBool(b, QStringLiteral("FixedUpDownOffset")) : false;
    // The group exists from version 9 on; ReadParamsAll may throw, which ends the whole block.
    if (v > 8) ReadParamsAll(ops, c);
    if (v >= 10) {
        c.DeltaPx = std::clamp(ops.GetInt(b, QStringLiteral("DeltaPx")), 0, kMaxDeltaPx);
        c.dblDeltaPx = FiniteOr(ops.GetDouble(b, QStringLiteral("dblDeltaPx")), -1.0);
    } else {
        c.DeltaPx = 1;
        c.dblDeltaPx = 1.0;
    }
    c.UpDownColorsSync = v >= 11 ? ops.GetBool(b, QStringLiteral("UpDownColorsSync")) : false;
    if (v >= 14) {
        c.AlertSound = ops.GetBool(b, QStringLiteral("AlertSound"));
        c.AlertMessage = ops.GetBool(b, QStringLiteral("AlertMessage"));
        c.AlertTop = ops.GetBool(b, QStringLiteral("AlertTop"));
        // The name length is limited to what is left of the reserve, like the ParamsAll texts.
        const qint32 n = ops.GetIntRange(0, std::max(ops.GetZapasRemainder(), 0), b,
                                         QStringLiteral("iAlertSoundFileName"));
        QByteArray bytes(n, '\0');
        if (n > 0)
            ops.GetParam(bytes.data(), wtUnsized, b, QStringLiteral("AlertSoundFileName"), n);
        const QString stored = Cp1251ToString(bytes);
        c.AlertSoundFileName = stored.isEmpty() ? QString() : CheckRelativPath_read(stored, {}, 0);
    } else {
        c.AlertSound = c.AlertMessage = c.AlertTop = true;
        c.AlertSoundFileName.clear();
    }
    if (v > 19)
        c.TimeTypeGMT = ops.GetIntRange(-14, 14, b, QStringLiteral("TimeTypeGMT"));
    else
        c.TimeTypeGMT = timeType == 0 ? kZoneLocal : kZoneServer;
    return c;
}

// ---- The chart stream ----

void WriteText(TLeWriter& w, const QString& s) {
    // The text is cut to kMaxText UTF-16 units before encoding, so the byte count fits within the
    // reader's limit of 4 * kMaxText.
    const QByteArray utf8 = s.left(chartstream::kMaxText).toUtf8();
    w.U16(quint16(utf8.size())).Bytes(utf8);
}

bool ReadText(TLeReader& r, QString& s) {
    quint16 n = 0;
    // The length is checked against the limit before any bytes are taken, and Ok is tested after
    // Bytes because a short payload fails there.
    if (!r.Get(n) || n > chartstream::kMaxText * 4) return false;
    const QByteArrayView bytes = r.Bytes(n);
    if (!r.Ok()) return false;
    s = QString::fromUtf8(bytes);
    return true;
}

void WriteFont(TLeWriter& w, const TChartFont& f) {
    WriteText(w, f.Name);
    w.I32(f.Size).U32(f.Color).Bool(f.Bold).Bool(f.Italic);
}

// Each field is applied as soon as it is read; false at the first one missing.
bool ReadFont(TLeReader& r, TChartFont& f) {
    QString name;
    if (!ReadText(r, name)) return false;
    // A blank name leaves the current font name in place; the size is clamped to 1..72.
    if (!name.trimmed().isEmpty()) f.Name = name;
    qint32 size = 0;
    if (!r.Get(size)) return false;
    f.Size = std::clamp(size, 1, 72);
    return r.Get(f.Color) && r.Get(f.Bold) && r.Get(f.Italic);
}

void ReadCandleRecord(TLeReader& r, TBigCandleSeries& c) {
    qint32 width = 0;
    // CandleWidth is set only when every field before it and the width itself were read; the clamp
    // keeps it within 1..50.
    if (r.Get(c.UpCloseColor) && r.Get(c.DownCloseColor) && r.Get(c.SeriesColor) &&
        r.Get(c.PenColor) && r.Get(c.PenVisible) && r.Get(c.ShowOpenTick) &&
        r.Get(c.ShowCloseTick) && r.Get(width))
        c.CandleWidth = std::clamp(width, 1, 50);
}

void ReadBackgroundRecord(TLeReader& r, TChartSettings& s) {
    // The balance of 50 only initialises the variable; GradientBalance is left as it was when no
    // balance is read.
    qint32 direction = 0, balance = 50;
    if (!(r.Get(s.BackColor) && r.Get(s.GradientVisible) && r.Get(s.GradientStart) &&
          r.Get(s.GradientEnd)))
        return;
    if (!r.Get(direction)) return;
    s.GradientDirection = std::clamp(direction, 0, 3);
    if (r.Get(balance)) s.GradientBalance = std::clamp(balance, 0, 100);
}

void ReadAxesRecord(TLeReader& r, TChartSettings& s) {
    const bool complete = r.Get(s.AxisColor) && ReadFont(r, s.BottomFont) &&
                          ReadFont(r, s.RightFont) && r.Get(s.BottomGridVisible) &&
                          r.Get(s.BottomGridColor) && r.Get(s.RightGridVisible) &&
                          r.Get(s.RightGridColor);
    // No partial-read handling is needed, because each field is stored as soon as it is read.
    Q_UNUSED(complete); // fields read so far are applied either way
}

} // namespace

bool ValidChartInterval(int interval) {
    // Positive counts are minutes and -1..-3 are the calendar intervals; 0 and values below -3 are
    // rejected.
    return interval >= 1 || (interval >= -3 && interval <= -1);
}

double FiniteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

double LoadedDeltaUpDown(double d) {
    d = std::fabs(FiniteOr(d, 0));
    // For example, 1 becomes 1 / 3, 0.5 becomes 0.25 and 0.4999999 is kept; negative values are
    // made positive first.
    return d >= 0.5 ? d / (2 * d + 1) : d;
}

// ---- TParamsAll ----

TParamsAll TParamsAll::Initial() {
    TParamsAll p;
    auto& b = p.Bytes;
    // Format option slots: JPEG, GIF, BMP, PNG, EMF, then PCX, PDF, EPS.
    b[0] = 0;
    p.SetI32(2, 70); // JPEG quality
    p.SetI32(6, 1);  // JPEG performance: speed
    b[10] = 1;
    p.SetI32(11, 1); // GIF compression: RLE
    b[23] = 2;
    b[29] = 3;
    b[34] = 4;
    b[35] = 1; // EMF enhanced
    b[36] = 5;
    b[37] = 6;
    b[38] = 7;
    p.SetI32(kFormatAt, 1); // GIF
    p.SetI32(kWidthAt, 200);
    p.SetI32(kHeightAt, 100);
    p.SetI32(kIntervalAt, 5);
    return p;
}

qint32 TParamsAll::I32(int at) const {
    TLeReader r(QByteArrayView(reinterpret_cast<const char*>(Bytes.data()), kSize));
    r.Seek(at);
    return r.I32();
}

void TParamsAll::SetI32(int at, qint32 value) {
    TLeWriter w(reinterpret_cast<char*>(Bytes.data()), kSize);
    // The value is written only when the offset can be reached inside the 66 bytes.
    if (w.Seek(at)) w.I32(value);
}

// ---- The block ----

void WriteChartBlock(TwsFileOperations& ops, const TChartBlock& block) {
    WriteReserve(ops, block.Reserve);
    const QByteArray& stream = block.Stream;
    // false puts "iChart" and the stream outside the reserve, which WriteReserve has already
    // closed.
    ops.PutInt(qint32(stream.size()), false, QStringLiteral("iChart"));
    if (!stream.isEmpty())
        ops.PutParam(stream.constData(), wtUnsized, false, QStringLiteral("Chart"),
                     int(stream.size()));
}

TChartBlock ReadChartBlock(TwsFileOperations& ops) {
    const QString prefix = kPrefix + QStringLiteral("LoadWS: ");
    TChartBlock block;
    ops.ZapasBeginLoad();
    try {
        block.Reserve = ReadReserve(ops);
        // The reserve is closed as successful before the stream is read, so a failure below still
        // closes it with false.
        ops.ZapasEndLoad(true);
        // The chart's bytes lie outside any block; no block limit applies.
        ops.FormDataStart = 0;
        ops.FormDataSize = 1073741824;
        // The stream length must be 0..WsChartMaxBytes; 0 leaves Stream empty.
        const qint32 size = ops.GetIntRange(0, WsChartMaxBytes, wbBlock, QStringLiteral("iChart"));
        if (size > 0) {
            block.Stream.resize(size);
            ops.GetParam(block.Stream.data(), wtUnsized, wbBlock, QStringLiteral("Chart"), size);
        }
    } catch (const EfrmMDILoadWSException& e) {
        ErrorLog(prefix + e.Message());
        ops.ZapasEndLoad(false);
        // The load exception is logged and passed on unchanged; other standard exceptions are
        // logged and rethrown as EfrmMDILoadWSException.
        throw;
    } catch (const std::exception& e) {
        ErrorLog(prefix + ExceptionText(e));
        ops.ZapasEndLoad(false);
        throw EfrmMDILoadWSException(ExceptionText(e));
    }
    return block;
}

// ---- The chart stream ----

QByteArray WriteChartStream(const TBigCandleSeries& c, const TChartSettings& s) {
    using namespace chartstream;
    QByteArray out;
    TLeWriter w(out);
    // The header's count of 3 must match the number of record calls below.
    w.Bytes(QByteArrayView(kMagic, 4)).U16(kVersion).U16(3);
    auto record = [&](quint16 tag, const QByteArray& payload) {
        // Each record is its tag, its payload length and then the payload, so a reader can skip a
        // tag it does not know.
        w.U16(tag).U32(quint32(payload.size())).Bytes(payload);
    };
    QByteArray p;
    {
        // A new writer over the cleared buffer starts every payload at offset 0.
        TLeWriter r(p);
        r.U32(c.UpCloseColor).U32(c.DownCloseColor).U32(c.SeriesColor).U32(c.PenColor);
        r.Bool(c.PenVisible).Bool(c.ShowOpenTick).Bool(c.ShowCloseTick).I32(c.CandleWidth);
        record(tagCandle, p);
    }
    p.clear();
    {
        TLeWriter r(p);
        r.U32(s.BackColor).Bool(s.GradientVisible).U32(s.GradientStart).U32(s.GradientEnd);
        r.I32(s.GradientDirection).I32(s.GradientBalance);
        record(tagBackground, p);
    }
    p.clear();
    {
        TLeWriter r(p);
        r.U32(s.AxisColor);
        WriteFont(r, s.BottomFont);
        WriteFont(r, s.RightFont);
        r.Bool(s.BottomGridVisible).U32(s.BottomGridColor);
        r.Bool(s.RightGridVisible).U32(s.RightGridColor);
        record(tagAxes, p);
    }
    return out;
}

bool ReadChartStream(const QByteArray& bytes, TBigCandleSeries& candle, TChartSettings& look) {
    using namespace chartstream;
    const QString prefix = kPrefix + QStringLiteral("LoadChartStream: ");
    // An empty stream counts as success and leaves both targets as they were.
    if (bytes.isEmpty()) return true;
    bool ok = false;
    KxGuard(prefix, [&] {
        TLeReader r(bytes);
        // At least 8 bytes are needed for the magic, version and count.
        if (bytes.size() < 8 || std::memcmp(bytes.constData(), kMagic, 4) != 0) {
            ErrorLog(prefix + QStringLiteral("not a chart stream (%1 bytes); the chart keeps its "
                                             "looks")
                                  .arg(bytes.size()));
            return;
        }
        r.Skip(4);
        const quint16 version = r.U16();
        const quint16 count = r.U16();
        if (version == 0 || count > kMaxRecords) {
            ErrorLog(prefix +
                     QStringLiteral("bad header (version %1, %2 records)").arg(version).arg(count));
            return;
        }
        for (int i = 0; i < count; ++i) {
            const quint16 tag = r.U16();
            const quint32 length = r.U32();
            // A length longer than what is left stops the loop, but records applied before it stay
            // applied.
            if (!r.Ok() || qsizetype(length) > r.Left()) {
                ErrorLog(prefix +
                         QStringLiteral("record %1 of %2 runs past the end").arg(i + 1).arg(count));
                return;
            }
            // Each record reader gets only its own length bytes, so reading fewer or more fields
            // cannot shift the next tag.
            TLeReader payload = r.Sub(qsizetype(length));
            switch (tag) {
            case tagCandle:
                ReadCandleRecord(payload, candle);
                break;
            case tagBackground:
                ReadBackgroundRecord(payload, look);
                break;
            case tagAxes:
                ReadAxesRecord(payload, look);
                break;
            default:
                break; // a later version's record
            }
        }
        // ok becomes true only when every record fitted; an early return or a guarded exception
        // leaves it false.
        ok = true;
    });
    return ok;
}

} // namespace kx
