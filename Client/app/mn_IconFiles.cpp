/*
 * Reads tray icon files and turns them into ICO images Qt can load. ReadIconFile caps the file
 * size and picks ParseIcoFile or ParseAniFile by name. The animated parser walks RIFF chunks with
 * ReadChunks and runs ParseIcoFile on each "icon" chunk, so every frame passes the same checks.
 * Failures return an empty result carrying a translated reason via Refused; LoadTrayIcon resolves
 * the stored setting to a path, reads it and records a good ".ico" under Main/Icon.
 */
#include "mn_IconFiles.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_FileUtils.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace kx {

namespace {

// Little-endian readers; callers have checked that the bytes exist.
quint16 U16(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    // Bytes are combined low first, so 0x34 then 0x12 gives 0x1234 on any host.
    return quint16(p[0] | (p[1] << 8));
}
quint32 U32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
void Put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void Put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

TKxIconImages Refused(const QString& why) {
    TKxIconImages r;
    r.error = why;
    return r;
}

QString Truncated() {
    return T(QStringLiteral("Файл слишком короткий или обрезан"));
}
QString BadChunk() {
    return T(QStringLiteral("Размер блока выходит за пределы содержащего его блока"));
}

bool ImageDataLooksValid(const QByteArray& b, qint64 off, qint64 size) {
    static const char png[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};
    // A PNG image is accepted by its 8-byte signature alone; its contents are not examined.
    if (size >= 8 && std::equal(png, png + 8, b.constData() + off)) return true;
    // Otherwise at least 12 bytes are needed, and the first 32-bit value must be one of the listed
    // values and no larger than the image's size.
    if (size < 12) return false;
    const quint32 header = U32(b, off);
    const bool known = header == 12 || header == 40 || header == 52 || header == 56 ||
                       header == 108 || header == 124;
    return known && header <= quint64(size);
}

struct Chunk {
    QByteArray id;
    qint64 data = 0; // offset of the chunk's data
    qint64 size = 0;
};

// The chunks between begin and end; false when a header or a size does
// not fit inside [begin, end). A missing pad byte at the very end is allowed.
bool ReadChunks(const QByteArray& b, qint64 begin, qint64 end, QList<Chunk>& out) {
    qint64 pos = begin;
    while (pos < end) {
        // Fewer than 8 bytes cannot hold an id and a size, so stray trailing bytes make the whole
        // list fail.
        if (end - pos < 8) return false;
        Chunk c;
        c.id = b.mid(pos, 4);
        c.size = U32(b, pos + 4);
        c.data = pos + 8;
        // The size is compared with the bytes left instead of being added to the offset, so a huge
        // 32-bit size cannot overflow the check.
        if (c.size > end - c.data) return false;
        out.append(c);
        // Data is padded to even length: a 5-byte chunk at 12 has data at 20 and the next header
        // at 26; a pad past end just ends the loop.
        pos = c.data + c.size + (c.size & 1);
    }
    return true;
}

} // namespace

TKxIconImages ParseIcoFile(const QByteArray& b) {
    const qint64 n = b.size();
    if (n < 6) return Refused(Truncated());
    const quint16 reserved = U16(b, 0), type = U16(b, 2), count = U16(b, 4);
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        return Refused(T(QStringLiteral("Файл не является иконкой")));
    // Each directory entry is 16 bytes after the 6-byte header; count 2 gives dirEnd 38.
    const qint64 dirEnd = 6 + 16 * qint64(count);
    if (dirEnd > n) return Refused(Truncated());

    struct Entry {
        QByteArray head; // width, height, colours, reserved
        quint16 planes, bits;
        qint64 off, size;
    };
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const qint64 e = 6 + 16 * qint64(i);
        Entry en;
        en.head = b.mid(e, 4);
        en.planes = U16(b, e + 4);
        en.bits = U16(b, e + 6);
        en.size = U32(b, e + 8);
        en.off = U32(b, e + 12);
        // Data must start after the directory and lie wholly inside the file; comparing size with
        // n - off avoids overflow.
        if (en.size == 0 || en.off < dirEnd || en.off > n || en.size > n - en.off)
            return Refused(T(QStringLiteral("Данные изображения выходят за пределы файла")));
        if (!ImageDataLooksValid(b, en.off, en.size))
            return Refused(T(QStringLiteral("Неверные данные изображения иконки")));
        if (type == 2) { // a cursor's hot spot sits where an icon keeps planes and bits
            en.planes = 1;
            // The bit count comes from offset 14 of the image data when its first 32-bit value is
            // at least 40 and 16 bytes exist, else 32 is assumed.
            en.bits = (U32(b, en.off) >= 40 && en.size >= 16) ? U16(b, en.off + 14) : 32;
        }
        entries.append(en);
    }

    // Output is always type 1 with the images packed right after the directory, whatever gaps or
    // order the input had.
    QByteArray ico;
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, count);
    quint32 at = quint32(dirEnd);
    for (const Entry& en : entries) {
        ico.append(en.head);
        Put16(ico, en.planes);
        Put16(ico, en.bits);
        Put32(ico, quint32(en.size));
        Put32(ico, at);
        // Offsets are reassigned in entry order: sizes 100 and 200 with dirEnd 38 get offsets 38
        // and 138.
        at += quint32(en.size);
    }
    for (const Entry& en : entries)
        ico.append(b.constData() + en.off, en.size);

    TKxIconImages r;
    r.frames.append(ico);
    r.sequence.append(0);
    r.jiffies.append(0);
    return r;
}

TKxIconImages ParseAniFile(const QByteArray& b) {
    const qint64 n = b.size();
    if (n < 12) return Refused(Truncated());
    if (b.mid(0, 4) != "RIFF" || b.mid(8, 4) != "ACON")
        return Refused(T(QStringLiteral("Файл не является анимированным курсором")));
    const qint64 riffSize = U32(b, 4);
    // The RIFF size counts from byte 8, so it must cover "ACON" and fit the file; chunks are read
    // from 12 to 8 + riffSize.
    if (riffSize < 4 || riffSize > n - 8) return Refused(Truncated());

    QList<Chunk> top;
    if (!ReadChunks(b, 12, 8 + riffSize, top)) return Refused(BadChunk());

    bool haveHeader = false;
    quint32 nFrames = 0, nSteps = 0, dispRate = 0, flags = 0;
    const Chunk* rate = nullptr;
    const Chunk* seq = nullptr;
    QList<QByteArray> frames;
    bool haveFram = false;
    // rate and seq point into top, which is not changed afterwards; a repeated "anih", "rate" or
    // "seq " replaces the earlier one, while each "fram" list adds frames.
    for (const Chunk& c : top) {
        if (c.id == "anih") {
            if (c.size < 36) return Refused(T(QStringLiteral("Неверный заголовок анимации")));
            nFrames = U32(b, c.data + 4);
            nSteps = U32(b, c.data + 8);
            dispRate = U32(b, c.data + 28);
            flags = U32(b, c.data + 32);
            haveHeader = true;
        } else if (c.id == "rate") {
            rate = &c;
        } else if (c.id == "seq ") {
            seq = &c;
        } else if (c.id == "LIST" && c.size >= 4 && b.mid(c.data, 4) == "fram") {
            haveFram = true;
            QList<Chunk> sub;
            if (!ReadChunks(b, c.data + 4, c.data + c.size, sub)) return Refused(BadChunk());
            for (const Chunk& s : sub) {
                if (s.id != "icon") continue;
                TKxIconImages one = ParseIcoFile(b.mid(s.data, s.size));
                if (!one.Ok())
                    return Refused(T(QStringLiteral("Кадр")) + QLatin1Char(' ') +
                                   QString::number(frames.size() + 1) + QStringLiteral(": ") +
                                   one.error);
                frames.append(one.frames.first());
            }
        }
    }
    if (!haveHeader) return Refused(T(QStringLiteral("Неверный заголовок анимации")));
    if (!(flags & 1)) return Refused(T(QStringLiteral("Кадры анимации не являются иконками")));
    if (!haveFram || frames.isEmpty()) return Refused(T(QStringLiteral("Нет кадров анимации")));
    // The header's frame count must equal the number of "icon" chunks actually parsed.
    if (nFrames != quint32(frames.size()))
        return Refused(T(QStringLiteral("Число кадров не совпадает с заголовком анимации")));

    TKxIconImages r;
    r.frames = frames;
    // Without "seq " each frame is one step in file order; with it the header's step count decides
    // how many indices are read.
    const quint32 steps = seq ? nSteps : nFrames;
    if (steps == 0) return Refused(T(QStringLiteral("Неверная последовательность кадров")));
    if (seq) {
        if (seq->size < 4 * qint64(steps)) return Refused(BadChunk());
        for (quint32 i = 0; i < steps; ++i) {
            const quint32 f = U32(b, seq->data + 4 * i);
            if (f >= nFrames)
                return Refused(T(QStringLiteral("Неверная последовательность кадров")));
            r.sequence.append(int(f));
        }
    } else {
        for (quint32 i = 0; i < steps; ++i)
            r.sequence.append(int(i));
    }
    if (rate && rate->size < 4 * qint64(steps)) return Refused(BadChunk());
    // Each step takes its own "rate" value or else the header's rate; 0 or anything over 6000
    // becomes 10, so a rate of 0 shows the frame for 10 sixtieths of a second.
    for (quint32 i = 0; i < steps; ++i) {
        quint32 j = rate ? U32(b, rate->data + 4 * i) : dispRate;
        if (j == 0 || j > 6000) j = 10; // keep a lying rate from freezing the tray
        r.jiffies.append(int(j));
    }
    return r;
}

TKxIconImages ReadIconFile(const QString& path) {
    QFile f(path);
    if (!f.exists()) return Refused(T(QStringLiteral("Файл не найден")));
    // The size is checked before opening and again after reading one byte past the limit, catching
    // a file that grew in between.
    if (f.size() > kMaxIconFileSize) return Refused(T(QStringLiteral("Файл слишком большой")));
    if (!f.open(QIODevice::ReadOnly))
        return Refused(T(QStringLiteral("Не удалось прочитать файл")));
    const QByteArray bytes = f.read(kMaxIconFileSize + 1);
    if (bytes.size() > kMaxIconFileSize) return Refused(T(QStringLiteral("Файл слишком большой")));
    // ".ico" may appear anywhere in the name, in any case; every other name is parsed as an
    // animated cursor.
    if (QFileInfo(path).fileName().toLower().contains(QLatin1String(".ico")))
        return ParseIcoFile(bytes);
    return ParseAniFile(bytes);
}

TKxTrayIconLoad LoadTrayIcon(TKXIniFile& ini, const QString& programDir) {
    TKxTrayIconLoad r;
    try {
        const QString stored =
            ini.ReadString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"), QString());
        if (stored.trimmed().isEmpty()) return r;
        // When CheckRelativPath_read gives nothing and the text has no ":", it is taken relative
        // to the program folder.
        QString path = CheckRelativPath_read(stored, QString(), 0);
        if (path.isEmpty() && !stored.contains(QLatin1Char(':'))) path = programDir + stored;
        if (path.isEmpty() || !QFileInfo(path).isFile()) return r;
        r.path = path;
        r.isIco = QFileInfo(path).fileName().toLower().contains(QLatin1String(".ico"));
        r.images = ReadIconFile(path);
        // Only an ".ico" that parsed is recorded under Main/Icon; an animated cursor is read but
        // not recorded.
        if (r.isIco && r.images.Ok())
            ini.WriteString(QStringLiteral("Main"), QStringLiteral("Icon"),
                            CheckRelativPath_write(path, 0));
    } catch (const std::exception& e) {
        // An exception is logged and r is returned with whatever fields were filled before it.
        ErrorLog(QStringLiteral("LoadTrayIcon: ") + QString::fromUtf8(e.what()));
    }
    return r;
}

} // namespace kx
