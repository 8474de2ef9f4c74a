// Placement: what the base reserve holds, how saved bounds are fitted to
// another child area on loading, and the rescaling on a main-window resize.
#include "kx_TestSupport.h"
#include "ws_TestWindows.h"

#include <QBuffer>

namespace kx::test {
namespace {

// WsRound rounds to the nearest integer and sends exact halves to the even neighbour, so 0.5 gives
// 0 and 2.5 gives 2, while 2.4999 and 2.5001 fall either side. The two 1e12 cases show that
// results outside qint32 saturate at 2147483647 and -2147483648 instead of wrapping. The minimum
// is written -2147483647 - 1 because the literal 2147483648 does not fit in int, so negating it
// would give a wider type.
TEST(WsRound, NearestWithHalvesToEven) {
    struct Case {
        double in;
        qint32 out;
    };
    for (const Case& c :
         {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{2.4999, 2},
          Case{2.5001, 3}, Case{-2.6, -3}, Case{1e12, 2147483647}, Case{-1e12, -2147483647 - 1}})
        EXPECT_EQ(WsRound(c.in), c.out) << c.in;
}

// Saved fills in only the m-bounds and the f-size they were recorded against. The s-fields,
// flag_NoResize and Tracked keep TWsPlacement's defaults, and each case sets whichever of those it
// needs.
TWsPlacement Saved(qint32 l, qint32 t, qint32 w, qint32 h, qint32 fw, qint32 fh) {
    TWsPlacement p;
    p.mLeft = l;
    p.mTop = t;
    p.mWidth = w;
    p.mHeight = h;
    p.fWidth = fw;
    p.fHeight = fh;
    return p;
}

// FitLoadedBounds scales the placement's m-bounds by the area over the f-size. The "halves to
// even" case shows that the m-bounds are used, not the saved rectangle: 1,1,5,7 at 2000 x 2000
// into 1000 x 1000 gives 0.5, 0.5, 2.5 and 3.5, which round to 0, 0, 2 and 4. In "left 0 stays 0",
// a factor of 1.5 turns 400 x 300 into 600 x 450, and the right edge of 600 stays inside 1500, so
// no snapping applies.
TEST(WsPlacement, FittingSavedBoundsToTheArea) {
    struct Case {
        const char* what;
        QRect saved;
        TWsPlacement p;
        int W, H;
        QRect want;
    };
    // This case has the same m-bounds and f-size as "double", so only flag_NoResize explains why
    // its saved rectangle comes back unscaled.
    TWsPlacement noResize = Saved(500, 300, 500, 300, 1000, 600);
    noResize.flag_NoResize = true;
    // In "double" the scaled right edge is 1000 + 1000 = 2000, exactly the area width, and the
    // bottom is 1200, the area height. In "no f-size" an fWidth of 0 is enough for the whole area
    // to replace the f-size, even with fHeight 20000, so the factor is 1. A zero width is replaced
    // by 100 before any scaling.
    const Case cases[] = {
        // Doubled area: scaled, then right and bottom snapped 4 pixels short.
        {"double", QRect(500, 300, 500, 300), Saved(500, 300, 500, 300, 1000, 600), 2000, 1200,
         QRect(1000, 600, 996, 596)},
        {"same area", QRect(10, 20, 300, 200), Saved(10, 20, 300, 200, 1000, 600), 1000, 600,
         QRect(10, 20, 300, 200)},
        {"left 0 stays 0", QRect(0, 0, 400, 300), Saved(0, 0, 400, 300, 1000, 600), 1500, 900,
         QRect(0, 0, 600, 450)},
        {"no resize keeps bounds", QRect(500, 300, 500, 300), noResize, 2000, 1200,
         QRect(500, 300, 500, 300)},
        {"width 0 becomes 100", QRect(5, 5, 0, 50), Saved(5, 5, 0, 50, 1000, 600), 1000, 600,
         QRect(5, 5, 100, 50)},
        {"no f-size: the area", QRect(100, 100, 200, 100), Saved(100, 100, 200, 100, 0, 20000),
         1000, 600, QRect(100, 100, 200, 100)},
        {"no area: 100 x 100", QRect(10, 10, 50, 50), Saved(10, 10, 50, 50, 100, 100), 0, -5,
         QRect(10, 10, 50, 50)},
        {"halves to even", QRect(1, 1, 1, 1), Saved(1, 1, 5, 7, 2000, 2000), 1000, 1000,
         QRect(0, 0, 2, 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitLoadedBounds(c.saved, c.p, c.W, c.H), c.want) << c.what;
}

// RescaleOnResize gives both whether the window should be moved and the bounds it should take. For
// a window that is not normal ("maximised") it rescales the s-bounds and reports no move, and only
// a normal window gets moveWindow true. In "near the origin", a factor of 0.5 turns 300 x 200 into
// 150 x 100, and the position ends exactly at 0,0.
TEST(WsPlacement, RescalingOnAResize) {
    struct Case {
        const char* what;
        TWsPlacement p;
        QRect current;
        bool normal;
        int W, H;
        bool move;
        QRect want;
    };
    TWsPlacement tracked = Saved(500, 300, 500, 300, 1000, 600);
    tracked.Tracked = true;
    // The maximised copy keeps the tracked m-bounds but adds s-bounds with top 2. Doubling that
    // gives 4, which is close enough to 0 to come back as 0. Its width of 1000 ends at 2000, the
    // area width, so it is cut to 996, while a height of 600 ends well inside 1200 and is kept.
    TWsPlacement maximised = tracked;
    maximised.sState = 2;
    maximised.sLeft = 500;
    maximised.sTop = 2;
    maximised.sWidth = 500;
    maximised.sHeight = 300;
    TWsPlacement atOrigin = Saved(0, 1, 300, 200, 1000, 600);
    atOrigin.Tracked = true;
    // With an f-size of 0 x 0, the 1000 x 600 area stands in and the factor is 1, so the bounds
    // come back unchanged and the move is still requested.
    TWsPlacement unrecorded = Saved(50, 60, 300, 200, 0, 0);
    unrecorded.Tracked = true;
    const Case cases[] = {
        {"tracked window moves", tracked, QRect(500, 300, 500, 300), true, 2000, 1200, true,
         QRect(1000, 600, 996, 596)},
        {"maximised: s-bounds only, top near 0 is 0", maximised, QRect(0, 0, 1000, 600), false,
         2000, 1200, false, QRect(1000, 0, 996, 600)},
        {"near the origin snaps to it", atOrigin, QRect(2, -2, 300, 200), true, 500, 300, true,
         QRect(0, 0, 150, 100)},
        {"no f-size: the area stands in", unrecorded, QRect(50, 60, 300, 200), true, 1000, 600,
         true, QRect(50, 60, 300, 200)},
        {"no area: nothing changes", tracked, QRect(500, 300, 500, 300), true, 0, 0, true,
         QRect(500, 300, 500, 300)},
    };
    // Both outputs are checked, because a right set of bounds with the wrong move decision would
    // still misplace the window.
    for (const Case& c : cases) {
        const TWsRescale r = RescaleOnResize(c.p, c.current, c.normal, c.W, c.H);
        EXPECT_EQ(r.moveWindow, c.move) << c.what;
        EXPECT_EQ(r.bounds, c.want) << c.what;
    }
}

// The fixture sends log output to the panel, and SetUp opens a read-write QBuffer over data and
// makes it ops.wsFile. As a result, SavePlacement writes straight into data and LoadPlacement
// reads from it.
class PlacementIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        buf.setBuffer(&data);
        buf.open(QIODevice::ReadWrite);
        ops.wsFile = &buf;
    }
    TLogPanel panel;
    KxTestEnv env;
    QByteArray data;
    // buf is declared after data, so it is destroyed first and never outlives the byte array it
    // wraps.
    QBuffer buf;
    TwsFileOperations ops;
};

// A tracked window in state 0 writes its current bounds and state 0 first. The m-bounds and the
// f-size 800 x 500 follow, then a style word, the flag_NoResize byte, and zero padding up to
// ZapasSize. Because captionShown is false, the style written is 0x00040000 rather than p.style's
// 0x00C40000.
TEST_F(PlacementIoTest, SavingWritesCurrentBoundsOnlyForATrackedNormalWindow) {
    TWsPlacement p = Saved(1, 2, 3, 4, 800, 500);
    p.sLeft = 11;
    p.sTop = 12;
    p.sWidth = 13;
    p.sHeight = 14;
    p.sState = 1;
    p.style = qint32(0x00C40000);
    p.flag_NoResize = true;
    TWsWindowNow now;
    now.bounds = QRect(21, 22, 23, 24);

    p.Tracked = true;
    now.state = 0;
    now.captionShown = false;
    SavePlacement(ops, p, now);
    LeBytes want;
    want.i32(21).i32(22).i32(23).i32(24).i32(0).i32(1).i32(2).i32(3).i32(4).i32(800).i32(500);
    want.u32(0x00040000).u8(1).padTo(ZapasSize);
    EXPECT_EQ(data.toHex(), want.bytes().toHex());

    // For states 1 and 2 the s-bounds 11..14 are written with the current state. Because the
    // caption is shown, p.style appears unchanged at offset 44, after eleven 4-byte fields.
    // Clearing data and seeking to 0 makes each save start on an empty buffer at offset 0.
    for (int state : {1, 2}) {
        data.clear();
        buf.seek(0);
        now.state = state;
        now.captionShown = true;
        SavePlacement(ops, p, now);
        EXPECT_EQ(data.left(20), LeBytes().i32(11).i32(12).i32(13).i32(14).i32(state).bytes());
        EXPECT_EQ(data.mid(44, 4), LeBytes().u32(0x00C40000).bytes());
    }
    // An untracked window writes its s-bounds even in state 0, and the state field comes from
    // p.sState, which is 1, rather than now.state.
    data.clear();
    buf.seek(0);
    p.Tracked = false;
    now.state = 0;
    SavePlacement(ops, p, now);
    EXPECT_EQ(data.left(20), LeBytes().i32(11).i32(12).i32(13).i32(14).i32(1).bytes());
}

// The reserve holds state 2, bounds 500,300,500,300 recorded at 1000 x 600, style 0x00040000 and a
// NoResize byte of 1, and it is loaded into a 2000 x 1200 area. Versions 20 and 19 honour that
// byte and keep the bounds. Versions 18 and 7 read NoResize as false, so the bounds double and
// snap to 996 x 596, and only version 7 leaves setCaption false.
TEST_F(PlacementIoTest, LoadingAppliesTheVersionRules) {
    data = PlacementReserve(500, 300, 500, 300, 2, 1000, 600, 0x00040000, true);
    struct Case {
        qint32 version;
        bool noResize;
        bool setCaption;
        QRect bounds;
    };
    for (const Case& c : {Case{20, true, true, QRect(500, 300, 500, 300)},
                          Case{19, true, true, QRect(500, 300, 500, 300)},
                          Case{18, false, true, QRect(1000, 600, 996, 596)},
                          Case{7, false, false, QRect(1000, 600, 996, 596)}}) {
        // Each load consumes exactly ZapasSize bytes, so rewinding to 0 is all that is needed to
        // read the same reserve again under the next version.
        buf.seek(0);
        ops.wsVersion = c.version;
        const TWsPlacementLoaded l = LoadPlacement(ops, 2000, 1200);
        EXPECT_EQ(l.p.flag_NoResize, c.noResize) << c.version;
        EXPECT_EQ(l.setCaption, c.setCaption) << c.version;
        EXPECT_FALSE(l.captionShown && c.setCaption) << "the saved style has no caption";
        EXPECT_EQ(l.bounds, c.bounds) << c.version;
        EXPECT_EQ(l.p.sState, 2);
        EXPECT_EQ(QRect(l.p.sLeft, l.p.sTop, l.p.sWidth, l.p.sHeight), c.bounds);
        EXPECT_FALSE(l.p.Tracked);
        EXPECT_EQ(buf.pos(), ZapasSize);
    }
    EXPECT_TRUE(panel.Lines().isEmpty());
}

// A reserve cut to 30 bytes makes LoadPlacement throw EfrmMDILoadWSException. Before that it
// consumes all 30 bytes and logs a line that starts with "TfrmMDI.LoadWS: ", which the loop
// searches for in the panel.
TEST_F(PlacementIoTest, AShortReserveFailsTheWindow) {
    data = PlacementReserve(1, 2, 3, 4).left(30);
    buf.seek(0);
    EXPECT_THROW(LoadPlacement(ops, 1000, 600), EfrmMDILoadWSException);
    EXPECT_EQ(buf.pos(), 30);
    bool logged = false;
    for (const QString& l : panel.Lines())
        logged |= l.contains(QStringLiteral("TfrmMDI.LoadWS: "));
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace kx::test
