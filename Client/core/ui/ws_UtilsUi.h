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

QFont ToQFont(const TKxFont& font);
// base supplies the values QFont does not hold (character set).
TKxFont FromQFont(const QFont& font, const QColor& color, const TKxFont& base = {});
// Colors in the layout file are 0x00BBGGRR.
QColor ToQColor(qint64 color);
qint64 FromQColor(const QColor& color);

// Windows' MulDiv: a * b / c rounded half away from zero; -1 for c = 0.
int MulDiv(int a, int b, int c);

// The font records of the quote and news windows (fields charset, color,
// height, name, pitch 0 default / 1 variable / 2 fixed, size in points
// taking precedence over height, bold, italic, underline, strikeout) to and
// from QFont at 96 dots per inch. A negative height is the character
// height, a positive one the whole line: the largest pixel size that fits.
struct TWinFontFields {
    QString name;
    int height = 0;
    int size = 0;
    int pitch = 0;
    bool bold = false, italic = false, underline = false, strikeout = false;
};
QFont WinFontToQFont(const TWinFontFields& font, const QString& defaultName);
TWinFontFields WinFontFromQFont(const QFont& font);

template <class F> QFont WinRecordToQFont(const F& f, const QString& defaultName) {
    return WinFontToQFont({f.name, int(f.height), int(f.size), int(f.pitch), f.bold, f.italic,
                           f.underline, f.strikeout},
                          defaultName);
}
// base supplies what QFont does not hold (character set, colour).
template <class F> F WinRecordFromQFont(const QFont& font, const F& base) {
    const TWinFontFields w = WinFontFromQFont(font);
    F f = base;
    f.name = w.name;
    f.height = w.height;
    f.size = w.size;
    f.pitch = w.pitch;
    f.bold = w.bold;
    f.italic = w.italic;
    f.underline = w.underline;
    f.strikeout = w.strikeout;
    return f;
}

} // namespace kx
