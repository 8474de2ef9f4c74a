// Windows-1251 <-> Unicode: the one conversion table used wherever bytes
// from the feed, old settings files or binary files become text.
// Decoding never fails (the one unassigned byte 0x98 becomes U+FFFD);
// encoding maps characters outside the code page to '?'.
#pragma once

#include <QByteArray>
#include <QString>

namespace kx {

QString Cp1251ToString(const char* data, qsizetype size);
inline QString Cp1251ToString(const QByteArray& bytes) {
    return Cp1251ToString(bytes.constData(), bytes.size());
}
QByteArray StringToCp1251(const QString& text);

// True when bytes form well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(const char* data, qsizetype size);
inline bool IsValidUtf8(const QByteArray& bytes) {
    return IsValidUtf8(bytes.constData(), bytes.size());
}

} // namespace kx
