/*
 * Applies the pure QRect layout functions of ws_Utils to live widgets, and converts the layout
 * file's fonts and colours to and from QFont and QColor. Each placement function drops null
 * widgets, reads their geometries, lets the pure form compute new rectangles and sets only those
 * that changed. Exceptions are logged under the function's name. ToQFont and FromQFont take the
 * point size plainly, while WinFontToQFont and WinFontFromQFont follow the quote and news windows'
 * 96 dpi size and height rules.
 */
#include "ws_UtilsUi.h"

#include <QFontMetrics>

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace kx {

namespace {

QList<QWidget*> NonNull(const QList<QWidget*>& controls) {
    QList<QWidget*> out;
    for (QWidget* w : controls)
        if (w) out.append(w);
    return out;
}

QList<QRect> Geometries(const QList<QWidget*>& controls) {
    QList<QRect> out;
    for (QWidget* w : controls)
        out.append(w->geometry());
    return out;
}

// Stops at the shorter list and skips unchanged rectangles, so setGeometry is called only for
// widgets that actually move or resize.
void Apply(const QList<QWidget*>& controls, const QList<QRect>& rects) {
    for (qsizetype i = 0; i < controls.size() && i < rects.size(); ++i)
        if (controls[i]->geometry() != rects[i]) controls[i]->setGeometry(rects[i]);
}

int ParentWidth(const QList<QWidget*>& controls) {
    // Only the first control's parent gives the width; 0 when it has none.
    QWidget* parent = controls.isEmpty() ? nullptr : controls.first()->parentWidget();
    return parent ? parent->width() : 0;
}

// Applies a row or column form to the widgets; a control without a parent
// is left alone by the width-bound forms.
template <class F>
void Place(const char* prefix, const QList<QWidget*>& controls, bool needsParent, F layout) {
    try {
        const QList<QWidget*> ws = NonNull(controls);
        if (ws.isEmpty()) return;
        // For Alw, Acr and Ach, a first control without a parent leaves the whole list unplaced
        // rather than laying it out against a width of 0.
        if (needsParent && !ws.first()->parentWidget()) return;
        Apply(ws, layout(Geometries(ws), ParentWidth(ws)));
    } catch (const std::exception& e) {
        ErrorLog(QLatin1String(prefix) + ExceptionText(e));
    }
}

} // namespace

void CheckSizeAndPosition(QWidget* window, int margin, bool enforceMinimum, int minHeight,
                          int minWidth) {
    try {
        if (!window) return;
        QScreen* screen = window->screen();
        // A window that is not on a screen is left where it is.
        if (!screen) return;
        const QRect r = CheckSizeAndPosition(window->geometry(), screen->availableVirtualGeometry(),
                                             margin, enforceMinimum, minHeight, minWidth);
        if (r != window->geometry()) window->setGeometry(r);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CheckSizeAndPosition: ") + ExceptionText(e));
    }
}

void Acl(const QList<QWidget*>& controls) {
    Place("Acl: ", controls, false, [](const QList<QRect>& r, int) { return Acl(r); });
}

void Acb(const QList<QWidget*>& controls) {
    Place("Acb: ", controls, false, [](const QList<QRect>& r, int) { return Acb(r); });
}

void Alw(const QList<QWidget*>& controls) {
    Place("Alw: ", controls, true, [](const QList<QRect>& r, int w) { return Alw(r, w); });
}

void Acr(const QList<QWidget*>& controls) {
    Place("Acr: ", controls, true, [](const QList<QRect>& r, int w) { return Acr(r, w); });
}

void Ach(const QList<QWidget*>& controls) {
    Place("Ach: ", controls, true, [](const QList<QRect>& r, int w) { return Ach(r, w); });
}

void Lch(QWidget* label, QWidget* control) {
    try {
        if (!label || !control) return;
        const QRect r = Lch(label->geometry(), control->geometry());
        if (r != label->geometry()) label->setGeometry(r);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Lch: ") + ExceptionText(e));
    }
}

QFont ToQFont(const TKxFont& font) {
    QFont f(font.name);
    // Size wins over height. A height of either sign becomes its absolute pixel size, so -16 and
    // 16 both give 16 px.
    if (font.size > 0)
        f.setPointSize(font.size);
    else if (font.height != 0)
        f.setPixelSize(std::abs(font.height));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeout);
    f.setFixedPitch(font.pitch == fpFixed);
    return f;
}

TKxFont FromQFont(const QFont& font, const QColor& color, const TKxFont& base) {
    TKxFont f = base;
    f.name = font.family();
    if (font.pointSize() > 0) {
        f.size = font.pointSize();
        // Character height in pixels at 96 dots per inch, negative as stored.
        f.height = -static_cast<int>(std::lround(font.pointSize() * 96.0 / 72.0));
    } else if (font.pixelSize() > 0) {
        f.height = -font.pixelSize();
        // For example, 16 px gives lround(12.0) = 12 pt.
        f.size = static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0));
    }
    f.bold = font.bold();
    f.italic = font.italic();
    f.underline = font.underline();
    f.strikeout = font.strikeOut();
    // A non-fixed QFont turns a fixed base pitch into fpDefault and keeps any other base pitch.
    f.pitch = font.fixedPitch() ? fpFixed : (base.pitch == fpFixed ? fpDefault : base.pitch);
    f.color = qint32(FromQColor(color));
    return f;
}

QColor ToQColor(qint64 color) {
    const auto c = static_cast<quint32>(color);
    // The low byte is red, so 0x0000FF is pure red; bits above 23 are ignored.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

qint64 FromQColor(const QColor& color) {
    // Alpha is dropped, and the result stays within 0..0xFFFFFF.
    return qint64(color.red()) | qint64(color.green()) << 8 | qint64(color.blue()) << 16;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // Computed in double, so a*b cannot overflow int, and lround rounds halves away from zero;
    // e.g. MulDiv(9, 96, 72) = 12 and MulDiv(7, 1, 2) = 4.
    return int(std::lround(double(a) * double(b) / double(c)));
}

namespace {
constexpr int kPixelsPerInch = 96;
constexpr int kMaxFontPixels = 400;
} // namespace

QFont WinFontToQFont(const TKxFont& font, const QString& defaultName) {
    QFont f(font.name.trimmed().isEmpty() ? defaultName : font.name);
    // The size is set after the height and decides when it is given.
    const int h = font.size != 0 ? -MulDiv(font.size, kPixelsPerInch, 72) : font.height;
    if (h < 0) {
        f.setPixelSize(std::min(-h, kMaxFontPixels));
    } else if (h > 0) {
        int px = std::min(h, kMaxFontPixels);
        f.setPixelSize(px);
        // Shrinks one pixel at a time until the font's whole line height is at most h, stopping at
        // 1 px.
        while (px > 1 && QFontMetrics(f).height() > h)
            f.setPixelSize(--px);
    }
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeout);
    f.setFixedPitch(font.pitch == fpFixed);
    return f;
}

TKxFont WinFontFromQFont(const QFont& font, const TKxFont& base) {
    TKxFont f = base;
    f.name = font.family();
    int px = font.pixelSize();
    // A point-sized font is converted at 96 dpi; e.g. 10.5 pt gives lround(14.0) = 14 px.
    if (px <= 0) px = int(std::lround(font.pointSizeF() * kPixelsPerInch / 72.0));
    // A font with neither a pixel nor a point size falls back to 15 px.
    if (px <= 0) px = 15;
    f.height = -px;
    // For example, 15 px gives MulDiv(15, 72, 96) = lround(11.25) = 11 pt.
    f.size = MulDiv(px, 72, kPixelsPerInch);
    if (f.size == 0) f.size = 1;
    f.pitch = font.fixedPitch() ? fpFixed : fpDefault;
    f.bold = font.bold();
    f.italic = font.italic();
    f.underline = font.underline();
    f.strikeout = font.strikeOut();
    return f;
}

} // namespace kx
