/*
 * Implements the shared helpers declared in ws_Utils.h. Most functions wrap their body in
 * try/catch, log a failure once with their own name as prefix through ExceptionText or
 * UnknownExceptionText, and return a neutral value; RunProgram is the exception and throws
 * TKxException. The field helpers share Giz, with GIP only adding the context's FieldSeparator.
 * The layout-file font forms open Kestrelix.frm in the context's ProgramDir and delegate to the
 * TKXIniFile forms, which map pitch values through PitchToLayoutCode and PitchFromLayoutCode. The
 * geometry helpers work on copies of QRect lists and never touch widgets.
 */
#include "ws_Utils.h"

#include "mn_Context.h"

#include <QProcess>

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace kx {

QString UnknownExceptionText() {
    return QStringLiteral("unknown exception");
}

// A TKxException gives back its QString message, so text that went through toStdString is not
// decoded again; any other exception's what() is read as UTF-8.
QString ExceptionText(const std::exception& e) {
    if (const auto* kxe = dynamic_cast<const TKxException*>(&e)) return kxe->Message();
    return QString::fromUtf8(e.what());
}

namespace detail {
// __cxa_demangle returns a malloc'd buffer, which the unique_ptr frees with std::free; a nonzero
// status or null result falls back to the mangled name.
QString TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}
} // namespace detail

// ---- Fields and texts ----

QString Giz(const QString& text, int n, const QString& separator) {
    try {
        if (n < 1) return {};
        // Without the separator, the whole text is field 1 and every later field is empty.
        if (separator.isEmpty() || !text.contains(separator)) return n == 1 ? text : QString();
        qsizetype from = 0;
        // Walks the fields from the left. Example: Giz("a^b^c", 2, "^") finds "^" at 1, moves from
        // to 2, then returns mid(2, 1) = "b"; n = 4 stops at field 3 with no separator left and
        // returns "".
        for (int field = 1;; ++field) {
            const qsizetype at = text.indexOf(separator, from);
            if (field == n) return at < 0 ? text.mid(from) : text.mid(from, at - from);
            if (at < 0) return {};
            // Steps over the separator's full length, so separators of several characters work.
            from = at + separator.size();
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Giz: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Giz: ") + UnknownExceptionText());
    }
    return {};
}

QString GIP(const QString& text, int n) {
    try {
        return Giz(text, n, Kx().FieldSeparator);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GIP: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GIP: ") + UnknownExceptionText());
    }
    return {};
}

int PosEx(const QString& sub, const QString& text, int start) {
    // Converts Pascal-style 1-based positions. Example: PosEx("b", "abc", 2) searches from index
    // 1, finds index 1 and returns 2.
    if (sub.isEmpty() || start < 1 || start > text.size()) return 0;
    const qsizetype at = text.indexOf(sub, start - 1);
    return at < 0 ? 0 : static_cast<int>(at + 1);
}

QString ws_ReplaceChar(const QString& text, const QString& chars, QChar replacement) {
    try {
        // An empty chars, or chars that is just the replacement character, returns text as it is
        // without copying.
        if (chars.isEmpty() || chars == QString(replacement)) return text;
        QString out;
        out.reserve(text.size());
        for (QChar c : text) {
            // A null replacement deletes the matched characters instead of replacing them.
            if (!chars.contains(c))
                out.append(c);
            else if (!replacement.isNull())
                out.append(replacement);
        }
        return out;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ws_ReplaceChar: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("ws_ReplaceChar: ") + UnknownExceptionText());
    }
    return text;
}

QStringList SplitToLines(const QString& text, QChar separator) {
    try {
        // Empty text gives no lines rather than one empty line.
        if (text.isEmpty()) return {};
        QStringList lines = text.split(separator, Qt::KeepEmptyParts);
        // Example: "a\n\nb\n" splits to ["a", "", "b", ""], and the last empty part is dropped,
        // giving ["a", "", "b"].
        if (text.endsWith(separator)) lines.removeLast();
        return lines;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SplitToLines: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SplitToLines: ") + UnknownExceptionText());
    }
    return {};
}

// ---- IDs ----

int GetID(TKXIniFile& ini, const QString& key) {
    try {
        // The counter is read as qint64 and checked against the int range before it is written
        // back, so an overflowing or corrupt counter is neither stored nor returned. Example: a
        // stored 41 becomes 42, which is both written and returned.
        const qint64 next = ini.ReadInteger(QStringLiteral("Main"), key, 0) + 1;
        if (next <= 0 || next > std::numeric_limits<int>::max())
            throw TKxException(QStringLiteral(": counter ") + key +
                               QStringLiteral(" out of range"));
        ini.WriteInteger(QStringLiteral("Main"), key, next);
        return static_cast<int>(next);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetID") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetID") + UnknownExceptionText());
    }
    return 0;
}

// ---- Range checks ----

qint64 RangeCheckInt(qint64 value, qint64 low, qint64 high) {
    // The range is half-open. Example: RangeCheckInt(10, 0, 10) returns 0, because high itself is
    // excluded.
    return value >= low && value < high ? value : low;
}

qint64 RangeCheckReal(double value, double low, double high, qint64 def) {
    if (!(value >= low && value <= high)) return def; // NaN falls here too
    // Truncates toward zero. Example: RangeCheckReal(-2.7, -5, 5, 0) returns -2.
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything from there up does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return def;
    return static_cast<qint64>(t);
}

// ---- Fonts ----

namespace {

// Key names are the prefix followed by a fixed Latin-1 suffix, e.g. prefix "Quotes" gives
// "Quotes_FontSize".
QString FontKey(const QString& prefix, const char* name) {
    return prefix + QLatin1String(name);
}

QString LayoutFileName() {
    return Kx().ProgramDir + QLatin1String(kLayoutFile);
}

} // namespace

// The enum and the layout code swap 1 and 2: fpFixed (2) is written as 1, and fpVariable (1) is
// written as 2.
qint32 PitchToLayoutCode(TFontPitch pitch) {
    switch (pitch) {
    case fpFixed:
        return 1;
    case fpVariable:
        return 2;
    default:
        return 0;
    }
}

TFontPitch PitchFromLayoutCode(qint64 code) {
    // Only the low two pitch bits count, so family bits above them are ignored. Code 3 and code 0
    // both read as fpDefault.
    switch (code & 0x03) {
    case 1:
        return fpFixed;
    case 2:
        return fpVariable;
    default:
        return fpDefault;
    }
}

void SaveFontToIni(TKXIniFile& ini, const QString& section, const QString& prefix,
                   const TKxFont& font) {
    try {
        ini.WriteInteger(section, FontKey(prefix, "_FontCharset"), font.charset);
        // Colours are kept unsigned in the layout file.
        ini.WriteInteger(section, FontKey(prefix, "_FontColor"), quint32(font.color));
        ini.WriteInteger(section, FontKey(prefix, "_FontHeight"), font.height);
        ini.WriteString(section, FontKey(prefix, "_FontName"), font.name);
        ini.WriteInteger(section, FontKey(prefix, "_FontPitch"), PitchToLayoutCode(font.pitch));
        ini.WriteInteger(section, FontKey(prefix, "_FontSize"), font.size);
        ini.WriteBool(section, FontKey(prefix, "_FontBold"), font.bold);
        ini.WriteBool(section, FontKey(prefix, "_FontItalic"), font.italic);
        ini.WriteBool(section, FontKey(prefix, "_FontUnderline"), font.underline);
        ini.WriteBool(section, FontKey(prefix, "_FontStrikeout"), font.strikeout);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + UnknownExceptionText());
    }
}

// Opens the layout file, writes through the ini form, then calls UpdateFile; the ini form itself
// does not call UpdateFile.
void SaveFontToIni(const QString& section, const QString& prefix, const TKxFont& font) {
    try {
        TKXIniFile ini(LayoutFileName());
        SaveFontToIni(ini, section, prefix, font);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + UnknownExceptionText());
    }
}

void ReadFontFromIni(TKXIniFile& ini, const QString& section, const QString& prefix,
                     TKxFont& font) {
    try {
        // Works on a copy that is assigned at the end, so a failure part way leaves the caller's
        // font unchanged.
        TKxFont f = font;
        f.bold = f.italic = f.underline = f.strikeout = false;
        // A stored value outside the int range yields the default instead of a truncated number.
        auto readInt = [&](const char* name, qint64 def) {
            const qint64 v = ini.ReadInteger(section, FontKey(prefix, name), def);
            return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? def
                                                                                              : v;
        };
        f.charset = static_cast<qint32>(readInt("_FontCharset", f.charset));
        // The colour is read with an unsigned default and cast back to signed, so 0x80000008
        // survives as the same bit pattern after being stored as 2147483656.
        f.color = static_cast<qint32>(static_cast<quint32>(
            ini.ReadInteger(section, FontKey(prefix, "_FontColor"), quint32(f.color))));
        f.height = static_cast<qint32>(readInt("_FontHeight", f.height));
        f.name = ini.ReadString(section, FontKey(prefix, "_FontName"), f.name);
        // The default passes through the layout code so that a missing key round-trips to the
        // current pitch.
        f.pitch = PitchFromLayoutCode(readInt("_FontPitch", PitchToLayoutCode(f.pitch)));
        f.size = static_cast<qint32>(readInt("_FontSize", f.size));
        f.bold = ini.ReadBool(section, FontKey(prefix, "_FontBold"), false);
        f.italic = ini.ReadBool(section, FontKey(prefix, "_FontItalic"), false);
        f.underline = ini.ReadBool(section, FontKey(prefix, "_FontUnderline"), false);
        f.strikeout = ini.ReadBool(section, FontKey(prefix, "_FontStrikeout"), false);
        font = f;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + UnknownExceptionText());
    }
}

void ReadFontFromIni(const QString& section, const QString& prefix, TKxFont& font) {
    try {
        TKXIniFile ini(LayoutFileName());
        ReadFontFromIni(ini, section, prefix, font);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SaveFontToIni ") + UnknownExceptionText());
    }
}

// ---- Geometry ----

QRect CheckSizeAndPosition(const QRect& window, const QRect& desktop, int margin,
                           bool enforceMinimum, int minHeight, int minWidth) {
    try {
        int x = window.x(), y = window.y(), w = window.width(), h = window.height();
        const int dLeft = desktop.x(), dTop = desktop.y();
        const int dRight = dLeft + desktop.width(), dBottom = dTop + desktop.height();
        // The minimums are applied before the edge checks, so the checks use the enlarged size.
        if (enforceMinimum) {
            w = std::max(w, minWidth);
            h = std::max(h, minHeight);
        }
        // Moves a window only when it lies beyond the edge by more than margin. Example: with a
        // 1920-wide desktop at 0, margin 10, x = 2000 and w = 400, x > 1910 holds and x becomes
        // 1520.
        if (y + h < dTop + margin)
            y = dTop;
        else if (y > dBottom - margin)
            y = dBottom - h;
        if (x + w < dLeft + margin)
            x = dLeft;
        else if (x > dRight - margin)
            x = dRight - w;
        return QRect(x, y, w, h);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CheckSizeAndPosition: ") + ExceptionText(e));
    }
    return window;
}

QList<QRect> Acl(const QList<QRect>& controls) {
    QList<QRect> out = controls;
    try {
        // The first control keeps its position. Each later one is placed at the previous right
        // edge plus the gap, e.g. after x 0 and width 50 it moves to x 53, keeping its own top.
        for (qsizetype i = 1; i < out.size(); ++i)
            out[i].moveLeft(out[i - 1].x() + out[i - 1].width() + kControlGap);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Acl: ") + ExceptionText(e));
    }
    return out;
}

QList<QRect> Acb(const QList<QRect>& controls) {
    QList<QRect> out = controls;
    try {
        for (qsizetype i = 1; i < out.size(); ++i)
            out[i].moveTop(out[i - 1].y() + out[i - 1].height() + kControlGap);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Acb: ") + ExceptionText(e));
    }
    return out;
}

QList<QRect> Alw(const QList<QRect>& controls, int parentWidth) {
    QList<QRect> out = controls;
    try {
        // Left positions stay put. Example: parentWidth 200 and x 20 give width 177.
        for (QRect& r : out)
            r.setWidth(std::max(0, parentWidth - r.x() - kControlGap));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Alw: ") + ExceptionText(e));
    }
    return out;
}

QList<QRect> Acr(const QList<QRect>& controls, int parentWidth) {
    QList<QRect> out = controls;
    try {
        int right = parentWidth - kControlGap;
        // Walks from the last control backward. Example: parentWidth 200 and widths 50, 40 put the
        // last at 157 and the first at 154 - 50 = 104.
        for (qsizetype i = out.size() - 1; i >= 0; --i) {
            out[i].moveLeft(right - out[i].width());
            right = out[i].x() - kControlGap;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Acr: ") + ExceptionText(e));
    }
    return out;
}

QList<QRect> Ach(const QList<QRect>& controls, int parentWidth) {
    QList<QRect> out = controls;
    try {
        if (out.isEmpty()) return out;
        // The total counts the gaps between controls. Example: parentWidth 200 and widths 50, 40
        // give a total of 93, a start of 53 and the second control at 106; a row wider than the
        // parent starts at a negative x.
        int total = kControlGap * static_cast<int>(out.size() - 1);
        for (const QRect& r : out)
            total += r.width();
        int x = (parentWidth - total) / 2;
        for (QRect& r : out) {
            r.moveLeft(x);
            x += r.width() + kControlGap;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Ach: ") + ExceptionText(e));
    }
    return out;
}

QRect Lch(const QRect& label, const QRect& control) {
    QRect out = label;
    // Example: a control at y 10 with height 24 and a label of height 14 puts the label's top at
    // 15.
    out.moveTop(control.y() + (control.height() - label.height()) / 2);
    return out;
}

// ---- Other programs ----

void RunProgram(const QString& program, const QStringList& arguments, int windowState) {
    // The window state cannot be passed to QProcess::startDetached and is ignored.
    Q_UNUSED(windowState);
    // An empty program name counts as a failure to start, so it throws without calling QProcess.
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        throw TKxException(QStringLiteral("RunProgram: ") + T("Не удалось запустить программу") +
                           QStringLiteral(" ") + program);
}

bool StartProgram(const QString& program, const QStringList& arguments) {
    try {
        // Success returns at once; a failure is logged, not thrown, and the function falls through
        // to false.
        if (!program.isEmpty() && QProcess::startDetached(program, arguments)) return true;
        ErrorLog(QStringLiteral("StartProgram: ") + T("Не удалось запустить программу") +
                 QStringLiteral(" ") + program);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("StartProgram: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("StartProgram: ") + UnknownExceptionText());
    }
    return false;
}

quintptr FindWindowByTitle(const QString& title) {
    Q_UNUSED(title);
    return 0;
}

} // namespace kx
