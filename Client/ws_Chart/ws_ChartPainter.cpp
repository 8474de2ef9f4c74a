#include "ws_ChartPainter.h"

#include <QPainter>

namespace kx {

QColor ToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
TColor FromQColor(const QColor& c) {
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}
QFont TChartFont::ToQFont() const {
    return QFont(Name, Size);
}
const TChartAxisMap& TChartLayout::VertAxis(int axis) const {
    return axis > 0 && axis <= Bands.size() ? Bands[axis - 1] : Price;
}
TChartLayout TChartPainter::Layout(const TChartScene&, const QRect& rect) {
    TChartLayout l;
    l.Chart = rect;
    l.Plot = rect;
    return l;
}
void TChartPainter::Paint(QPainter&, const QRect&, const TChartScene&) const {}
QList<double> TChartPainter::PriceLabelValues(double, double, int, int, int) {
    return {};
}

} // namespace kx
