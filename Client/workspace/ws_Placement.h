// The placement every workspace window writes first (the base reserve) and
// the arithmetic that fits saved bounds to a child area of another size.
// Pure functions; the window class applies the results.
#pragma once

#include "ws_FileOperations.h"

#include <QRect>

namespace kx {

// What a window knows about its placement (the fields of the window base).
struct TWsPlacement {
    // Saved normal bounds (restored or shown again with them).
    qint32 sLeft = 0, sTop = 0, sWidth = 0, sHeight = 0;
    // 0 normal, 1 minimised, 2 maximised: the state to restore.
    quint8 sState = 0;
    // Bounds the user last gave the window in normal state.
    qint32 mLeft = 0, mTop = 0, mWidth = 0, mHeight = 0;
    // The child area's size when the m-bounds were taken.
    qint32 fWidth = 0, fHeight = 0;
    // Style bits at saving time (WS_CAPTION tells whether the caption shows).
    qint32 style = qint32(WS_CAPTION);
    bool flag_NoResize = false;
    bool Tracked = false;
};

// What SaveWS needs to know of the live window.
struct TWsWindowNow {
    QRect bounds;  // current bounds (normal state)
    int state = 0; // current state: 0 normal, 1 minimised, 2 maximised
    bool captionShown = true;
};

// Writes the base reserve (after WinType) as the window base's SaveWS does:
// the s-bounds and sState (2 when maximised) unless the window is normal and
// tracked, in which case its current bounds and state 0.
void SavePlacement(TwsFileOperations& ops, const TWsPlacement& p, const TWsWindowNow& now);

// The result of reading a base reserve and fitting it to a W x H area.
struct TWsPlacementLoaded {
    TWsPlacement p;           // sState, m-bounds, f-size, style, flag_NoResize as read
                              // (f-size corrected); s-bounds = bounds; Tracked false
    QRect bounds;             // where to put the window
    bool setCaption = false;  // version >= 8: the saved style decides the caption
    bool captionShown = true; // when setCaption
};

// Reads the base reserve (ops.wsVersion decides the version rules) and
// computes the bounds for a child area of areaW x areaH. Raises
// EfrmMDILoadWSException after ending the reserve without checks.
TWsPlacementLoaded LoadPlacement(TwsFileOperations& ops, int areaW, int areaH);

// The fitting of LoadPlacement alone (steps after the read): saved
// left/top/width/height, the m-bounds and f-size, to an area W x H.
QRect FitLoadedBounds(const QRect& saved, const TWsPlacement& p, int areaW, int areaH);

// One window's part of the main-window resize: new s-bounds (untracked,
// not normal or sState != 0) or new current bounds. Windows with
// flag_NoResize are not passed here.
struct TWsRescale {
    bool moveWindow = false; // true: apply `bounds` to the window; false: only the s-bounds
    QRect bounds;
};
TWsRescale RescaleOnResize(const TWsPlacement& p, const QRect& current, bool normalState, int areaW,
                           int areaH);

// Rounding to nearest, halves to even (as the stored bounds expect).
qint32 WsRound(double v);

} // namespace kx
