// The first-start language choice: which button gives which language,
// and that closing it otherwise gives none.
#include "kx_TestModal.h"
#include "mn_LangDialog.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kx {
namespace {

// Hands act to test::OnModal with a fixed label for TfrmLang; as the table test uses it, act is
// set up before ChooseLanguage and then works on the dialog that ChooseLanguage shows.
void OnModal(std::function<void(TfrmLang*)> act) {
    test::OnModal<TfrmLang>(std::move(act), "language dialog");
}

// True when every pixel equals the top-left one, so a painting that is only a single fill counts
// as blank. An empty image runs no loop iteration and never reads pixel(0, 0), so it counts as
// uniform too.
bool Uniform(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0)) return false;
    return true;
}

TEST(LangDialog, CaptionPictureAndEnglishFirst) {
    TfrmLang dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Galvorin Kestrelix"));
    // -1 is the no-choice value, the same value the table test expects after the dialog is closed
    // without a button.
    EXPECT_EQ(dlg.Choice(), -1);
    ASSERT_NE(dlg.EnglishButton(), nullptr);
    ASSERT_NE(dlg.RussianButton(), nullptr);
    EXPECT_FALSE(dlg.EnglishButton()->icon().isNull());
    EXPECT_FALSE(dlg.RussianButton()->icon().isNull());
    // English must sit to the left of Russian.
    EXPECT_LT(dlg.EnglishButton()->geometry().x(), dlg.RussianButton()->geometry().x());
}

TEST(LangDialog, PaintedPicturesAreNotBlankAndFlagsDiffer) {
    const QImage banner = PaintLangBanner(QSize(200, 60)).toImage();
    EXPECT_EQ(banner.size(), QSize(200, 60));
    EXPECT_FALSE(Uniform(banner));
    // Flag 1 is painted for English and flag 0 for Russian, the same numbers ChooseLanguage
    // returns for the English and Russian buttons below.
    const QImage en = PaintLangFlag(1, QSize(60, 40)).toImage();
    const QImage ru = PaintLangFlag(0, QSize(60, 40)).toImage();
    EXPECT_FALSE(Uniform(en));
    EXPECT_FALSE(Uniform(ru));
    EXPECT_NE(en, ru);
}

TEST(LangDialog, ChooseLanguageByButtonOrNone) {
    const struct {
        const char* name;
        std::function<void(TfrmLang*)> act;
        int result;
    } cases[] = {
        {"English", [](TfrmLang* d) { d->EnglishButton()->click(); }, 1},
        {"Russian", [](TfrmLang* d) { d->RussianButton()->click(); }, 0},
        {"CloseBox", [](TfrmLang* d) { d->close(); }, -1},
        {"Escape",
         [](TfrmLang* d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d, &esc);
         },
         -1},
    };
    // Each case arms OnModal first, because ChooseLanguage blocks until the armed action has
    // closed the dialog and then returns that case's result.
    for (const auto& c : cases) {
        OnModal(c.act);
        EXPECT_EQ(ChooseLanguage(nullptr), c.result) << c.name;
    }
}

} // namespace
} // namespace kx
