// Workspace bookkeeping without widgets: the "PageN" rule, names from
// files, the autosave name, the modified flag and its suppression, the
// one-time conversion of old file keys, and the "WS" keys read at start and
// written at exit.
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "ws_Workspace.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kx {
namespace {

// WsNewName picks the smallest n from 1 upward for which no open name equals "Page<n>", ignoring
// case. Names of another form, such as "Trade", do not count, so "PAGE2" alone leaves 1 free.
TEST(WsNames, NewNameTakesTheSmallestFreeNumberIgnoringCase) {
    const struct {
        QStringList open;
        const char* expected;
    } cases[] = {
        {{}, "Page1"},
        {{"Page1", "page2"}, "Page3"},
        {{"PAGE2"}, "Page1"},
        {{"Page1", "Trade", "Page3"}, "Page2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WsNewName(c.open), QLatin1String(c.expected)) << c.open.join(',').toStdString();
}

// The name is the file name up to its first dot. Backslash paths work as well, a leading dot gives
// an empty name, and a name with no dot is kept whole.
TEST(WsNames, NameFromFileIsCutBeforeTheFirstDot) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/x/Workspace/Trade.kxw", "Trade"},
        {"/x/my.trade.kxw", "my"},
        {"C:\\ws\\Day.kxw", "Day"},
        {"/x/.hidden.kxw", ""},
        {"/x/plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WsNameFromFile(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

// The extension is not added when .kxw is already present in any case, and x.kxw.old is also left
// as it is.
TEST(WsNames, ExtensionIsAddedOnlyWhenMissing) {
    EXPECT_EQ(WsWithExtension(QStringLiteral("/a/Trade")), QStringLiteral("/a/Trade.kxw"));
    EXPECT_EQ(WsWithExtension(QStringLiteral("/a/Trade.KXW")), QStringLiteral("/a/Trade.KXW"));
    EXPECT_EQ(WsWithExtension(QStringLiteral("/a/x.kxw.old")), QStringLiteral("/a/x.kxw.old"));
}

// The comparison ignores case, but two empty paths do not count as the same file, so two unsaved
// workspaces never match each other.
TEST(WsNames, SameFileIgnoresCaseAndEmptyNeverMatches) {
    EXPECT_TRUE(WsSameFile(QStringLiteral("/a/T.kxw"), QStringLiteral("/a/t.KXW")));
    EXPECT_FALSE(WsSameFile(QString(), QString()));
    EXPECT_FALSE(WsSameFile(QStringLiteral("/a/T.kxw"), QStringLiteral("/b/T.kxw")));
}

// The autosave file is "<name>_autosave.kxw" inside the last folder when that folder exists under
// the program folder. Otherwise, as with "Gone/", it goes inside "Workspace". WsStoredFolder turns
// the absolute folder back into the relative "Mine/".
TEST(WsAutoSave, NameGoesToLastDirOrTheWorkspaceFolder) {
    test::KxTestEnv env;
    QDir().mkpath(env.Path(QStringLiteral("Workspace")));
    QDir().mkpath(env.Path(QStringLiteral("Mine")));
    EXPECT_EQ(WsAutoSaveName(QStringLiteral("Page2"), QString()),
              env.Path(QStringLiteral("Workspace/Page2_autosave.kxw")));
    EXPECT_EQ(WsAutoSaveName(QStringLiteral("Page2"), QStringLiteral("Gone/")),
              env.Path(QStringLiteral("Workspace/Page2_autosave.kxw")));
    EXPECT_EQ(WsAutoSaveName(QStringLiteral("Page2"), QStringLiteral("Mine/")),
              env.Path(QStringLiteral("Mine/Page2_autosave.kxw")));
    EXPECT_EQ(WsStoredFolder(env.Path(QStringLiteral("Mine/"))), QStringLiteral("Mine/"));
}

// A new TWs starts at version 20 and unmodified. While the SuppressModified guard is alive,
// SetModified(true) leaves Modified() false. A named workspace's tab caption gains a leading
// space.
TEST(TWsState, ModifiedIsNotRecordedWhileSuppressed) {
    TWs ws(QStringLiteral("Page1"), {});
    EXPECT_EQ(ws.Version, 20);
    EXPECT_FALSE(ws.Modified());
    {
        TWs::SuppressModified suppress(&ws);
        ws.SetModified(true);
        EXPECT_FALSE(ws.Modified());
    }
    ws.SetModified(true);
    EXPECT_TRUE(ws.Modified());
    EXPECT_EQ(ws.TabCaption(), QStringLiteral("Page1"));
    ws.Named = true;
    EXPECT_EQ(ws.TabCaption(), QStringLiteral(" Page1"));
}

// A bare .kxw name is looked for in the program folder and then in "Workspace". When found there
// it comes back with a backslash relative path. A missing file, or a name without .kxw, gives an
// empty string, and a full path is returned as it is.
TEST(WsSettings, ConvertShortPathFindsOldValues) {
    test::KxTestEnv env;
    QDir().mkpath(env.Path(QStringLiteral("Workspace")));
    test::WriteAll(env.Path(QStringLiteral("Top.kxw")), "x");
    test::WriteAll(env.Path(QStringLiteral("Workspace/Inner.kxw")), "x");
    const struct {
        const char* value;
        const char* result;
    } cases[] = {
        {"Top.kxw", "Top.kxw"}, {"Inner.kxw", "Workspace\\Inner.kxw"},
        {"Missing.kxw", ""},    {"C:\\Old\\A.kxw", "C:\\Old\\A.kxw"},
        {"notes.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WsConvertShortPath(QString::fromUtf8(c.value)), QString::fromUtf8(c.result))
            << c.value;
}

// Of the three stored entries, only A resolves, and it is returned as an absolute path. B (missing
// file) and C (empty file) are dropped, and their keys are removed. ConvertShortPath is then
// stored as false, so a second read no longer converts the short "A.kxw" and finds nothing.
TEST(WsSettings, ReadDropsMissingFilesAndConvertsOnce) {
    test::KxTestEnv env;
    QDir().mkpath(env.Path(QStringLiteral("Workspace")));
    test::WriteAll(env.Path(QStringLiteral("Workspace/A.kxw")), "x");
    TKXIniFile& ini = *env.ctx.Ini;
    ini.WriteInteger(kWsSection, QStringLiteral("Count"), 3);
    ini.WriteString(kWsSection, QStringLiteral("0_Name"), QStringLiteral("A"));
    ini.WriteString(kWsSection, QStringLiteral("0_File"), QStringLiteral("A.kxw"));
    ini.WriteString(kWsSection, QStringLiteral("1_Name"), QStringLiteral("B"));
    ini.WriteString(kWsSection, QStringLiteral("1_File"), QStringLiteral("Workspace\\B.kxw"));
    ini.WriteString(kWsSection, QStringLiteral("2_Name"), QStringLiteral("C"));
    ini.WriteString(kWsSection, QStringLiteral("2_File"), QString());

    const QList<TWsEntry> entries = WsReadEntries(ini);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral("A"));
    EXPECT_EQ(entries[0].file, env.Path(QStringLiteral("Workspace/A.kxw")));
    EXPECT_FALSE(ini.ReadBool(kWsSection, QStringLiteral("ConvertShortPath"), true));
    for (const char* key : {"1_Name", "1_File", "2_Name", "2_File"})
        EXPECT_FALSE(ini.ValueExists(kWsSection, QLatin1String(key))) << key;
    // The key was not rewritten by the conversion: the second read takes it as stored.
    EXPECT_EQ(ini.ReadString(kWsSection, QStringLiteral("0_File"), {}), QStringLiteral("A.kxw"));
    EXPECT_TRUE(WsReadEntries(ini).isEmpty());
}

// Writing replaces the old Count of 3 and removes the stale 2_ keys. A path under the program
// folder is stored relative with forward slashes. An entry with no file still writes an empty
// 1_File, which is why the "?" default is not returned. An empty list sets Count to 0 and removes
// Last and every entry key.
TEST(WsSettings, WriteKeepsCountAndKeysTogether) {
    test::KxTestEnv env;
    TKXIniFile& ini = *env.ctx.Ini;
    ini.WriteInteger(kWsSection, QStringLiteral("Count"), 3);
    ini.WriteString(kWsSection, QStringLiteral("2_Name"), QStringLiteral("Old"));
    ini.WriteString(kWsSection, QStringLiteral("2_File"), QStringLiteral("Old.kxw"));

    WsWriteEntries(ini,
                   {{QStringLiteral("Trade"), env.Path(QStringLiteral("Workspace/Trade.kxw"))},
                    {QStringLiteral("Page2"), QString()}},
                   QStringLiteral("Page2"));
    EXPECT_EQ(ini.ReadInteger(kWsSection, QStringLiteral("Count"), -1), 2);
    EXPECT_EQ(ini.ReadString(kWsSection, QStringLiteral("Last"), {}), QStringLiteral("Page2"));
    EXPECT_EQ(ini.ReadString(kWsSection, QStringLiteral("0_File"), {}),
              QStringLiteral("Workspace/Trade.kxw"));
    EXPECT_EQ(ini.ReadString(kWsSection, QStringLiteral("0_Name"), {}), QStringLiteral("Trade"));
    EXPECT_EQ(ini.ReadString(kWsSection, QStringLiteral("1_File"), QStringLiteral("?")), QString());
    EXPECT_FALSE(ini.ValueExists(kWsSection, QStringLiteral("2_Name")));

    WsWriteEntries(ini, {}, {});
    EXPECT_EQ(ini.ReadInteger(kWsSection, QStringLiteral("Count"), -1), 0);
    EXPECT_FALSE(ini.ValueExists(kWsSection, QStringLiteral("Last")));
    EXPECT_FALSE(ini.ValueExists(kWsSection, QStringLiteral("0_Name")));
}

} // namespace
} // namespace kx
