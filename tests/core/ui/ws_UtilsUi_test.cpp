/*
 * Checks layout helpers on children of a 300×200 parent: they place widgets after the first widget
 * of a list, stretch them to the parent's width less a 3 pixel margin, or centre them, and leave
 * widgets alone when there is no parent to measure. It also checks that a window lying off the
 * desktop is pulled back and resized, and that fonts and colours convert to Qt types and back.
 */
#include "ws_UtilsUi.h"

#include "kx_TestSupport.h"

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace kx {
namespace {

class UtilsUiTest : public ::testing::Test {
protected:
    UtilsUiTest() { parent.resize(300, 200); }
    // Each child is owned by parent and deleted along with it.
    QWidget* Child(const QRect& r) {
        auto* w = new QWidget(&parent);
        w->setGeometry(r);
        return w;
    }
    test::KxTestEnv env;
    QWidget parent;
};

TEST_F(UtilsUiTest, RowsUseTheParentsWidth) {
    QWidget* a = Child({10, 5, 50, 20});
    QWidget* b = Child({0, 0, 30, 25});
    Acl({a, nullptr, b});
    // b moves to x 63, which is a's left 10 plus its width 50 plus 3; the null entry does not stop
    // b being placed.
    EXPECT_EQ(b->geometry(), QRect(63, 0, 30, 25));
    Acb({a, b});
    // y 28 is a's top 5 plus its height 20 plus 3.
    EXPECT_EQ(b->geometry(), QRect(63, 28, 30, 25));
    Alw({a, b});
    // Both now reach x 297, 3 pixels inside the parent: 300 - 10 - 3 = 287 for a and 300 - 63 - 3
    // = 234 for b.
    EXPECT_EQ(a->width(), 287);
    EXPECT_EQ(b->width(), 234);
    Acr({a, b});
    // right() is inclusive, so adding 1 gives the edge at 297, again 3 pixels inside the parent.
    EXPECT_EQ(b->geometry().right() + 1, 297);
    Ach({b});
    EXPECT_EQ(b->x(), (300 - b->width()) / 2);
    QWidget* label = Child({5, 0, 40, 13});
    Lch(label, Child({50, 100, 80, 21}));
    // With the field at y 100 and 21 high and the label 13 high, 100 + (21 - 13) / 2 = 104 centres
    // the label on the field.
    EXPECT_EQ(label->y(), 104);
    Lch(nullptr, label); // nothing to place
}

TEST_F(UtilsUiTest, WidthBoundFormsNeedAParent) {
    QWidget lonely;
    lonely.setGeometry(10, 10, 50, 20);
    Alw({&lonely});
    Acr({&lonely});
    // Without a parent there is no width to align to, so the geometry stays exactly as set.
    EXPECT_EQ(lonely.geometry(), QRect(10, 10, 50, 20));
}

TEST_F(UtilsUiTest, WindowComesBackToTheDesktop) {
    QWidget window;
    QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QRect desk = screen->availableVirtualGeometry();
    window.setGeometry(desk.right() + 500, desk.top() + 10, 200, 100);
    // The window, placed 500 pixels past the desktop's right edge, ends 250 wide and 120 high,
    // flush with that edge, its top kept at 10 below the desktop top.
    CheckSizeAndPosition(&window, 10, true, 120, 250);
    EXPECT_EQ(window.geometry(), QRect(desk.x() + desk.width() - 250, desk.top() + 10, 250, 120));
    // A null window is accepted without effect.
    CheckSizeAndPosition(nullptr, 10, true, 1, 1);
}

TEST(FontUiTest, FontsAndColors) {
    TKxFont f;
    f.name = "Courier New";
    f.size = 12;
    f.bold = true;
    f.underline = true;
    f.pitch = fpFixed;
    f.charset = 204;
    const QFont q = ToQFont(f);
    EXPECT_EQ(q.family(), "Courier New");
    EXPECT_EQ(q.pointSize(), 12);
    EXPECT_TRUE(q.bold() && q.underline() && !q.italic() && q.fixedPitch());

    // The original font is passed in as well, so fields a QFont cannot hold, such as the charset
    // 204, can come back unchanged.
    const TKxFont back = FromQFont(q, QColor(0x40, 0x80, 0xFF), f);
    EXPECT_EQ(back.name, f.name);
    EXPECT_EQ(back.size, 12);
    EXPECT_EQ(back.height, -16);
    EXPECT_EQ(back.charset, 204);
    EXPECT_EQ(back.pitch, fpFixed);
    EXPECT_TRUE(back.bold && back.underline && !back.italic && !back.strikeout);
    // The packed colour has red in the low byte: red 0x40, green 0x80 and blue 0xFF give
    // 0x00FF8040.
    EXPECT_EQ(back.color, 0x00FF8040);
    EXPECT_EQ(ToQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
}

} // namespace
} // namespace kx
