#include "ws_ChartSeries.h"

namespace kx {

void TBigCandleSeries::Clear() {}
void TBigCandleSeries::Reserve(int) {}
bool TBigCandleSeries::IsHighlighted(int) const {
    return false;
}
int TBigCandleSeries::AddCandleRD(bool, double, double, double, double, double, double) {
    return -1;
}
bool TBigCandleSeries::UpdateCandleRD(int, bool, double, double, double, double) {
    return false;
}
bool TBigCandleSeries::SetColor(int, TColor) {
    return false;
}
void TBigCandleSeries::ClearHighlight() {}
int TBigCandleSeries::LastNonNullIndex() const {
    return -1;
}
int TBigCandleSeries::IndexOfX(double) const {
    return -1;
}
int SaveHistoryToOHLC(const QList<TQBaseHistoryBar*>&, TBigCandleSeries&, bool, bool, int) {
    return 0;
}
void TOHLCNoNullFunction::Calculate(const TBigCandleSeries&, TBigCandleSeries&, double, double,
                                    int) {}
TPCCData::TPCCData() {}
TBigCandleSeries* TPCCData::Series(int) {
    return nullptr;
}
const TBigCandleSeries* TPCCData::Series(int) const {
    return nullptr;
}
QString TPCCData::SymbolName(int) {
    return {};
}
int TPCCData::PositionOf(QStringView) {
    return 0;
}
void TPCCData::DeactivateAll(bool) {}
void TPCCData::ClearInactive() {}
TPCCFunction::TPCCFunction() {}
TChartLineSeries* TPCCFunction::Line(int) {
    return nullptr;
}
const TChartLineSeries* TPCCFunction::Line(int) const {
    return nullptr;
}
bool TPCCFunction::LineActive(int) const {
    return false;
}
void TPCCFunction::SetLineActive(int, bool) {}
void TPCCFunction::Recalculate(int, double, double, const TChartLineSeries*) {}
QList<TPCCSymbolEntry> TPCCFunction::SymbolEntries() const {
    return {};
}
void TPCCFunction::SetSymbolEntries(const QList<TPCCSymbolEntry>&) {}
void TPCCFunction::RecalculateLine(int, double, double, const TChartLineSeries*) {}

} // namespace kx
