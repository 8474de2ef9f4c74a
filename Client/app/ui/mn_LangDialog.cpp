/*
 * Builds the first-start language dialog and paints its pictures in code. PaintLangBanner draws a
 * gradient banner with the program's name, PaintLangFlag draws a flag picture for a language
 * number, and MakeLangButton puts such a flag on a tool button with the caption under it. TfrmLang
 * stacks the banner over a centred row of the two buttons; a click stores that button's language
 * number in m_choice and accepts the dialog. ChooseLanguage runs the dialog modally, centred on
 * the primary screen's free area, and returns the number, or -1 when the dialog ends any other
 * way.
 */
#include "mn_LangDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace kx {

namespace {

// The dialog's layout has a fixed size, so its width comes from the wider of this banner and the
// button row.
const QSize kBannerSize(360, 110);
const QSize kFlagSize(60, 40);

// The minimum width is the flag's width plus 40, which is 100 pixels with the 60-pixel flag, so
// both buttons stay at least that wide whatever their caption's length.
QToolButton* MakeLangButton(QWidget* parent, int language, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(PaintLangFlag(language, kFlagSize)));
    b->setIconSize(kFlagSize);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // With auto-raise off, the button draws its frame at all times, not only while the mouse is
    // over it.
    b->setAutoRaise(false);
    b->setMinimumWidth(kFlagSize.width() + 40);
    return b;
}

} // namespace

// The gradient fills the whole pixmap before anything else is drawn, so no pixel keeps the
// pixmap's undefined initial content; it runs from the top-left corner to the bottom-right one.
QPixmap PaintLangBanner(const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0.0, QColor(12, 38, 84));
    g.setColorAt(1.0, QColor(18, 120, 132));
    p.fillRect(pm.rect(), g);

    // A falcon-wing sweep behind the name.
    QPainterPath wing;
    // The wing's points are fractions of the size, so the shape scales with the banner; the two
    // cubics go out to the right end and back to the start along different curves, enclosing a
    // band.
    const double w = size.width(), h = size.height();
    wing.moveTo(w * 0.05, h * 0.85);
    wing.cubicTo(w * 0.35, h * 0.55, w * 0.65, h * 0.95, w * 0.95, h * 0.25);
    wing.cubicTo(w * 0.7, h * 0.75, w * 0.4, h * 0.45, w * 0.05, h * 0.85);
    // An alpha of 40 out of 255 leaves the gradient showing through the wing.
    p.fillPath(wing, QColor(255, 255, 255, 40));

    QFont f = p.font();
    f.setBold(true);
    // The text height is a quarter of the banner's height and never below 10 pixels: the 110-pixel
    // banner gives 110 / 4 = 27 pixels after integer division.
    f.setPixelSize(qMax(10, size.height() / 4));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Galvorin Kestrelix"));
    return pm;
}

// Only language 1 gets the crossed design; every other value, not just 0, gets the three bands.
QPixmap PaintLangFlag(int language, const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    const int w = size.width(), h = size.height();
    if (language == 1) {
        // Blue field, white and red diagonals, a white-edged red cross.
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(pm.rect(), QColor(1, 33, 105));
        // Each stroke is measured in unit = h / 10. With the 40-pixel flag, unit is 4, so the
        // white diagonals are 8 wide, the red ones 3.2, the white cross 12.8 and the red cross 8.
        const double unit = h / 10.0;
        p.setPen(QPen(Qt::white, unit * 2));
        // The layers are painted from widest to narrowest, white diagonals, red diagonals, white
        // cross, red cross, so each later layer leaves a white edge of the one beneath it.
        p.drawLine(0, 0, w, h);
        p.drawLine(0, h, w, 0);
        p.setPen(QPen(QColor(200, 16, 46), unit * 0.8));
        p.drawLine(0, 0, w, h);
        p.drawLine(0, h, w, 0);
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(0, h / 2.0 - unit * 1.6, w, unit * 3.2), Qt::white);
        p.fillRect(QRectF(w / 2.0 - unit * 1.6, 0, unit * 3.2, h), Qt::white);
        p.fillRect(QRectF(0, h / 2.0 - unit, w, unit * 2), QColor(200, 16, 46));
        p.fillRect(QRectF(w / 2.0 - unit, 0, unit * 2, h), QColor(200, 16, 46));
    } else {
        // White, blue and red bands.
        const int band = h / 3;
        // band is h / 3 rounded down, and the last band takes the remainder: with h = 40 the bands
        // are 13, 13 and 14 pixels, so the flag is fully covered.
        p.fillRect(0, 0, w, band, Qt::white);
        p.fillRect(0, band, w, band, QColor(0, 57, 166));
        p.fillRect(0, 2 * band, w, h - 2 * band, QColor(213, 43, 30));
    }
    // The grey outline is drawn last over either design; it is one pixel smaller than the pixmap
    // so its right and bottom edges fall inside it.
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 1, h - 1);
    return pm;
}

// The flags keep only a title and a close button. Closing by that button rejects the dialog and
// leaves m_choice at -1.
TfrmLang::TfrmLang(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLang"));
    setWindowTitle(QStringLiteral("Galvorin Kestrelix"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    // A fixed size constraint sizes the dialog to its layout's size hint, so the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* banner = new QLabel(this);
    banner->setPixmap(PaintLangBanner(kBannerSize));
    layout->addWidget(banner);

    auto* row = new QHBoxLayout;
    // English is language 1 and Russian language 0, the same numbers PaintLangFlag and Choice use.
    m_english = MakeLangButton(this, 1, QStringLiteral("English"));
    m_russian = MakeLangButton(this, 0, QStringLiteral("Русский"));
    // Equal stretches on both sides keep the pair centred under the wider banner.
    row->addStretch(1);
    row->addWidget(m_english);
    row->addSpacing(24);
    row->addWidget(m_russian);
    row->addStretch(1);
    layout->addLayout(row);

    connect(m_english, &QToolButton::clicked, this, [this] { Choose(1); });
    connect(m_russian, &QToolButton::clicked, this, [this] { Choose(0); });
    // Keyboard focus starts on the English button.
    m_english->setFocus();
}

// The choice is stored before accept(), so Choice() already holds it when exec() returns in
// ChooseLanguage.
void TfrmLang::Choose(int language) {
    m_choice = language;
    accept();
}

int ChooseLanguage(QWidget* parent) {
    TfrmLang dlg(parent);
    // adjustSize runs first so that rect() has the final size. The dialog's centre is then moved
    // onto the centre of the screen's available area; with no primary screen, the dialog stays
    // where it was placed.
    dlg.adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen())
        dlg.move(s->availableGeometry().center() - dlg.rect().center());
    // Any ending other than Accepted, such as the close button or Escape, gives -1 even if
    // m_choice was set.
    return dlg.exec() == QDialog::Accepted ? dlg.Choice() : -1;
}

} // namespace kx
