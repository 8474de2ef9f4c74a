/*
 * Writes and reads the placement part that each workspace window stores first, and rescales saved
 * bounds to a child area of another size. SavePlacement writes either the saved s-bounds or the
 * live bounds, then the m-bounds, the f-size, the style and the no-resize flag. LoadPlacement
 * reads the same fields back in the same order, fits them with FitLoadedBounds and sets the
 * s-bounds to the result. RescaleOnResize uses the same proportion, m-bounds times area divided by
 * f-size, when the main window changes size. WsRound, ClampCoord and the size-range check keep
 * this arithmetic within qint32 and away from division by zero.
 */
#include "ws_Placement.h"

#include "mn_Log.h"
#include "ws_Utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx {

namespace {

// Accepts 1..10000. Callers replace anything else (zero, negative or absurd values from a file)
// with a fallback, which is why a zero f-size never becomes a divisor.
bool InSizeRange(qint32 v) {
    return v >= 1 && v <= 10000;
}

// The 15-pixel snap: an edge that ends up near the area's edge is put 4
// pixels inside it.
void Snap(qint32 areaW, qint32 areaH, qint32 left, qint32 top, qint32& width, qint32& height) {
    // Example: areaH 600, top 10 and height 580 leave a gap of 10, within 15, so height becomes
    // 600 - 10 - 4 = 586. An edge up to 15 pixels past the area's edge is pulled in the same way.
    // The 64-bit subtraction keeps far-off values from overflowing.
    if (std::llabs(qint64(areaH) - top - height) <= 15) height = areaH - top - 4;
    if (std::llabs(qint64(areaW) - left - width) <= 15) width = areaW - left - 4;
}

// Coordinates from a file can be anything; far beyond any screen they are
// brought in so that no rectangle arithmetic overflows.
qint32 ClampCoord(qint64 v) {
    // Plus or minus one million leaves room to add two coordinates without leaving qint32.
    return qint32(std::clamp<qint64>(v, -1000000, 1000000));
}

} // namespace

qint32 WsRound(double v) {
    // NaN gives 0, and values at or beyond the qint32 limits saturate, so the final cast never
    // meets an out-of-range double.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<qint32>::min();
    constexpr double hi = std::numeric_limits<qint32>::max();
    if (v <= lo) return std::numeric_limits<qint32>::min();
    if (v >= hi) return std::numeric_limits<qint32>::max();
    // Nearest, halves to even.
    const double f = std::floor(v);
    const double diff = v - f;
    double r = f;
    // Examples: 2.5 has floor 2 (even) and stays 2; 3.5 has floor 3 (odd) and becomes 4; 2.6
    // becomes 3. For -2.5 the floor is -3 and fmod gives -1, not zero, so the result is -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) r = f + 1;
    return qint32(r);
}

void SavePlacement(TwsFileOperations& ops, const TWsPlacement& p, const TWsWindowNow& now) {
    KxGuard(QStringLiteral("TfrmMDI.SaveWS: "), [&] {
        ops.ZapasBeginSave();
        // A minimised, maximised or untracked window has its restore bounds only in the s-fields,
        // so those are written. A normal, tracked window writes its live bounds with state 0
        // instead.
        if (now.state != 0 || !p.Tracked) {
            ops.PutInt(p.sLeft, true, QStringLiteral("sLeft"));
            ops.PutInt(p.sTop, true, QStringLiteral("sTop"));
            ops.PutInt(p.sWidth, true, QStringLiteral("sWidth"));
            ops.PutInt(p.sHeight, true, QStringLiteral("sHeight"));
            // A window that is maximised right now is stored as 2, whatever sState says.
            ops.PutInt(now.state == 2 ? 2 : qint32(p.sState), true,
                       QStringLiteral("WindowState/sState"));
        } else {
            ops.PutInt(now.bounds.left(), true, QStringLiteral("Left"));
            ops.PutInt(now.bounds.top(), true, QStringLiteral("Top"));
            ops.PutInt(now.bounds.width(), true, QStringLiteral("Width"));
            ops.PutInt(now.bounds.height(), true, QStringLiteral("Height"));
            ops.PutInt(0, true, QStringLiteral("WindowState"));
        }
        ops.PutInt(p.mLeft, true, QStringLiteral("mLeft"));
        ops.PutInt(p.mTop, true, QStringLiteral("mTop"));
        ops.PutInt(p.mWidth, true, QStringLiteral("mWidth"));
        ops.PutInt(p.mHeight, true, QStringLiteral("mHeight"));
        ops.PutInt(p.fWidth, true, QStringLiteral("fWidth"));
        ops.PutInt(p.fHeight, true, QStringLiteral("fHeight"));
        // The caption bit follows what the live window shows, not the stored style; the other bits
        // are written as stored. From version 8 on, loading reads this bit back to decide the
        // caption.
        const quint32 style =
            now.captionShown ? quint32(p.style) | WS_CAPTION : quint32(p.style) & ~WS_CAPTION;
        const qint32 styleBits = qint32(style);
        ops.PutParam(&styleBits, wtLongint, true, QStringLiteral("GWL_STYLE"));
        ops.PutBool(p.flag_NoResize, true, QStringLiteral("flag_NoResize"));
        ops.ZapasEndSave();
    });
}

// Without flag_NoResize, the size is scaled by area divided by f-size, and so are left and top
// unless they are zero. Example: mWidth 400 taken with fWidth 800, in an area 1000 wide, gives
// width 500; mLeft 100 gives left 125. A saved left or top of exactly 0 stays 0.
QRect FitLoadedBounds(const QRect& saved, const TWsPlacement& p, int areaW, int areaH) {
    // An area outside 1..10000 counts as 100. An unrecorded f-size counts as the area itself,
    // giving a scale of 1.
    const qint32 W = InSizeRange(areaW) ? areaW : 100;
    const qint32 H = InSizeRange(areaH) ? areaH : 100;
    const qint32 fHeight = InSizeRange(p.fHeight) ? p.fHeight : H;
    const qint32 fWidth = InSizeRange(p.fWidth) ? p.fWidth : W;
    qint32 left = saved.left();
    qint32 top = saved.top();
    qint32 width = saved.width();
    qint32 height = saved.height();
    if (!p.flag_NoResize) {
        height = WsRound(double(p.mHeight) * H / fHeight);
        width = WsRound(double(p.mWidth) * W / fWidth);
        if (top != 0) top = ClampCoord(WsRound(double(H) / fHeight * p.mTop));
        if (left != 0) left = ClampCoord(WsRound(double(W) / fWidth * p.mLeft));
        Snap(W, H, left, top, width, height);
    }
    // This catches a zero or huge saved size kept under flag_NoResize, and any scaled result out
    // of range.
    if (!InSizeRange(width)) width = 100;
    if (!InSizeRange(height)) height = 100;
    return QRect(left, top, width, height);
}

TWsPlacementLoaded LoadPlacement(TwsFileOperations& ops, int areaW, int areaH) {
    TWsPlacementLoaded out;
    try {
        // A std::exception from any read ends the reserve with ZapasEndLoad(false), is logged, and
        // is raised again as EfrmMDILoadWSException.
        ops.ZapasBeginLoad();
        const int r = wbReserve;
        const qint32 left = ops.GetInt(r, QStringLiteral("_Left"));
        const qint32 top = ops.GetInt(r, QStringLiteral("_Top"));
        const qint32 width = ops.GetInt(r, QStringLiteral("_Width"));
        const qint32 height = ops.GetInt(r, QStringLiteral("_Height"));
        TWsPlacement& p = out.p;
        // Only the low byte of the stored state is kept.
        p.sState = quint8(ops.GetInt(r, QStringLiteral("sState")) & 0xFF);
        p.mLeft = ops.GetInt(r, QStringLiteral("mLeft"));
        p.mTop = ops.GetInt(r, QStringLiteral("mTop"));
        p.mWidth = ops.GetInt(r, QStringLiteral("mWidth"));
        p.mHeight = ops.GetInt(r, QStringLiteral("mHeight"));
        p.fWidth = ops.GetInt(r, QStringLiteral("fWidth"));
        p.fHeight = ops.GetInt(r, QStringLiteral("fHeight"));
        qint32 style = 0;
        ops.GetParam(&style, wtLongint, r, QStringLiteral("GWL_STYLE"));
        p.style = style;
        // Records before version 19 have no flag; the window is then resizable.
        p.flag_NoResize =
            ops.wsVersion >= 19 ? ops.GetBool(r, QStringLiteral("flag_NoResize")) : false;
        // Before version 8, setCaption stays false and the window keeps its caption as it is.
        if (ops.wsVersion >= 8) {
            out.setCaption = true;
            out.captionShown = (quint32(style) & WS_CAPTION) == WS_CAPTION;
        }
        // Clamping first keeps QRect from overflowing when it derives right and bottom from wild
        // file values.
        const QRect saved(ClampCoord(left), ClampCoord(top), ClampCoord(width), ClampCoord(height));
        out.bounds = FitLoadedBounds(saved, p, areaW, areaH);
        const qint32 W = InSizeRange(areaW) ? areaW : 100;
        const qint32 H = InSizeRange(areaH) ? areaH : 100;
        // The f-size is corrected the same way FitLoadedBounds treated it, so later rescaling uses
        // the same scale.
        if (!InSizeRange(p.fHeight)) p.fHeight = H;
        if (!InSizeRange(p.fWidth)) p.fWidth = W;
        // The s-bounds take the fitted rectangle and Tracked is cleared, so SavePlacement writes
        // these s-fields until Tracked is set again.
        p.Tracked = false;
        p.sLeft = out.bounds.left();
        p.sTop = out.bounds.top();
        p.sWidth = out.bounds.width();
        p.sHeight = out.bounds.height();
        ops.ZapasEndLoad(true);
    } catch (const std::exception& e) {
        const QString text = ExceptionText(e);
        ErrorLog(QStringLiteral("TfrmMDI.LoadWS: ") + text);
        ops.ZapasEndLoad(false);
        throw EfrmMDILoadWSException(text);
    }
    return out;
}

TWsRescale RescaleOnResize(const TWsPlacement& p, const QRect& current, bool normalState, int areaW,
                           int areaH) {
    TWsRescale out;
    // Only a tracked window in normal state with sState 0 is moved itself, starting from its
    // current bounds. Any other window has only its s-bounds recomputed, starting from them.
    const bool moveWindow = p.Tracked && normalState && p.sState == 0;
    const QRect from = moveWindow ? current : QRect(p.sLeft, p.sTop, p.sWidth, p.sHeight);
    // A child area of no size (the main window minimised) says nothing about
    // where the windows belong: leave them as they are.
    if (areaW < 1 || areaH < 1) {
        out.moveWindow = moveWindow;
        out.bounds = from;
        return out;
    }
    const qint32 W = areaW;
    const qint32 H = areaH;
    // An f-size that was never recorded would divide by zero; the current
    // area stands in for it, as on loading.
    const qint32 fWidth = InSizeRange(p.fWidth) ? p.fWidth : W;
    const qint32 fHeight = InSizeRange(p.fHeight) ? p.fHeight : H;
    qint32 width = ClampCoord(WsRound(double(W) * p.mWidth / fWidth));
    qint32 height = ClampCoord(WsRound(double(H) * p.mHeight / fHeight));
    // A start edge within 2 pixels of 0 goes to 0 instead of being scaled, so a window in the
    // corner stays there.
    const qint32 top =
        std::llabs(qint64(from.top())) < 3 ? 0 : ClampCoord(WsRound(double(H) / fHeight * p.mTop));
    const qint32 left =
        std::llabs(qint64(from.left())) < 3 ? 0 : ClampCoord(WsRound(double(W) / fWidth * p.mLeft));
    Snap(W, H, left, top, width, height);
    out.moveWindow = moveWindow;
    out.bounds = QRect(left, top, width, height);
    return out;
}

} // namespace kx
