// Icon and animated cursor files: good fixtures load, and every truncated,
// lying or damaged file is refused with a reason instead of being read
// out of bounds.
#include "mn_IconFiles.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"

#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace kx {
namespace {

// Put16 and Put32 append values low byte first, the byte order of icon and RIFF fields.
void Put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void Put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes at at in place; the spoil cases use it to make one field lie.
void Set32(QByteArray& b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A 32-bit DIB of an icon image: header, colour pixels, AND mask.
QByteArray Dib(int size, quint32 argb) {
    // The 40-byte info header gives a height of twice size because the colour rows and the mask
    // rows are stacked in one image.
    QByteArray b;
    Put32(b, 40);
    Put32(b, quint32(size));
    Put32(b, quint32(size * 2)); // colour and mask halves
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    for (int i = 0; i < size * size; ++i)
        Put32(b, argb);
    // Mask rows hold one bit per pixel padded to whole 32-bit words. Size 16 gives ((16 + 31) /
    // 32) * 4 = 4 bytes a row and 64 in all, after 16 * 16 * 4 = 1024 colour bytes.
    const int maskRow = ((size + 31) / 32) * 4;
    b.append(QByteArray(maskRow * size, '\0'));
    return b;
}

// An icon (type 1) or cursor (type 2) file of the given images, laid out compactly.
QByteArray IcoFile(const QList<QByteArray>& images, quint16 type = 1,
                   const QList<int>& sizes = {}) {
    // After the 6-byte header come 16 bytes per directory entry, so the first image starts at 6 +
    // 16 * n, which is 22 for one image. Each later image starts where the previous one ended.
    QByteArray b;
    Put16(b, 0);
    Put16(b, type);
    Put16(b, quint16(images.size()));
    quint32 at = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int s = sizes.value(i, 16);
        b.append(char(s));
        b.append(char(s));
        b.append('\0');
        b.append('\0');
        // The same two fields hold planes 1 and 32 bits in an icon entry and the hot spot 3, 5 in
        // a cursor entry.
        Put16(b, type == 2 ? 3 : 1);  // hot spot x for a cursor
        Put16(b, type == 2 ? 5 : 32); // hot spot y for a cursor
        Put32(b, quint32(images[i].size()));
        Put32(b, at);
        at += quint32(images[i].size());
    }
    for (const QByteArray& img : images)
        b.append(img);
    return b;
}

// A chunk is its id, a little-endian length and the data. An odd length gets one pad byte that the
// length does not count, so "odd" takes 4 + 4 + 3 + 1 = 12 bytes.
QByteArray Chunk(const QByteArray& id, const QByteArray& data) {
    QByteArray b = id;
    Put32(b, quint32(data.size()));
    b.append(data);
    if (data.size() & 1) b.append('\0');
    return b;
}

QByteArray Anih(quint32 frames, quint32 steps, quint32 rate, quint32 flags = 1) {
    QByteArray b;
    // Nine 32-bit values, 36 bytes: its own size, frames, steps, four zeros, rate and flags. Flags
    // 0 makes the "frames are not icons" case.
    Put32(b, 36);
    Put32(b, frames);
    Put32(b, steps);
    for (int i = 0; i < 4; ++i)
        Put32(b, 0); // width, height, bits, planes
    Put32(b, rate);
    Put32(b, flags);
    return Chunk("anih", b);
}

QByteArray U32List(const QList<quint32>& v) {
    QByteArray b;
    for (quint32 x : v)
        Put32(b, x);
    return b;
}

QByteArray Riff(const QByteArray& body) {
    QByteArray b = "RIFF";
    // The RIFF size counts the ACON form type as well as the body.
    Put32(b, quint32(body.size() + 4));
    b.append("ACON");
    b.append(body);
    return b;
}

// The layout is LIST at 0, its size at 4, fram at 8, the first icon id at 12 and that icon's size
// at 16; the lying cases overwrite these offsets.
QByteArray Fram(const QList<QByteArray>& icons) {
    QByteArray list = "fram";
    for (const QByteArray& i : icons)
        list.append(Chunk("icon", i));
    return Chunk("LIST", list);
}

const quint32 kColours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

QList<QByteArray> ThreeFrames() {
    QList<QByteArray> f;
    for (quint32 c : kColours)
        f << IcoFile({Dib(16, c)}, 2);
    return f;
}

// Three frames are played over four steps in the order 0, 1, 2, 1, and the rate chunk gives each
// step its own value, so the header rate 6 is not what the steps get.
QByteArray GoodAni() {
    return Riff(Anih(3, 4, 6) + Chunk("rate", U32List({5, 6, 7, 8})) +
                Chunk("seq ", U32List({0, 1, 2, 1})) + Fram(ThreeFrames()));
}

TEST(IconFiles, IconLoadsAndStaysByteForByte) {
    // Both images stay in one file, so a whole .ico gives a single frame. Its images already
    // follow the directory with no gaps, so the frame equals the input.
    const QByteArray ico = IcoFile({Dib(16, 0xFFFF0000u), Dib(32, 0xFF00FF00u)}, 1, {16, 32});
    const TKxIconImages r = ParseIcoFile(ico);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    ASSERT_EQ(r.frames.size(), 1);
    EXPECT_EQ(r.frames[0], ico); // already compact: nothing to change
    const QImage img = QImage::fromData(r.frames[0], "ICO");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(QColor(img.pixel(0, 0)).rgb() & 0xFFFFFF, 0xFF0000u);
}

TEST(IconFiles, CursorIsNormalisedToAnIconAndCompacted) {
    const QByteArray dib = Dib(16, 0xFF0000FFu);
    // The cursor becomes type 1, and its hot spot fields are replaced by planes 1 and the 32 bits
    // from the image header. The trailing junk is not in the frame, which ends with the image
    // after the 22-byte header and entry.
    QByteArray cur = IcoFile({dib}, 2);
    cur.append("trailing junk");
    const TKxIconImages r = ParseIcoFile(cur);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    QByteArray expected;
    Put16(expected, 0);
    Put16(expected, 1);
    Put16(expected, 1);
    expected.append("\x10\x10\0\0", 4);
    Put16(expected, 1);  // planes instead of the hot spot
    Put16(expected, 32); // bits from the image header
    Put32(expected, quint32(dib.size()));
    Put32(expected, 22);
    expected.append(dib);
    EXPECT_EQ(r.frames[0], expected);
}

// Each spoil hits one field of the single-image file: the count at 4, the entry's size at 14, its
// offset at 18 and the image's first byte at 22. Fifty entries would need 6 + 800 bytes, and the
// huge values must be refused however size and offset add up.
TEST(IconFiles, BadIconsAreRefused) {
    const QByteArray good = IcoFile({Dib(16, 0xFFFF0000u)});
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> spoil;
    } cases[] = {
        {"reserved not zero", [](QByteArray& b) { b[0] = 1; }},
        {"type 3", [](QByteArray& b) { b[2] = 3; }},
        {"no images", [](QByteArray& b) { b[4] = 0; }},
        {"more entries than bytes", [](QByteArray& b) { b[4] = 50; }},
        {"size beyond the end", [](QByteArray& b) { Set32(b, 14, quint32(b.size())); }},
        {"huge size", [](QByteArray& b) { Set32(b, 14, 0xFFFFFFF0u); }},
        {"offset beyond the end", [](QByteArray& b) { Set32(b, 18, quint32(b.size() + 10)); }},
        {"huge offset", [](QByteArray& b) { Set32(b, 18, 0xFFFFFFFFu); }},
        {"offset inside the directory", [](QByteArray& b) { Set32(b, 18, 2); }},
        {"zero size", [](QByteArray& b) { Set32(b, 14, 0); }},
        {"image not a bitmap", [](QByteArray& b) { Set32(b, 22, 77); }},
    };
    for (const Case& c : cases) {
        QByteArray b = good;
        c.spoil(b);
        const TKxIconImages r = ParseIcoFile(b);
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_TRUE(r.frames.isEmpty()) << c.what;
    }
}

// Every strict prefix of a good file, down to zero bytes, must be refused with a message in both
// formats.
TEST(IconFiles, EveryTruncationIsRefused) {
    for (const QByteArray& good : {IcoFile({Dib(16, 0xFFFF0000u)}), GoodAni()}) {
        const bool ani = good.startsWith("RIFF");
        for (int n = 0; n < good.size(); ++n) {
            const QByteArray cut = good.left(n);
            const TKxIconImages r = ani ? ParseAniFile(cut) : ParseIcoFile(cut);
            EXPECT_FALSE(r.Ok()) << (ani ? "ani" : "ico") << " cut at " << n;
            EXPECT_FALSE(r.error.isEmpty());
        }
    }
}

// Frames come back in file order as icon data QImage can read, so pixel (4, 4) of frame i has the
// colour kColours[i].
TEST(IconFiles, AnimatedCursorGivesFramesSequenceAndRates) {
    const TKxIconImages r = ParseAniFile(GoodAni());
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    ASSERT_EQ(r.frames.size(), 3);
    EXPECT_EQ(r.sequence, (QList<int>{0, 1, 2, 1}));
    EXPECT_EQ(r.jiffies, (QList<int>{5, 6, 7, 8}));
    for (int i = 0; i < 3; ++i) {
        const QImage img = QImage::fromData(r.frames[i], "ICO");
        ASSERT_FALSE(img.isNull()) << i;
        EXPECT_EQ(img.pixel(4, 4) & 0xFFFFFF, kColours[i] & 0xFFFFFF) << i;
    }
}

// With no seq chunk the sequence runs from 0 to frames - 1, and with no rate chunk each step gets
// the header rate, 9 here.
TEST(IconFiles, AnimatedCursorWithoutSequenceUsesFileOrderAndHeaderRate) {
    // An INFO list and an odd-sized unknown chunk are skipped.
    const QByteArray ani =
        Riff(Chunk("LIST", "INFOxyz") + Anih(3, 3, 9) + Chunk("abcd", "odd") + Fram(ThreeFrames()));
    const TKxIconImages r = ParseAniFile(ani);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.sequence, (QList<int>{0, 1, 2}));
    EXPECT_EQ(r.jiffies, (QList<int>{9, 9, 9}));
}

TEST(IconFiles, BadAnimatedCursorsAreRefused) {
    const QList<QByteArray> f = ThreeFrames();
    QByteArray lyingIcon = Fram(f);
    // Following Fram's layout, 16 is the first icon chunk's size and 4 the list's size; in
    // GoodAni, 4 is the RIFF size.
    Set32(lyingIcon, 16, 100000); // first "icon" chunk claims more than its list
    QByteArray lyingList = Fram(f);
    Set32(lyingList, 4, 100000); // the list claims more than the file
    QByteArray lyingRiff = GoodAni();
    Set32(lyingRiff, 4, 100000);
    QList<QByteArray> damaged = f;
    // Byte 2 is the low byte of the second frame's type field, so 9 makes that frame neither icon
    // nor cursor.
    damaged[1][2] = 9; // second frame is no icon
    struct Case {
        const char* what;
        QByteArray bytes;
        QString reason; // a part of the message, when it matters
    } cases[] = {
        {"not RIFF", QByteArray("RIFX") + GoodAni().mid(4), {}},
        {"not ACON", GoodAni().replace("ACON", "WAVE"), {}},
        {"RIFF size beyond the file", lyingRiff, {}},
        {"icon chunk beyond its list", Riff(Anih(3, 3, 6) + lyingIcon), {}},
        {"list beyond the file", Riff(Anih(3, 3, 6) + lyingList), {}},
        {"no header", Riff(Fram(f)), {}},
        {"short header", Riff(Chunk("anih", QByteArray(20, '\0')) + Fram(f)), {}},
        {"frames are not icons", Riff(Anih(3, 3, 6, 0) + Fram(f)), {}},
        {"no frames", Riff(Anih(0, 0, 6)), {}},
        {"empty frame list", Riff(Anih(0, 0, 6) + Fram({})), {}},
        {"frame count mismatch", Riff(Anih(4, 4, 6) + Fram(f)), {}},
        {"sequence out of range",
         Riff(Anih(3, 2, 6) + Chunk("seq ", U32List({0, 3})) + Fram(f)),
         {}},
        {"sequence shorter than steps",
         Riff(Anih(3, 5, 6) + Chunk("seq ", U32List({0, 1})) + Fram(f)),
         {}},
        {"rates shorter than steps",
         Riff(Anih(3, 3, 6) + Chunk("rate", U32List({1})) + Fram(f)),
         {}},
        {"damaged frame", Riff(Anih(3, 3, 6) + Fram(damaged)), QStringLiteral("Кадр 2: ")},
    };
    // When a reason is given the message must start with it; the damaged second frame is reported
    // as Кадр 2, counting frames from 1.
    for (const Case& c : cases) {
        const TKxIconImages r = ParseAniFile(c.bytes);
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(r.error.startsWith(c.reason)) << c.what << ": " << r.error.toStdString();
        }
    }
}

TEST(IconFiles, RandomDamageNeverCrashes) {
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    QRandomGenerator rng(20261213);
    const QByteArray sources[] = {GoodAni(), IcoFile({Dib(16, 1), Dib(16, 2)})};
    for (const QByteArray& good : sources) {
        for (int round = 0; round < 3000; ++round) {
            QByteArray b = good;
            const int flips = 1 + int(rng.bounded(4));
            for (int i = 0; i < flips; ++i)
                b[int(rng.bounded(b.size()))] = char(rng.bounded(256));
            // One round in three also truncates, possibly to nothing. The only check is that Ok
            // and an empty error agree; the parsers must simply get through every round.
            if (rng.bounded(3) == 0) b.truncate(int(rng.bounded(b.size())));
            const TKxIconImages r = good.startsWith("RIFF") ? ParseAniFile(b) : ParseIcoFile(b);
            EXPECT_EQ(r.Ok(), r.error.isEmpty());
        }
    }
}

// ReadIconFile picks the parser by extension regardless of case, so a.ICO is read as an icon. Any
// other name goes to the animated cursor parser, which refuses the icon bytes in c.cur.
TEST(IconFiles, FilesAreReadByTheirName) {
    test::KxTestEnv env;
    const QByteArray ico = IcoFile({Dib(16, 0xFFFF0000u)});
    test::WriteAll(env.Path(QStringLiteral("a.ICO")), ico);
    test::WriteAll(env.Path(QStringLiteral("b.ani")), GoodAni());
    test::WriteAll(env.Path(QStringLiteral("c.cur")),
                   ico); // not ".ico": read as an animated cursor
    EXPECT_TRUE(ReadIconFile(env.Path(QStringLiteral("a.ICO"))).Ok());
    EXPECT_EQ(ReadIconFile(env.Path(QStringLiteral("b.ani"))).frames.size(), 3);
    EXPECT_FALSE(ReadIconFile(env.Path(QStringLiteral("c.cur"))).Ok());
    const TKxIconImages missing = ReadIconFile(env.Path(QStringLiteral("none.ico")));
    EXPECT_FALSE(missing.Ok());
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(IconFiles, TrayIconFromTheSettings) {
    test::KxTestEnv env;
    TKXIniFile& ini = *env.ctx.Ini;
    // An unset key and a key naming a missing file both give an empty path.
    EXPECT_TRUE(LoadTrayIcon(ini, env.ctx.ProgramDir).path.isEmpty()); // unset

    ini.WriteString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"),
                    QStringLiteral("gone.ani"));
    EXPECT_TRUE(LoadTrayIcon(ini, env.ctx.ProgramDir).path.isEmpty()); // missing file gives nothing

    test::WriteAll(env.Path(QStringLiteral("run.ani")), GoodAni());
    ini.WriteString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"),
                    QStringLiteral("run.ani"));
    TKxTrayIconLoad r = LoadTrayIcon(ini, env.ctx.ProgramDir);
    // An animated cursor loads with isIco false and leaves Main Icon unwritten, while an .ico
    // copies its name there.
    EXPECT_FALSE(r.isIco);
    EXPECT_EQ(r.images.frames.size(), 3);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Icon")));

    test::WriteAll(env.Path(QStringLiteral("still.ico")), IcoFile({Dib(16, 0xFFFF0000u)}));
    ini.WriteString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"),
                    QStringLiteral("still.ico"));
    r = LoadTrayIcon(ini, env.ctx.ProgramDir);
    EXPECT_TRUE(r.isIco);
    EXPECT_EQ(r.images.frames.size(), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Icon"), QString()),
              QStringLiteral("still.ico"));
}

} // namespace
} // namespace kx
