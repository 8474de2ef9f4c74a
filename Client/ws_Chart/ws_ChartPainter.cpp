/*
 * Draws a chart scene with QPainter and computes the rectangles and value-to-pixel maps it draws
 * into. Layout stacks an optional title band, the plot, a right price axis sized for its widest
 * label and a bottom time axis sized by the bottom font. Paint calls Layout itself, so drawing
 * always matches the figures a caller gets from Layout for the same scene and rectangle. It then
 * paints, in order, the background, the price and band axes, the time axis, the candles or close
 * line, the indicator and percent-change lines, day separators and the current price. Plot
 * contents are clipped to the plot inside a nested save/restore, and the price tag is drawn
 * outside that clip on the axis.
 */
#include "ws_ChartPainter.h"

#include "ws_Time.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace kx {

// TColor keeps red in the low byte, green in the next and blue in the third, so 0x0000FF becomes
// (255, 0, 0); any bits above the third byte are dropped.
QColor TColorToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The inverse of TColorToQColor; the alpha channel of the QColor is not kept.
TColor QColorToTColor(const QColor& c) {
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

// Size is in points and is converted to pixels at 96 per inch: 9 pt gives 12 px and 10 pt gives
// lround(13.33) = 13 px. The result is at least 1 px, so a zero or negative size still gives a
// usable font.
QFont TChartFont::ToQFont() const {
    QFont f(Name);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(Size * 96.0 / 72.0))));
    f.setBold(Bold);
    f.setItalic(Italic);
    return f;
}

// Axis 0, and any number outside 1..Bands.size(), including negatives, maps to the price axis;
// axis k maps to band k - 1.
const TChartAxisMap& TChartLayout::VertAxis(int axis) const {
    return axis > 0 && axis <= Bands.size() ? Bands[axis - 1] : Price;
}

namespace {

constexpr int kTickLength = 4;
constexpr int kAxisGap = 2;     // between ticks and labels
constexpr int kTitleMargin = 4; // above and below the title

// All axis labels and the price tag go through this one formatter, so label widths measured in
// Layout match the texts drawn in Paint.
QString AxisText(double value, int decimals) {
    return PriceText(value, decimals);
}

// Widest price label of an axis window.
int PriceLabelWidth(const QFontMetrics& fm, double min, double max, int decimals) {
    // Measures the labels of both ends of the window, since either end can have more digits than
    // the other.
    int w = std::max(fm.horizontalAdvance(AxisText(min, decimals)),
                     fm.horizontalAdvance(AxisText(max, decimals)));
    // A wider label at a round step (more integer digits) stays inside.
    w = std::max(w, fm.horizontalAdvance(AxisText(-std::fabs(max), decimals)) -
                        fm.horizontalAdvance(QStringLiteral("-")));
    return w;
}

// The percents are of the plot height, counted from its top: a plot at top 20 with height 200 and
// 25..75 percent gives StartPx 70 and EndPx 170. Inverted is set because prices grow upward while
// screen y grows downward.
TChartAxisMap VerticalMap(const QRect& plot, double startPercent, double endPercent, double min,
                          double max) {
    TChartAxisMap m;
    const int h = plot.height();
    m.StartPx = plot.top() + static_cast<int>(std::lround(h * startPercent / 100.0));
    m.EndPx = plot.top() + static_cast<int>(std::lround(h * endPercent / 100.0));
    m.Min = min;
    m.Max = max;
    m.Inverted = true;
    return m;
}

// The label background of day separators: the chart colour, or the end
// (start) colour of a gradient.
QColor DayLabelBackground(const TChartSettings& st) {
    if (!st.GradientVisible) return TColorToQColor(st.BackColor);
    return TColorToQColor(st.GradientDirection != 0 ? st.GradientEnd : st.GradientStart);
}

// The text colour of the current price tag, which is filled with the right font's colour, so tag
// text appears in the chart's background colour.
QColor ChartTextBackground(const TChartSettings& st) {
    return TColorToQColor(st.GradientVisible ? st.GradientStart : st.BackColor);
}

// Styles 1..5 map to the Qt styles below; any other value, including 0 and negatives, draws a
// solid line.
Qt::PenStyle PenStyleOf(int style) {
    switch (style) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    case 5:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

// Cosmetic pens stay one device pixel wide whatever transform the painter has.
QPen SolidPen(const QColor& c) {
    QPen pen(c);
    pen.setWidth(1);
    pen.setCosmetic(true);
    // Square caps: both end pixels of a line are drawn.
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

QPen DotPen(const QColor& c) {
    QPen pen = SolidPen(c);
    pen.setStyle(Qt::DotLine);
    return pen;
}

// Bar steps for time labels: a label every `step` bars, step from a
// short list of round values.
int LabelStep(double pxPerBar, int labelWidth) {
    // Returns the first step whose label spacing fits the label width plus 8 px. At 3 px per bar
    // and 30 px labels the need is 38: step 12 gives 36, step 15 gives 45, so 15. When even the
    // largest step is too narrow, that largest step is used.
    static const int kSteps[] = {1,   2,   3,    4,    5,    6,     10,    12,    15,   20,
                                 24,  30,  48,   60,   96,   120,   144,   240,   288,  480,
                                 576, 960, 1440, 2880, 5760, 11520, 23040, 46080, 92160};
    const double need = labelWidth + 8;
    for (int s : kSteps)
        if (s * pxPerBar >= need) return s;
    return kSteps[std::size(kSteps) - 1];
}

// Holds what every candle of one paint shares (painter, series, layout, bar style, half body
// width, whether ticks are drawn), so Draw needs only a column and four prices.
struct TCandlePainter {
    QPainter& p;
    const TBigCandleSeries& s;
    const TChartLayout& l;
    int style;
    int half;
    bool ticks;

    QColor Colour(TColor pointColor, double open, double close) const {
        // Any point colour other than kDefaultColor draws in the highlight colour; Paint passes
        // kHighlightColor for the hovered candle and the point's own colour otherwise.
        if (pointColor != kDefaultColor) return TColorToQColor(kHighlightColor);
        // Equal open and close count as a down candle.
        return TColorToQColor(close > open ? s.UpCloseColor : s.DownCloseColor);
    }

    void Draw(int x, double open, double high, double low, double close, TColor pointColor) {
        const QColor c = Colour(pointColor, open, close);
        const int yo = l.Price.ToPixel(open);
        const int yc = l.Price.ToPixel(close);
        const int yh = l.Price.ToPixel(high);
        const int yl = l.Price.ToPixel(low);
        // Bar style: a high-low line, or a single point when both land on one pixel, plus an open
        // tick to the left and a close tick to the right, each starting one pixel clear of the
        // line.
        if (style == csCandleBar) {
            p.setPen(SolidPen(c));
            if (yh == yl)
                p.drawPoint(x, yh);
            else
                p.drawLine(x, yh, x, yl);
            if (ticks && s.ShowOpenTick) p.drawLine(x - half - 1, yo, x - 1, yo);
            if (ticks && s.ShowCloseTick) p.drawLine(x + 1, yc, x + half + 1, yc);
            return;
        }
        // Body spans the open and close pixels; in candlestick style the wicks start one pixel
        // outside the body so they never overlap it.
        const int top = std::min(yo, yc);
        int bottom = std::max(yo, yc);
        const QColor wick = s.PenVisible ? TColorToQColor(s.PenColor) : c;
        if (style == csCandleStick) {
            p.setPen(SolidPen(wick));
            if (yh < top) p.drawLine(x, yh, x, top - 1);
            if (yl > bottom) p.drawLine(x, bottom + 1, x, yl);
        }
        // Equal open and close draws a flat line of body width instead of a zero-height body.
        if (open == close) {
            p.setPen(SolidPen(c));
            p.drawLine(x - half, yo, x + half, yo);
            return;
        }
        if (!s.PenVisible) ++bottom;
        const QRect body(x - half, top, 2 * half + 1, bottom - top + 1);
        const bool rising = close > open;
        // When up and down colours are the same, rising candles are drawn hollow so they stay
        // distinguishable from falling ones; the rectangle is shrunk by one pixel so its outline
        // covers the same pixels as a filled body.
        const bool hollow = rising && s.UpCloseColor == s.DownCloseColor;
        if (hollow) {
            p.setPen(SolidPen(c));
            p.setBrush(Qt::NoBrush);
            p.drawRect(body.adjusted(0, 0, -1, -1));
            return;
        }
        p.fillRect(body, c);
        // An outline is added only to bodies at least 3 by 3 pixels; smaller ones are fill alone.
        if (s.PenVisible && body.width() > 2 && body.height() > 2) {
            p.setPen(SolidPen(TColorToQColor(s.PenColor)));
            p.setBrush(Qt::NoBrush);
            p.drawRect(body.adjusted(0, 0, -1, -1));
        }
    }
};

// Value marks: the open left and the close right of the candle (HorizGap
// plus half the mark's width from its centre), the high above and the low
// below it (VertGap).
void DrawValueMarks(QPainter& p, const TBigCandleSeries& s, const TChartLayout& l, int first,
                    int last, const TChartSettings& st) {
    const QFont font = st.RightFont.ToQFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(TColorToQColor(st.RightFont.Color));
    const int d = s.ValueDecimals;
    // Added to a price's pixel, this places the text's vertical centre on it: ascent 12 and height
    // 16 give a baseline 4 px below.
    const int middle = fm.ascent() - fm.height() / 2; // baseline offset of a centred text
    for (int i = first; i <= last; ++i) {
        if (s.IsNull(i)) continue;
        const int x = l.Bottom.ToPixel(s.X(i));
        const QString open = PriceText(s.Open(i), d);
        const QString close = PriceText(s.Close(i), d);
        const QString high = PriceText(s.High(i), d);
        const QString low = PriceText(s.Low(i), d);
        p.drawText(QPoint(x - s.HorizGap - fm.horizontalAdvance(open),
                          l.Price.ToPixel(s.Open(i)) + middle),
                   open);
        p.drawText(QPoint(x + s.HorizGap, l.Price.ToPixel(s.Close(i)) + middle), close);
        p.drawText(QPoint(x - fm.horizontalAdvance(high) / 2,
                          l.Price.ToPixel(s.High(i)) - s.VertGap - fm.descent()),
                   high);
        p.drawText(QPoint(x - fm.horizontalAdvance(low) / 2,
                          l.Price.ToPixel(s.Low(i)) + s.VertGap + fm.ascent()),
                   low);
    }
}

} // namespace

// The right axis width is the tick, a gap, the widest label and a gap; the plot gets the rest
// minus a one-pixel separator. Example: an 800 by 600 rectangle at 0,0 with no title, 50 px labels
// and a 15 px bottom font gives axis width 58, plot width 741, bottom height 21 and plot height
// 578.
TChartLayout TChartPainter::Layout(const TChartScene& scene, const QRect& rect) {
    TChartLayout l;
    const TChartSettings& st = scene.Settings;
    const TChartView& v = scene.View;
    l.Chart = rect;
    const QFontMetrics rfm(st.RightFont.ToQFont());
    const QFontMetrics bfm(st.BottomFont.ToQFont());
    l.LabelHeight = bfm.height();
    // Day separator labels are measured with this fixed sample so every label reserves the same
    // width.
    l.DayLabelWidth = bfm.horizontalAdvance(QStringLiteral("00.00.00"));

    int top = rect.top();
    if (st.ShowTitle && !st.Title.isEmpty()) {
        // The title uses the right font, and its height plus a margin above and below is taken
        // from the top.
        const QFontMetrics tfm(st.RightFont.ToQFont());
        const int h = tfm.height() + 2 * kTitleMargin;
        l.Title = QRect(rect.left(), top, rect.width(), h);
        top += h;
    }
    int labelWidth = PriceLabelWidth(rfm, v.PriceMin, v.PriceMax, st.Decimals);
    // Only visible bands widen the axis.
    for (const TChartBand& b : scene.Bands)
        if (b.Visible)
            labelWidth = std::max(labelWidth, PriceLabelWidth(rfm, b.Min, b.Max, b.Decimals));
    const int axisWidth = kTickLength + kAxisGap + labelWidth + kAxisGap;
    const int bottomHeight = kTickLength + bfm.height() + kAxisGap;

    // Both plot sizes are clamped at 0 for a rectangle too small for the axes; Paint then draws
    // only the background and title.
    const int plotWidth = std::max(rect.width() - axisWidth - 1, 0);
    const int plotHeight = std::max(rect.bottom() + 1 - top - bottomHeight - 1, 0);
    l.Plot = QRect(rect.left(), top, plotWidth, plotHeight);
    l.RightAxis = QRect(l.Plot.left() + plotWidth + 1, top, axisWidth, plotHeight);
    l.BottomAxis = QRect(rect.left(), top + plotHeight + 1, plotWidth, bottomHeight);

    // The bottom map spreads the view's x window, in bar index units, over the plot width.
    l.Bottom.Min = v.BottomMin;
    l.Bottom.Max = v.BottomMax;
    l.Bottom.StartPx = l.Plot.left();
    l.Bottom.EndPx = l.Plot.left() + plotWidth;
    l.Price =
        VerticalMap(l.Plot, scene.PriceStartPercent, scene.PriceEndPercent, v.PriceMin, v.PriceMax);
    for (const TChartBand& b : scene.Bands)
        l.Bands.append(VerticalMap(l.Plot, b.StartPercent, b.EndPercent, b.Min, b.Max));
    return l;
}

QList<double> TChartPainter::PriceLabelValues(double min, double max, int decimals, int heightPx,
                                              int labelHeightPx) {
    QList<double> out;
    // An empty, reversed or non-finite window, or no height, yields no labels.
    if (!(max > min) || heightPx <= 0 || !std::isfinite(min) || !std::isfinite(max)) return out;
    const int d = std::clamp(decimals, 0, 10);
    const double range = max - min;
    const int maxLabels = std::max(1, heightPx / std::max(2 * labelHeightPx, 1));
    const double smallest = std::pow(10.0, -d);
    double step = smallest;
    // 1, 2, 5 x 10^k, at least one unit of the last decimal.
    for (double base = smallest; base < range * 1e6; base *= 10) {
        bool found = false;
        for (double m : {1.0, 2.0, 5.0}) {
            step = base * m;
            if (range / step <= maxLabels) {
                found = true;
                break;
            }
        }
        if (found) break;
    }
    // The 1e-9 tolerances keep values that lie on a step despite rounding, such as the end value
    // 1.25 above.
    const double first = std::ceil(min / step - 1e-9);
    for (double k = first; k * step <= max + step * 1e-9; k += 1) {
        out.append(k * step);
        // Caps the output at 1001 values so a very small step cannot run away.
        if (out.size() > 1000) break;
    }
    return out;
}

void TChartPainter::Paint(QPainter& p, const QRect& rect, const TChartScene& scene) const {
    const TChartLayout l = Layout(scene, rect);
    const TChartSettings& st = scene.Settings;
    const TChartView& v = scene.View;
    p.save();
    // Lines and fills are drawn without antialiasing so one-pixel lines stay sharp; text stays
    // antialiased.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setClipRect(rect);

    // Background
    if (st.GradientVisible) {
        QLinearGradient g;
        // Direction 0 runs top to bottom, 1 bottom to top, 2 left to right, 3 right to left; other
        // values run as 0.
        switch (st.GradientDirection) {
        case 1:
            g = QLinearGradient(rect.bottomLeft(), rect.topLeft());
            break;
        case 2:
            g = QLinearGradient(rect.topLeft(), rect.topRight());
            break;
        case 3:
            g = QLinearGradient(rect.topRight(), rect.topLeft());
            break;
        default:
            g = QLinearGradient(rect.topLeft(), rect.bottomLeft());
            break;
        }
        // The balance moves the point where both colours mix evenly.
        const QColor a = TColorToQColor(st.GradientStart);
        const QColor b = TColorToQColor(st.GradientEnd);
        g.setColorAt(0, a);
        // The balance, clamped to 1..99, is where the even mix sits: 30 puts it 30 percent along,
        // so black to white shows (127,127,127) there.
        g.setColorAt(std::clamp(st.GradientBalance, 1, 99) / 100.0,
                     QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                            (a.blue() + b.blue()) / 2));
        g.setColorAt(1, b);
        p.fillRect(rect, g);
    } else {
        p.fillRect(rect, TColorToQColor(st.BackColor));
    }

    const QFont rightFont = st.RightFont.ToQFont();
    const QFont bottomFont = st.BottomFont.ToQFont();
    const QFontMetrics rfm(rightFont);
    const QFontMetrics bfm(bottomFont);

    // Title
    if (!l.Title.isEmpty()) {
        p.setFont(rightFont);
        p.setPen(TColorToQColor(st.RightFont.Color));
        p.drawText(l.Title, Qt::AlignCenter, st.Title);
    }

    if (l.Plot.width() <= 0 || l.Plot.height() <= 0) {
        p.restore();
        return;
    }

    const TBigCandleSeries* candle = scene.Candle;
    const int n = candle ? candle->Count() : 0;
    const TVisibleRange vis = VisiblePoints(n, v.BottomMin, v.BottomMax);
    const int axisX = l.Plot.left() + l.Plot.width(); // the price axis line

    // Price axes: grid, line, ticks, labels
    auto drawVertAxis = [&](const TChartAxisMap& m, int decimals, bool grid) {
        // Min and max are ordered first, so a map whose Min is above its Max still gets labels;
        // the label budget is the map's own pixel span.
        const QList<double> values =
            PriceLabelValues(std::min(m.Min, m.Max), std::max(m.Min, m.Max), decimals,
                             m.EndPx - m.StartPx, rfm.height());
        p.setFont(rightFont);
        for (double value : values) {
            const int y = m.ToPixel(value);
            if (y < m.StartPx || y > m.EndPx) continue;
            if (grid && st.RightGridVisible) {
                p.setPen(DotPen(TColorToQColor(st.RightGridColor)));
                p.drawLine(l.Plot.left(), y, axisX - 1, y);
            }
            p.setPen(SolidPen(TColorToQColor(st.AxisColor)));
            p.drawLine(axisX, y, axisX + kTickLength, y);
            p.setPen(TColorToQColor(st.RightFont.Color));
            const QString text = AxisText(value, decimals);
            // Keeps each label inside the axis span; when the span is shorter than the font, the
            // label sits at StartPx.
            const int ty = std::clamp(y - rfm.height() / 2, m.StartPx,
                                      std::max(m.StartPx, m.EndPx - rfm.height()));
            p.drawText(QRect(axisX + kTickLength + kAxisGap, ty, l.RightAxis.width(), rfm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        p.setPen(SolidPen(TColorToQColor(st.AxisColor)));
        p.drawLine(axisX, m.StartPx, axisX, std::max(m.StartPx, m.EndPx - 1));
    };
    // Only the price axis draws horizontal grid lines; band axes draw ticks and labels alone.
    drawVertAxis(l.Price, st.Decimals, true);
    for (int k = 0; k < scene.Bands.size(); ++k)
        if (scene.Bands[k].Visible) drawVertAxis(l.Bands[k], scene.Bands[k].Decimals, false);

    // Bottom axis: line, labels at bar indices and the grid
    const int bottomY = l.Plot.top() + l.Plot.height();
    p.setPen(SolidPen(TColorToQColor(st.AxisColor)));
    p.drawLine(l.Plot.left(), bottomY, axisX, bottomY);
    if (vis.Valid) {
        // The 1e-9 floor avoids a division by zero when the x window is empty.
        const double pxPerBar = l.Bottom.Size() / std::max(v.BottomMax - v.BottomMin, 1e-9);
        // Intraday charts label times, day and longer intervals label dates; the sample decides
        // the label step.
        const QString sample =
            st.Interval > 0 ? QStringLiteral("00:00") : QStringLiteral("00.00.0000");
        const int step = LabelStep(pxPerBar, bfm.horizontalAdvance(sample));
        p.setFont(bottomFont);
        // Labels fall on multiples of step, so they stay on the same bars while scrolling: with
        // First 37 and step 15 the loop starts at 30, skips it and draws 45, 60 and so on.
        for (int i = vis.First - vis.First % step; i <= vis.Last; i += step) {
            if (i < vis.First) continue;
            const int x = l.Bottom.ToPixel(i);
            if (st.BottomGridVisible) {
                p.setPen(DotPen(TColorToQColor(st.BottomGridColor)));
                p.drawLine(x, l.Plot.top(), x, bottomY - 1);
            }
            p.setPen(SolidPen(TColorToQColor(st.AxisColor)));
            p.drawLine(x, bottomY, x, bottomY + kTickLength);
            const QString text = BottomAxisLabel(*candle, i, st.Interval, st.TimeTypeGMT);
            const int w = bfm.horizontalAdvance(text);
            // A label cut by the plot's left edge is left out, while its tick and grid line are
            // kept.
            if (x - w / 2 < l.Plot.left()) continue;
            p.setPen(TColorToQColor(st.BottomFont.Color));
            p.drawText(QRect(x - w / 2, bottomY + kTickLength, w + 1, bfm.height()),
                       Qt::AlignLeft | Qt::AlignTop, text);
        }
    }

    // Series, inside the plot
    p.save();
    p.setClipRect(l.Plot);
    if (candle && candle->Active && vis.Valid) {
        const int style = st.BarType;
        const int first = vis.First;
        const int last = vis.Last;
        // Null points are never highlighted.
        auto pointColor = [&](int i) {
            return i == st.HighlightIndex && !candle->IsNull(i) ? kHighlightColor
                                                                : candle->Color(i);
        };
        if (style == csLine) {
            QPolygon line;
            for (int i = first; i <= last; ++i)
                if (!candle->IsNull(i))
                    line << QPoint(l.Bottom.ToPixel(candle->X(i)),
                                   l.Price.ToPixel(candle->Close(i)));
            p.setPen(SolidPen(TColorToQColor(candle->UpCloseColor)));
            p.drawPolyline(line);
        } else {
            // The candle width follows the plot width and ccWin; a result of 0 falls back to the
            // series' own width.
            int width = CandleWidth(l.Plot.width(), v.ccWin);
            if (width == 0) width = candle->CandleWidth;
            const int half = CandleHalfWidth(CandleLayoutWidth(width));
            const double span =
                l.Bottom.ToPixelF(candle->X(last)) - l.Bottom.ToPixelF(candle->X(first));
            const int count = last - first + 1;
            // In dense drawing, candles sharing pixel columns are merged into one per column, and
            // open/close ticks and value marks are left out.
            const bool dense = DenseDrawingNeeded(style, count, span);
            // The mean pixel distance between neighbouring visible candles, 0 for a single candle.
            const double neighbour = count > 1 ? span / (count - 1) : 0;
            TCandlePainter cp{p,     *candle, l,
                              style, half,    !dense && OpenCloseTicksVisible(count, neighbour)};
            if (dense) {
                std::vector<int> columns(static_cast<size_t>(count));
                for (int i = first; i <= last; ++i)
                    columns[static_cast<size_t>(i - first)] = l.Bottom.ToPixel(candle->X(i));
                const QList<TDrawCandle> merged = MergeDenseCandles(*candle, first, last, columns);
                for (const TDrawCandle& c : merged) {
                    TColor colour = c.Color;
                    // A merged candle is highlighted when the hovered index lies among the candles
                    // it covers.
                    if (st.HighlightIndex >= c.First && st.HighlightIndex <= c.Last)
                        colour = kHighlightColor;
                    cp.Draw(c.Column, c.Open, c.High, c.Low, c.Close, colour);
                }
            } else {
                for (int i = first; i <= last; ++i) {
                    if (candle->IsNull(i)) continue;
                    cp.Draw(l.Bottom.ToPixel(candle->X(i)), candle->Open(i), candle->High(i),
                            candle->Low(i), candle->Close(i), pointColor(i));
                }
                if (candle->MarksVisible) DrawValueMarks(p, *candle, l, first, last, st);
            }
        }
    }

    // Indicator and percent-change lines
    auto drawLine = [&](const TChartLineSeries& s) {
        // Inactive or empty series draw nothing; points up to one bar outside the x window are
        // kept so lines reach the plot's edges.
        if (!s.Active || s.Count() == 0) return;
        const TChartAxisMap& m = l.VertAxis(s.VertAxis);
        QPolygon poly;
        for (int i = 0; i < s.Count(); ++i) {
            const double x = s.X[static_cast<size_t>(i)];
            if (x < v.BottomMin - 1 || x > v.BottomMax + 1) continue;
            poly << QPoint(l.Bottom.ToPixel(x), m.ToPixel(s.Y[static_cast<size_t>(i)]));
        }
        QPen pen(TColorToQColor(s.Color));
        pen.setWidth(std::max(s.PenWidth, 1));
        pen.setStyle(PenStyleOf(s.PenStyle));
        p.setPen(pen);
        // A single point is drawn as a dot, since a one-point polyline shows nothing.
        if (poly.size() == 1)
            p.drawPoint(poly.first());
        else
            p.drawPolyline(poly);
    };
    for (const TChartLineSeries* s : scene.Lines)
        if (s) drawLine(*s);
    // Percent-change lines are read by number from 1 to kCount; numbers without a line are
    // skipped.
    if (scene.PCC)
        for (int i = 1; i <= TPCCFunction::kCount; ++i)
            if (const TChartLineSeries* s = scene.PCC->Line(i)) drawLine(*s);

    // Day separators
    if (candle && st.Interval > 0 && vis.Valid && vis.Count() > 1 &&
        (st.DaySep || st.ShowDaySepLine)) {
        std::vector<double> times;
        std::vector<double> xs;
        times.reserve(static_cast<size_t>(vis.Count()));
        xs.reserve(static_cast<size_t>(vis.Count()));
        for (int i = vis.First; i <= vis.Last; ++i) {
            times.push_back(candle->RealDate(i));
            xs.push_back(l.Bottom.ToPixelF(candle->X(i)));
        }
        TDaySepInput in;
        in.PlotLeft = l.Plot.left();
        in.PlotRight = l.Plot.left() + l.Plot.width();
        in.PlotTop = l.Plot.top();
        in.PlotBottom = bottomY;
        in.LabelWidth = l.DayLabelWidth;
        in.LabelHeight = l.LabelHeight;
        in.Labels = st.DaySep;
        const QList<TDaySeparator> seps = DaySeparators(times, xs, st.Interval, in);
        if (st.ShowDaySepLine) {
            p.setPen(DotPen(TColorToQColor(st.DaySepColor)));
            p.setBackgroundMode(Qt::TransparentMode);
            for (const TDaySeparator& sep : seps) {
                if (!sep.DrawLine) continue;
                // The fractional x is floored so a line falls on the same pixel column as the bar.
                const int x = static_cast<int>(std::floor(sep.X));
                p.drawLine(x, l.Plot.top(), x, sep.LineBottom - 1);
            }
        }
        if (st.DaySep) {
            p.setFont(bottomFont);
            const QColor back = DayLabelBackground(st);
            for (const TDaySeparator& sep : seps) {
                if (!sep.DrawLabel) continue;
                // Each label sits on the plot's bottom edge and is filled with the background
                // first so grid and lines do not show through.
                const QRect box(sep.LabelLeft, bottomY - l.LabelHeight,
                                bfm.horizontalAdvance(sep.Label), l.LabelHeight);
                p.fillRect(box, back);
                p.setPen(TColorToQColor(st.BottomFont.Color));
                p.drawText(box, Qt::AlignLeft | Qt::AlignBottom, sep.Label);
            }
        }
    }

    // Current price line
    const int lastNonNull = candle ? candle->LastNonNullIndex() : -1;
    const bool showPrice = vis.Valid && lastNonNull >= 0;
    double priceY = 0;
    if (showPrice) priceY = l.Price.ToPixel(candle->Close(lastNonNull));
    // The line is drawn only strictly inside the price span, while the tag below also accepts
    // EndPx.
    if (showPrice && st.ShowCurrentPriceLine && priceY >= l.Price.StartPx &&
        priceY < l.Price.EndPx) {
        p.setPen(DotPen(TColorToQColor(st.CurrentPriceColor)));
        p.drawLine(l.Plot.left(), int(priceY), axisX - 1, int(priceY));
    }
    // Ends the plot clip, so the tag can be drawn on the price axis.
    p.restore();

    // Current price tag on the price axis
    if (showPrice && st.ShowCurrentPrice && priceY >= l.Price.StartPx && priceY <= l.Price.EndPx) {
        p.setFont(rightFont);
        const QString text = AxisText(candle->Close(lastNonNull), st.Decimals);
        const int w = rfm.horizontalAdvance(text) + 2;
        const int h = rfm.height();
        int top = int(priceY) - h / 2;
        // Keeps the tag one pixel inside the price span; when the span is shorter than the tag, it
        // sits at StartPx + 1.
        top = std::clamp(top, l.Price.StartPx + 1,
                         std::max(l.Price.StartPx + 1, l.Price.EndPx - 1 - h));
        const QRect box(axisX + kTickLength + kAxisGap - 1, top, w, h);
        const QColor tag = TColorToQColor(st.RightFont.Color);
        p.fillRect(box, tag);
        p.setPen(ChartTextBackground(st));
        p.drawText(box, Qt::AlignCenter, text);
    }
    p.restore();
}

} // namespace kx
