// The chart window's part of a workspace record: the chart reserve, then
// "iChart" and the chart stream. Their layout, limits and codec.
//
// The chart reserve is a 1200-byte reserve block of positional values,
// written through the workspace container (TwsFileOperations) in this
// order; the version column is the file version from which the item is
// there (an older file simply ends the items sooner):
//
//   #   item                  type         from  read as
//   1   EndDate               TDateTime          0 when not finite
//   2   Interval              Integer            5 (logged) when not a bar interval
//   3   HistoryLen            Integer            clamped to 0..kMaxHistoryLen
//   4   BarType               Integer
//   5   SymbolID              Integer            before v4 the symbol; later item 25
//   6   ccWin, DeltaPx        2 x int32 (8 raw bytes, a Double's place); DeltaPx not read
//   7   BottomMaxOld          Double             0 when not finite
//   8   BottomMinOld          Double             0 when not finite
//   9   NullBars              Integer            1 or else 0
//   10  TimeType              Integer            0 local time, 1 any other scale
//   11  ccPlus                Integer            clamped to 0..kMaxCcPlus
//   12  IntervalType          Integer            1 or else 0
//   13  StartDate             TDateTime          0 when not finite
//   14  j                     Byte               1: the workspace's active window
//   15  ShowCurrentPrice      Boolean
//   16  DaySep                Boolean
//   17  ShowCurrentPriceLine  Boolean
//   18  CurrentPriceColor     TColor
//   19  ShowDaySepLine        Boolean
//   20  DaySepColor           TColor
//   21  UpPlus                Double             0 when not finite
//   22  DownPlus              Double             0 when not finite
//   23  DeltaUpDown           Double             the margin (LoadedDeltaUpDown); before
//                                                v6 a count of item 24's steps
//   24  dDeltaUpDown          Double             read as 0.01
//   25  SymbolName            TSymbolName  v4    decides the symbol
//   26  PrevScrollPos         TPrevScrollPos v5  read past
//   27  PrevCenterDate        TDateTime    v5    read past
//   28  FixedUpDownOffset     Boolean      v6
//   29  the ParamsAll group                v9    see below
//   30  DeltaPx               Integer      v10   clamped to 0..kMaxDeltaPx; before: 1
//   31  dblDeltaPx            Double       v10   -1 when not finite; before: 1
//   32  UpDownColorsSync      Boolean      v11
//   33  AlertSound            Boolean      v14   before: all three on
//   34  AlertMessage          Boolean      v14
//   35  AlertTop              Boolean      v14
//   36  iAlertSoundFileName   Integer      v14   0..what is left of the reserve; a name
//                                                that would leave 10 bytes or fewer
//                                                is left out, 0 (logged)
//   37  AlertSoundFileName    cp1251 bytes v14   relative to the program folder
//   38  TimeTypeGMT           Integer      v20   -14..14; before: from item 10
//
// The ParamsAll group: "iParamsAll" (Integer, 66), the 66-byte TParamsAll
// record, "iFilePath" (Integer) and AutoSaveFilePath (cp1251), "iSymList"
// (Integer) and AutoSaveSymList (cp1251). When the group would leave 10
// bytes of the reserve or fewer it is written as one negative Integer, the
// group's size, and logged; an "iParamsAll" of 0 or below is read as "no
// group" (logged). A longer stored record is read for its first 66 bytes
// and skipped to its end; a shorter one fills only its first bytes.
//
// After the reserve: "iChart" (Integer, 0..WsChartMaxBytes) and that many
// bytes of the chart stream, outside any block.
//
// Promises:
//  - Nothing read can crash the chart: every length is checked against the
//    reserve or the file, doubles that are not finite and counts out of
//    range are replaced as the table says.
//  - ReadChartBlock raises EfrmMDILoadWSException (logged as
//    "TfrmChart.LoadWS: " + message) when the block cannot be read; the
//    workspace then drops just this window.
//  - The chart stream reader takes what it can: a damaged stream costs only
//    what it carried; it never raises.
#pragma once

#include "ws_ChartPainter.h"
#include "ws_ChartSeries.h"
#include "ws_Time.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace kx {

class TwsFileOperations;

// ---- Limits of stored values ----
inline constexpr qint32 kMaxCcPlus = 1000000;
inline constexpr qint32 kMaxCcWin = 10000000;
inline constexpr qint32 kMaxDeltaPx = 100000;
inline constexpr qint32 kMaxHistoryLen = 1000000;

// A bar interval: n >= 1 minutes, -1 day, -2 week, -3 month.
bool ValidChartInterval(int interval);
// v, or fallback when v is not finite.
double FiniteOr(double v, double fallback);
// The margin fraction of an older file or template: a stored value of 0.5
// or more was a ratio to the data range; below that it already is the
// fraction (a 50 % margin is kept as 0.4999999 and must stay 50 %).
double LoadedDeltaUpDown(double stored);

// ---- Picture auto-export settings: TParamsAll, 66 bytes stored raw ----

struct TParamsAll {
    static constexpr int kSize = 66;
    // Offsets of the fields after the 39 bytes of format option slots.
    static constexpr int kFormatAt = 39, kWidthAt = 43, kHeightAt = 47, kAspectAt = 51,
                         kAutoSaveOnAt = 52, kAutoSaveOnCopyAt = 53, kIntervalAt = 54,
                         kFilePathRefAt = 58, kSymListRefAt = 62;

    std::array<quint8, kSize> Bytes{};

    // The program's initial record: GIF, 200 x 100, every 5 minutes, off.
    static TParamsAll Initial();

    qint32 Format() const { return I32(kFormatAt); } // -1 none, 0 JPEG ... 7 EPS
    qint32 Width() const { return I32(kWidthAt); }
    qint32 Height() const { return I32(kHeightAt); }
    bool KeepAspect() const { return Bytes[kAspectAt] != 0; }
    bool AutoSaveOn() const { return Bytes[kAutoSaveOnAt] != 0; }
    bool AutoSaveOnCopy() const { return Bytes[kAutoSaveOnCopyAt] != 0; }
    qint32 IntervalMinutes() const { return I32(kIntervalAt); }
    void SetAutoSaveOn(bool on) { Bytes[kAutoSaveOnAt] = on ? 1 : 0; }

    // The int32 at a field offset (0 past the record).
    qint32 I32(int at) const;
    void SetI32(int at, qint32 value);
    bool operator==(const TParamsAll&) const = default;
};

// ---- The chart reserve ----

// The reserve's values as the chart takes them: written from them, and
// read with the version rules and replacements of the table above.
struct TChartReserve {
    double EndDate = 0;
    qint32 Interval = 5;
    qint32 HistoryLen = 5;
    qint32 BarType = 0;
    qint32 SymbolID = 0; // item 5
    qint32 ccWin = 0;
    double BottomMax = 0, BottomMin = 0; // written from the view, read as the *Old pair
    qint32 NullBars = 0;
    qint32 ccPlus = 0;
    qint32 IntervalType = 0;
    double StartDate = 0;
    bool Active = false; // j
    bool ShowCurrentPrice = false;
    bool DaySep = false;
    bool ShowCurrentPriceLine = false;
    TColor CurrentPriceColor = 0;
    bool ShowDaySepLine = false;
    TColor DaySepColor = 0;
    double UpPlus = 0, DownPlus = 0;
    double DeltaUpDown = 0; // the fraction
    double dDeltaUpDown = 0.01;
    bool HasSymbolName = false; // item 25 was there (read)
    QString SymbolName;
    quint8 PrevScrollPos = 0;
    double PrevCenterDate = 0;
    bool FixedUpDownOffset = false;
    bool HasParamsAll = false; // the group was there (read)
    TParamsAll ParamsAll = TParamsAll::Initial();
    QString AutoSaveFilePath;
    QString AutoSaveSymList;
    qint32 DeltaPx = 1; // items 6 and 30
    double dblDeltaPx = 1.0;
    bool UpDownColorsSync = false;
    bool AlertSound = true, AlertMessage = true, AlertTop = true;
    QString AlertSoundFileName;      // full path; empty: the default sound
    qint32 TimeTypeGMT = kZoneLocal; // items 10 and 38
};

// The chart's kind data of a workspace record.
struct TChartBlock {
    TChartReserve Reserve;
    QByteArray Stream; // the chart stream ("iChart" bytes)
};

// Writes the reserve, "iChart" and the stream. What does not fit the
// reserve is left out and logged as "TfrmChart.SaveWS: " / ".SaveOrLoadParamsAll: ".
void WriteChartBlock(TwsFileOperations& ops, const TChartBlock& block);
// Reads them for ops.wsVersion. Raises EfrmMDILoadWSException.
TChartBlock ReadChartBlock(TwsFileOperations& ops);

// ---- The chart stream ("iChart" + "Chart" after the reserve) ----
//
// Our own tagged, versioned byte stream, little-endian:
//   "KXCS" | uint16 version | uint16 record count (at most kMaxRecords) |
//   records: uint16 tag | uint32 payload length | payload
// A record's payload is a sequence of fields; a reader takes the fields it
// knows and ignores bytes after them, and fields missing at the end keep
// their defaults, so records may grow. Unknown tags are skipped. A bad
// header or a record that does not fit drops that record and everything
// after it; what was read before stays.
//
//   tagCandle:     uint32 UpCloseColor, DownCloseColor, SeriesColor, PenColor |
//                  bool PenVisible, ShowOpenTick, ShowCloseTick | int32 CandleWidth (1..50)
//   tagBackground: uint32 BackColor | bool GradientVisible | uint32 GradientStart,
//                  GradientEnd | int32 GradientDirection (0..3), GradientBalance (0..100)
//   tagAxes:       uint32 AxisColor | font BottomFont, RightFont | bool BottomGridVisible |
//                  uint32 BottomGridColor | bool RightGridVisible | uint32 RightGridColor
//   a font:        text Name (empty keeps the name) | int32 Size (1..72) | uint32 Color |
//                  bool Bold, Italic
//   a text:        uint16 byte count (at most 4 * kMaxText) | UTF-8 bytes
namespace chartstream {
inline constexpr char kMagic[4] = {'K', 'X', 'C', 'S'};
inline constexpr quint16 kVersion = 1;
inline constexpr int kMaxRecords = 4096;
inline constexpr int kMaxText = 1024; // characters of a text field
enum TTag : quint16 {
    tagCandle = 1,     // candle series looks
    tagBackground = 2, // plain colour or gradient
    tagAxes = 3,       // axis colour, label fonts, grids
};
} // namespace chartstream

QByteArray WriteChartStream(const TBigCandleSeries& candle, const TChartSettings& look);
// False (logged as "TfrmChart.LoadChartStream: ") when the stream was
// damaged; what could be read is applied. An empty stream changes nothing.
bool ReadChartStream(const QByteArray& bytes, TBigCandleSeries& candle, TChartSettings& look);

} // namespace kx
