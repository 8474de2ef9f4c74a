/*
 * Converts between Windows-1251 bytes and QString through one 128-entry table for bytes
 * 0x80..0xFF; bytes below 0x80 map to the same code point in both directions. Decoding turns each
 * byte into one character, while encoding scans the table for each non-ASCII character and falls
 * back to '?'. IsValidUtf8 lets a reader decide whether bytes are UTF-8 before falling back to
 * this code page.
 */
#include "kx_Cp1251.h"

#include <array>

namespace kx {
namespace {

// Unicode code points of bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

} // namespace

QString Cp1251ToString(const char* data, qsizetype size) {
    // Each byte becomes exactly one UTF-16 unit, and the loop fills every slot, so the
    // uninitialized buffer is fully written.
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        dst[i] = b < 0x80 ? QChar(b) : QChar(kHigh[b - 0x80]);
    }
    return out;
}

QByteArray StringToCp1251(const QString& text) {
    // Output is one byte per UTF-16 unit, so a surrogate pair becomes two '?' bytes: neither unit
    // is below 0x80 or in the table.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        char b = '?';
        if (c < 0x80) {
            b = static_cast<char>(c);
        } else {
            // This is a linear search over all 128 entries for each non-ASCII character; the first
            // match gives the byte.
            for (int k = 0; k < 128; ++k) {
                // Skipping the U+FFFD entry makes U+FFFD in text encode as '?', so that one byte
                // does not survive a decode and re-encode.
                if (kHigh[k] == c && c != 0xFFFD) {
                    b = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        dst[i] = b;
    }
    return out;
}

bool IsValidUtf8(const char* data, qsizetype size) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        char32_t cp;
        // The lead byte gives the number of continuation bytes: 110xxxxx has 1, 1110xxxx has 2,
        // 11110xxx has 3. A stray continuation byte or a byte from 0xF8 up fails.
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // This check catches a sequence cut off by the end of the data. For example, with size 2,
        // E2 at i=0 needs n=2, and 0+2 >= 2 fails.
        if (i + n >= size) return false;
        for (int k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin[n] rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and
        // values above 0x10FFFF fail too.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

} // namespace kx
