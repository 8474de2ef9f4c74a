// Small helpers shared across the program: "^"-separated fields, text
// search and character replacement, ID allocation and ordering from the
// settings file, range checks, clearing lists of owned objects, fonts in
// the layout file, the geometry of window placement and of control rows,
// and starting other programs.
// None of them keeps state between calls or stops the program: a failure
// is written once to the error log and a neutral result returned, except
// where a function says it throws TKxException.
#pragma once

#include "mn_IniFile.h"
#include "mn_Log.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <exception>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace kx {

// The one exception type the helpers raise; carries the message and, for
// checked file operations, the result code.
class TKxException : public std::runtime_error {
public:
    explicit TKxException(const QString& message, quint32 code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString& Message() const { return m_message; }
    quint32 Code() const { return m_code; }

private:
    QString m_message;
    quint32 m_code;
};

// The message of a caught exception as text (for log entries).
QString ExceptionText(const std::exception& e);
// The text for a failure that is not a std::exception.
QString UnknownExceptionText();

// Runs f; a failure goes to the error log as prefix + its message, and the
// caller goes on.
template <class F> void KxGuard(const QString& prefix, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ErrorLog(prefix + ExceptionText(e));
    } catch (...) {
        ErrorLog(prefix + UnknownExceptionText());
    }
}

// ---- Fields and texts ----

// The n-th field (from 1) of text split at the program's field separator.
// n < 1, a field past the last one, or an empty field give "".
QString GIP(const QString& text, int n);
// The same with a given separator; an empty separator means "no separator".
QString Giz(const QString& text, int n, const QString& separator);

// 1-based position of sub in text, searching from start (1-based); 0 when
// not found, sub is empty, or start lies outside the text.
int PosEx(const QString& sub, const QString& text, int start = 1);

// Replaces each of chars in text by replacement, or deletes them when
// replacement is the zero character.
QString ws_ReplaceChar(const QString& text, const QString& chars, QChar replacement);

// Splits text into lines at separator. Empty lines are kept, except that a
// trailing separator does not start a further, empty line.
QStringList SplitToLines(const QString& text, QChar separator);

// ---- IDs ----

// Allocates the next ID from the counter key of section "Main": reads it
// (default 0), adds 1, stores and returns it. 0 on failure.
int GetID(TKXIniFile& ini, const QString& key);

// Reorders list by the IDs stored in section (keys "0" .. Count-1): the
// items with those IDs first, in that order (unknown or repeated IDs are
// skipped), then the rest in their previous order. getId(item) gives an
// item's ID. A missing or zero "Count" leaves the list as it is.
template <class List, class GetId>
void IDOrder(List& list, GetId getId, TKXIniFile& ini, const QString& section) {
    try {
        const qint64 count = ini.ReadInteger(section, QStringLiteral("Count"), 0);
        if (count <= 0 || list.empty()) return;
        const qsizetype size = static_cast<qsizetype>(list.size());
        std::vector<bool> taken(static_cast<size_t>(size), false);
        std::vector<qsizetype> order;
        order.reserve(static_cast<size_t>(size));
        constexpr qint64 kNone = std::numeric_limits<qint64>::min();
        for (qint64 i = 0; i < count && static_cast<qsizetype>(order.size()) < size; ++i) {
            const qint64 id = ini.ReadInteger(section, QString::number(i), kNone);
            if (id == kNone) continue;
            for (qsizetype j = 0; j < size; ++j) {
                if (!taken[j] && static_cast<qint64>(getId(list[j])) == id) {
                    taken[j] = true;
                    order.push_back(j);
                    break;
                }
            }
        }
        for (qsizetype j = 0; j < size; ++j)
            if (!taken[j]) order.push_back(j);
        List sorted;
        sorted.reserve(size);
        for (qsizetype j : order)
            sorted.push_back(std::move(list[j]));
        list = std::move(sorted);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("IDOrder ") + section + QStringLiteral(" ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("IDOrder ") + section + QStringLiteral(" unknown exception"));
    }
}

// ---- Range checks ----

// value when low <= value < high, else low.
qint64 RangeCheckInt(qint64 value, qint64 low, qint64 high);
// def when value lies outside [low, high] (or is not a number), else value
// truncated towards zero.
qint64 RangeCheckReal(double value, double low, double high, qint64 def);

// ---- Lists of owned pointers ----

namespace detail {
QString TypeName(const std::type_info& type);

template <class T> QString ObjectTypeName(const T* object) {
    if constexpr (std::is_polymorphic_v<T>) {
        if (object) return TypeName(typeid(*object));
    }
    return TypeName(typeid(T));
}
} // namespace detail

// Deletes every non-null entry of a list of owned pointers and clears it.
template <class List> void ListClear(List& list) {
    try {
        for (auto& p : list) {
            try {
                delete p;
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("ListClear.FreeMem: ") + ExceptionText(e));
            }
            p = nullptr;
        }
        list.clear();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ListClear: ") + ExceptionText(e));
    }
}

// Deletes every object of the list (setting its entry to null) and clears it.
template <class List> void ObjectsListClearFree(List& list) {
    QString last;
    try {
        qsizetype index = 0;
        for (auto& p : list) {
            if (p) {
                last = detail::ObjectTypeName(p);
                try {
                    delete p;
                } catch (const std::exception& e) {
                    ErrorLog(last + QStringLiteral("(OLCF.[") + QString::number(index) +
                             QStringLiteral("]).Free : ") + ExceptionText(e));
                }
                p = nullptr;
            }
            ++index;
        }
        list.clear();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ObjectsListClearFree: ") + ExceptionText(e) + QStringLiteral(" ") +
                 last);
    }
}

// The same for a list held by pointer; with freeList the list itself is
// deleted too and the pointer set to null.
template <class List> void ObjectsListClearFree(List*& list, bool freeList) {
    if (!list) return;
    ObjectsListClearFree(*list);
    if (!freeList) return;
    try {
        delete list;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("OLCF.Free: ") + ExceptionText(e));
    }
    list = nullptr;
}

// ---- Fonts ----

inline constexpr char kLayoutFile[] = "Kestrelix.frm";

// A font's pitch. The window blocks of a workspace and the window sections
// of the settings file keep these values; the layout file keeps the
// system's code instead (PitchToLayoutCode), where 1 means fixed.
enum TFontPitch : qint32 { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

// The program's one font record: the quote grids' and the news text's
// fonts, wherever they are kept. No dependency on Qt Gui. The defaults are
// those of new quote windows.
struct TKxFont {
    qint32 charset = 204;              // Cyrillic
    qint32 color = qint32(0x80000008); // clWindowText; else 0x00BBGGRR
    qint32 height = 16;                // pixels; negative: the character height
    QString name = QStringLiteral("Arial CYR");
    TFontPitch pitch = fpFixed;
    qint32 size = -11; // points; decides over the height when not 0
    bool bold = false, italic = false, underline = false, strikeout = false;

    friend bool operator==(const TKxFont&, const TKxFont&) = default;
};

// The layout file's pitch code: the low 7 bits of the system's pitch and
// family byte, whose low 2 bits are the pitch (0 default, 1 fixed,
// 2 variable). A pitch outside the three is written as the default.
qint32 PitchToLayoutCode(TFontPitch pitch);
TFontPitch PitchFromLayoutCode(qint64 code);

// Writes font under prefix + "_Font..." keys of section, in the layout file
// of the program folder or in ini.
void SaveFontToIni(const QString& section, const QString& prefix, const TKxFont& font);
void SaveFontToIni(TKXIniFile& ini, const QString& section, const QString& prefix,
                   const TKxFont& font);
// Reads the keys SaveFontToIni writes, with font's values as defaults; the
// style is cleared first, so missing style keys give a plain font.
void ReadFontFromIni(const QString& section, const QString& prefix, TKxFont& font);
void ReadFontFromIni(TKXIniFile& ini, const QString& section, const QString& prefix, TKxFont& font);

// ---- Geometry of windows and control rows ----
// Edges are those of the rectangle's outline: right = x + width,
// bottom = y + height. The widget forms live in ui/ws_UtilsUi.h.

inline constexpr int kControlGap = 3;

// Brings a window that lies wholly beyond a desktop edge (by more than
// margin) back to that edge; with enforceMinimum, raises its width and
// height to the minimums.
QRect CheckSizeAndPosition(const QRect& window, const QRect& desktop, int margin,
                           bool enforceMinimum, int minHeight, int minWidth);

// A row from the first control's position, each control 3 pixels right of
// the previous one.
QList<QRect> Acl(const QList<QRect>& controls);
// A column, each control 3 pixels below the previous one.
QList<QRect> Acb(const QList<QRect>& controls);
// Each control widened to parentWidth less its left position less 3 (never
// below 0).
QList<QRect> Alw(const QList<QRect>& controls, int parentWidth);
// A row, each 3 pixels apart, whose last control ends 3 pixels from the
// parent's right edge.
QList<QRect> Acr(const QList<QRect>& controls, int parentWidth);
// A row, each 3 pixels apart, centred in the parent's width.
QList<QRect> Ach(const QList<QRect>& controls, int parentWidth);
// The label moved vertically so that its centre meets the control's.
QRect Lch(const QRect& label, const QRect& control);

// ---- Other programs ----

// Starts program with arguments (no shell), detached. The window state is
// a hint other programs cannot be given here. Throws TKxException when the
// program cannot be started.
void RunProgram(const QString& program, const QStringList& arguments, int windowState = 1);
// Starts program in the normal state; false (logged) when it cannot be started.
bool StartProgram(const QString& program, const QStringList& arguments = {});
// Another program's top-level window by its exact title: there is no way to
// reach other programs' windows here, so always 0 (not found).
quintptr FindWindowByTitle(const QString& title);

} // namespace kx
