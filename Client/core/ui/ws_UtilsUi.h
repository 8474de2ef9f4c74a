// Widget forms of the core placement helpers: keep a window on the desktop,
// place rows and columns of controls in property windows, and convert the
// layout file's font record to and from QFont. The geometry itself is done
// by the pure functions of ws_Utils.h; null widgets are skipped.
#pragma once

#include "ws_Utils.h"

#include <QColor>
#include <QFont>
#include <QList>

#include <initializer_list>

class QWidget;

namespace kx {

// Keeps window on its screen's available desktop (see the QRect form).
void CheckSizeAndPosition(QWidget* window, int margin, bool enforceMinimum, int minHeight,
                          int minWidth);

// Rows and columns of controls 3 pixels apart; the parent of the first
// control gives the width for Alw, Acr and Ach.
void Acl(const QList<QWidget*>& controls);
void Acb(const QList<QWidget*>& controls);
void Alw(const QList<QWidget*>& controls);
void Acr(const QList<QWidget*>& controls);
void Ach(const QList<QWidget*>& controls);
void Lch(QWidget* label, QWidget* control);
// Braced lists of widgets, e.g. Acl({label, edit, button}).
inline void Acl(std::initializer_list<QWidget*> c) {
    Acl(QList<QWidget*>(c));
}
inline void Acb(std::initializer_list<QWidget*> c) {
    Acb(QList<QWidget*>(c));
}
inline void Alw(std::initializer_list<QWidget*> c) {
    Alw(QList<QWidget*>(c));
}
inline void Acr(std::initializer_list<QWidget*> c) {
    Acr(QList<QWidget*>(c));
}
inline void Ach(std::initializer_list<QWidget*> c) {
    Ach(QList<QWidget*>(c));
}

// A font taken plainly: the size in points when positive, else the height
// in pixels (WinFontToQFont has the windows' rules).
QFont ToQFont(const TKxFont& font);
// base supplies the values QFont does not hold (character set).
TKxFont FromQFont(const QFont& font, const QColor& color, const TKxFont& base = {});
// Colors in the layout file are 0x00BBGGRR.
QColor ToQColor(qint64 color);
qint64 FromQColor(const QColor& color);

// Windows' MulDiv: a * b / c rounded half away from zero; -1 for c = 0.
int MulDiv(int a, int b, int c);

// A font as the quote and news windows show it, at 96 dots per inch: the
// size in points decides over the height when not 0; a negative height is
// the character height, a positive one the whole line (the largest pixel
// size that fits). An empty name is defaultName.
QFont WinFontToQFont(const TKxFont& font, const QString& defaultName);
// base supplies what QFont does not hold (character set, colour).
TKxFont WinFontFromQFont(const QFont& font, const TKxFont& base);

} // namespace kx
