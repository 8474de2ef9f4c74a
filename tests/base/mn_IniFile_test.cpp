/*
 * Tests TKXIniFile, the settings-file reader and writer, on files in a temporary folder provided
 * by KxTestEnv. Each test either seeds raw bytes with WriteAll and checks what the Read calls
 * return, or makes Write calls, flushes them and compares the exact file bytes with ReadAll. A
 * flush comes from UpdateFile, the destructor or the event loop. The cases cover the Windows
 * profile rules the reader keeps, the paired number and text keys for dates and times, value
 * parsing, and edits that leave other lines untouched. They also cover write coalescing, merging
 * with another writer on the same file, and a folder that cannot be written.
 */
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"

#include <QDir>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace kx;
using kx::test::KxTestEnv;
using kx::test::ReadAll;
using kx::test::WriteAll;

namespace {

// A settings file as the Windows program left it: Windows-1251, CRLF,
// mixed-case keys, the two-key date form, duplicates and odd spacing.
const QByteArray kWindowsIni =
    "[Main]\r\n"
    "ServiceID=7\r\n"
    "Lang=0\r\n"
    "ConfHide=1\r\n"
    "  MainFont  =  Arial  \r\n"
    "WeekStartTimef=0.958333333333333\r\n"
    "WeekStartTime=23:00:00\r\n"
    "WeekEndTime=22:30:00\r\n"
    "Quoted=\"  padded  \"\r\n"
    "serviceid=99\r\n"
    "\r\n"
    "[Service_3]\r\n"
    "Name=\xd1\xeb\xf3\xf7\xe0\xe9\xed\xfb\xe9\x20\xe3\xe5\xed\xe5\xf0\xe0\xf2\xee\xf0\r\n"
    "AutoStart=1\r\n"
    "Startf=45000.5\r\n"
    "Start=01.03.2023 12:00:00\r\n"
    "[service_3]\r\n"
    "Name=duplicate section\r\n";

} // namespace

TEST(IniFile, ReadsWindowsFileWithProfileSemantics) {
    KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("Kestrelix.ini"));
    WriteAll(path, kWindowsIni);
    TKXIniFile ini(path);

    EXPECT_EQ(ini.ReadInteger("MAIN", "serviceID", 0), 7); // case-insensitive, first duplicate wins
    // Spaces around both key and value are trimmed.
    EXPECT_EQ(ini.ReadString("main", "MainFont", ""), "Arial");
    // Quotes are stripped, but the spaces inside them are kept.
    EXPECT_EQ(ini.ReadString("Main", "Quoted", ""), "  padded  ");
    EXPECT_TRUE(ini.ReadBool("Main", "ConfHide", false));
    // The Name bytes are Windows-1251, and they must come out as the Unicode string on the right.
    EXPECT_EQ(ini.ReadString("Service_3", "Name", ""), QStringLiteral("Случайный генератор"));
    EXPECT_EQ(ini.ReadString("Service_3", "Missing", "def"), "def");
    EXPECT_TRUE(ini.SectionExists("SERVICE_3"));
    // The lower-case [service_3] adds no section, and the first spelling of a name is the one
    // kept. ReadSection lists keys in file order, including the "f" helper keys.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Main", "Service_3"}));
    EXPECT_EQ(ini.ReadSection("Service_3"), (QStringList{"Name", "AutoStart", "Startf", "Start"}));

    // The "f" key wins; without it, the text form.
    EXPECT_DOUBLE_EQ(ini.ReadTime("Main", "WeekStartTime", -1), 0.958333333333333);
    // WeekEndTime has no "f" key, so its text 22:30:00 is parsed: 22.5 hours / 24 = 0.9375 of a
    // day.
    EXPECT_DOUBLE_EQ(ini.ReadTime("Main", "WeekEndTime", -1), 22.5 / 24);
    // Startf is used in place of the text form of Start.
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("Service_3", "Start", -1), 45000.5);
    EXPECT_DOUBLE_EQ(ini.ReadDate("Main", "Nothing", 12.0), 12.0);

    // A write keeps every other line as it was, line ends included, and
    // the file becomes UTF-8.
    ini.WriteInteger("main", "ServiceID", 8);
    // Only the ServiceID line changes, and the whole file is re-encoded as UTF-8. So the expected
    // bytes are the input with those two replacements. CRLF endings, odd spacing, duplicates and
    // the "f" keys all survive.
    ASSERT_TRUE(ini.UpdateFile());
    QByteArray expected = kWindowsIni;
    expected.replace("ServiceID=7", "ServiceID=8");
    expected.replace("\xd1\xeb\xf3\xf7\xe0\xe9\xed\xfb\xe9\x20\xe3\xe5\xed\xe5\xf0\xe0\xf2\xee\xf0",
                     QStringLiteral("Случайный генератор").toUtf8());
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(IniFile, TwoKeyDatesRoundTrip) {
    KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("t.ini"));
    {
        // Each WriteTime, WriteDate or WriteDateTime writes two keys. The first is name + "f" with
        // the number in shortest round-trip form; the second is name with text. Leaving the scope
        // destroys ini, and that writes the file without an explicit UpdateFile.
        TKXIniFile ini(path);
        ini.WriteTime("Main", "WeekStartTime", 23.0 / 24);
        ini.WriteDate("Main", "Day", 46003.0);
        ini.WriteDateTime("Main", "When", 46003.75);
    }
    EXPECT_EQ(ReadAll(path), QByteArray("[Main]\n"
                                        "WeekStartTimef=0.9583333333333334\n"
                                        "WeekStartTime=23:00:00\n"
                                        "Dayf=46003\n"
                                        "Day=12.12.2025\n"
                                        "Whenf=46003.75\n"
                                        "When=12.12.2025 18:00:00\n"));
    TKXIniFile back(path);
    EXPECT_DOUBLE_EQ(back.ReadTime("Main", "WeekStartTime", 0), 23.0 / 24);
    EXPECT_DOUBLE_EQ(back.ReadDateTime("Main", "When", 0), 46003.75);

    // A number below -123.45 sends the reader to the text key.
    back.WriteString("Main", "Whenf", "-200");
    // The rejected Whenf leaves the text key to give the value. When both keys fail to parse, the
    // caller's default comes back.
    EXPECT_DOUBLE_EQ(back.ReadDateTime("Main", "When", 0), 46003.75);
    back.WriteString("Main", "Whenf", "garbage");
    back.WriteString("Main", "When", "garbage");
    EXPECT_DOUBLE_EQ(back.ReadDateTime("Main", "When", 7.5), 7.5);
}

TEST(IniFile, NumbersAndBooleans) {
    KxTestEnv env(false);
    TKXIniFile ini(env.Path(QStringLiteral("n.ini")));
    // Each row gives the text, then the expected ReadInteger result (default -1) and ReadBool
    // result (default true). Integers accept surrounding spaces and a $ or 0x hex prefix. For
    // booleans, a nonzero number gives true, 0 and "False" give false, and "abc", "" and "true"
    // give true, which is also the default.
    struct Case {
        const char* text;
        qint64 integer;
        bool boolean;
    } cases[] = {{"42", 42, true},   {" -5 ", -5, true}, {"$1F", 31, true},
                 {"0x1f", 31, true}, {"0", 0, false},    {"abc", -1, true},
                 {"", -1, true},     {"true", -1, true}, {"False", -1, false}};
    for (const Case& c : cases) {
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", -1), c.integer) << c.text;
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.boolean) << c.text;
    }
    // A comma works as the decimal separator on read. WriteFloat writes 0.1 in shortest form with
    // a dot.
    ini.WriteString("S", "F", "1,5");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "F", 0), 1.5);
    ini.WriteFloat("S", "F", 0.1);
    EXPECT_EQ(ini.ReadString("S", "F", ""), "0.1");
}

TEST(IniFile, LineBreaksInValuesCannotAddKeys) {
    KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("i.ini"));
    {
        TKXIniFile ini(path);
        // Each CR and each LF in the value turns into a space, so CR LF gives two spaces. The
        // value stays on one line, and no [Main] section can appear.
        ini.WriteString("News", "Group", "Евро\r\n[Main]\nLang=1");
    }
    TKXIniFile back(path);
    EXPECT_FALSE(back.SectionExists("Main"));
    EXPECT_EQ(back.ReadString("News", "Group", ""), QStringLiteral("Евро  [Main] Lang=1"));
}

TEST(IniFile, EraseAndDelete) {
    KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("e.ini"));
    WriteAll(path, "[A]\nx=1\ny=2\n\n[B]\nz=3\n\n[C]\nw=4\n");
    TKXIniFile ini(path);
    // Names match in any case. A new key goes after the last key of its section, before the blank
    // line. A new section is appended after a blank line.
    ini.DeleteKey("a", "X");
    ini.EraseSection("b");
    ini.WriteString("A", "n", "5");
    ini.WriteString("D", "v", "6");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(path), QByteArray("[A]\ny=2\nn=5\n\n[C]\nw=4\n\n[D]\nv=6\n"));
}

TEST(IniFile, WritesAreCoalescedUntilTheEventLoopTurns) {
    KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("c.ini"));
    TKXIniFile ini(path);
    // The 100 writes leave the file unwritten and pending until the event loop turns once; a
    // single flush then writes all of them.
    for (int i = 0; i < 100; ++i)
        ini.WriteInteger("Main", QStringLiteral("K%1").arg(i), i);
    EXPECT_TRUE(ini.HasPendingChanges());
    EXPECT_FALSE(QFile::exists(path));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ini.HasPendingChanges());
    TKXIniFile other(path);
    EXPECT_EQ(other.ReadInteger("Main", "K99", -1), 99);
}

TEST(IniFile, ConcurrentWritersKeepEachOthersKeys) {
    KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("Kestrelix.ini"));
    WriteAll(path, "[Main]\nServiceID=1\n");
    TKXIniFile a(path);
    TKXIniFile b(path); // another instance of the program on the same folder
    a.WriteString("Service_2", "Name", "first");
    // Each UpdateFile merges its own changes into the file as it is on disk. So b's flush keeps
    // a's Service_2, and a's next flush keeps b's ServiceID=3.
    ASSERT_TRUE(a.UpdateFile());
    b.WriteString("Service_3", "Name", "second");
    b.WriteInteger("Main", "ServiceID", 3);
    ASSERT_TRUE(b.UpdateFile());
    a.WriteString("Main", "Lang", "1");
    ASSERT_TRUE(a.UpdateFile());

    TKXIniFile check(path);
    EXPECT_EQ(check.ReadString("Service_2", "Name", ""), "first");
    EXPECT_EQ(check.ReadString("Service_3", "Name", ""), "second");
    EXPECT_EQ(check.ReadInteger("Main", "ServiceID", 0), 3);
    EXPECT_EQ(check.ReadInteger("Main", "Lang", 0), 1);
    // Refresh rereads the file, so a can see the section that b wrote.
    a.Refresh();
    EXPECT_EQ(a.ReadString("Service_3", "Name", ""), "second");
}

TEST(IniFile, UnwritableFolderKeepsChangesAndLogsOnce) {
    KxTestEnv env(false);
    TLogPanel panel;
    env.ctx.SetLogPanel(&panel);
    const QString path =
        env.Path(QStringLiteral("gone/Kestrelix.ini")); // the folder does not exist
    TKXIniFile ini(path);
    ini.WriteString("Main", "A", "1");
    ini.WriteString("Main", "B", "2");
    // Two failed flushes produce just one log row, and the unsaved values stay readable from
    // memory. Once the folder exists, the same pending changes are written by the next flush.
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(panel.rowCount(), 1);
    EXPECT_EQ(ini.ReadString("Main", "B", ""), "2");
    ASSERT_TRUE(QDir().mkpath(env.Path(QStringLiteral("gone"))));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(path), QByteArray("[Main]\nA=1\nB=2\n"));
    env.ctx.SetLogPanel(nullptr);
}
