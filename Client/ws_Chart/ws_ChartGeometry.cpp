#include "ws_ChartGeometry.h"

namespace kx {

double BarLengthDays(int) {
    return 0;
}
double TimeOfIndex(const TBigCandleSeries&, int, double) {
    return 0;
}
double IndexOfTime(const TBigCandleSeries&, int, double) {
    return 0;
}
int DefaultCcWin(int plotWidth) {
    return plotWidth > 0 ? plotWidth / 6 + 1 : 100;
}
int CheckedCcWin(int ccWin, int plotWidth) {
    return ccWin < 2 ? DefaultCcWin(plotWidth) : ccWin;
}
bool ChartResize(TChartView&, int, const TBigCandleSeries&, int) {
    return false;
}
void ChartInExtended(TChartView&, int, const TBigCandleSeries&, int, bool) {}
void ChartOutExtended(TChartView&, int, const TBigCandleSeries&, int, bool) {}
void CheckAndSetBottomMinMax(TChartView& v, double max, double min, int) {
    v.BottomMin = min;
    v.BottomMax = max;
}
void RestorePrevScrollPos(TChartView&, const TBigCandleSeries&, int, int, bool, double) {}
void RestoreLoadedBottom(TChartView&, int) {}
TScrollPosResult DefineScrollPos(TChartView&, const TBigCandleSeries&, int, bool) {
    return {};
}
bool ShiftToFarRightNeeded(TChartView&, const TBigCandleSeries&, int) {
    return false;
}
TScrollBarState ScrollBarFromAxis(TChartView&) {
    return {};
}
void AxisFromScrollPos(TChartView&, int) {}
int ScrollKeyStep(const TChartView&, int) {
    return 0;
}
int ScrollByKey(TChartView&, int) {
    return 0;
}
int BottomGap(int, bool, int) {
    return 4;
}
void CountUpDownPlus(TChartView&, bool, double, double, const TUpDownInput&) {}
bool DragDeltaUpDown(TChartView&, int) {
    return false;
}
double CheckedDeltaUpDown(double value) {
    return value;
}
TPriceRange CandleMinMax(const TBigCandleSeries&, double, double) {
    return {};
}
TPriceRange LineMinMax(const TChartLineSeries&, double, double) {
    return {};
}
double TChartAxisMap::ToPixelF(double) const {
    return 0;
}
double TChartAxisMap::FromPixel(double) const {
    return 0;
}
int CandleWidth(int, int) {
    return 1;
}
bool OpenCloseTicksVisible(int, double) {
    return true;
}
TColor CandleColor(const TBigCandleSeries&, int) {
    return 0;
}
bool HollowRising(const TBigCandleSeries&) {
    return false;
}
bool DenseDrawingNeeded(int, int, double) {
    return false;
}
QList<TDrawCandle> MergeDenseCandles(const TBigCandleSeries&, int, int, const std::vector<int>&) {
    return {};
}
TVisibleRange VisiblePoints(int, double, double) {
    return {};
}
bool DaySeparatorBetween(double, double) {
    return false;
}
QList<TDaySeparator> DaySeparators(const std::vector<double>&, const std::vector<double>&, int,
                                   const TDaySepInput&) {
    return {};
}
QString BottomAxisLabel(const TBigCandleSeries&, int, int, int) {
    return {};
}
int CandleHit(const TBigCandleSeries&, double, double, double, bool) {
    return -1;
}
QStringList HintLines(const QString&, const TBigCandleSeries&, int, int, int, int) {
    return {};
}
QString HintText(const QString&, const TBigCandleSeries&, int, int, int, int) {
    return {};
}
QString PriceText(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace kx
