/*
 * Tests the frame's start-up helpers and its start sequence. ParseArgs results feed
 * ResolveProgramDir, MakeVersion feeds WriteWho, and TKxFrame::Init runs over a fresh program
 * folder through FrameRun. Each start is paired with Shutdown. FrameRun points XDG_RUNTIME_DIR at
 * a temporary folder before Init, so the instance lock each test takes does not collide with other
 * runs.
 */
#include "kx_InstanceLock.h"
#include "kx_TestSupport.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kx;
using kx::test::ReadAll;
using kx::test::WriteAll;

TEST(Frame, ArgumentsMatchWholeWords) {
    // "/who-not" does not set who and "/NAME" does not set na, because only whole words count.
    // "/wd" sets wd regardless of case, and "/debug" is ignored because it is not the first
    // argument.
    const TKxArgs a =
        ParseArgs({"/w:/data/who/first", "/W:/second", "/who-not", "/NAME", "/wd", "/debug"});
    EXPECT_EQ(a.programDir, "/data/who/first"); // the first "/W:" wins
    EXPECT_FALSE(a.who);
    EXPECT_FALSE(a.na);
    EXPECT_TRUE(a.wd);
    EXPECT_FALSE(a.debug); // only as the first argument

    const TKxArgs b = ParseArgs(
        {"/DEBUG", "/Who", "/na", "--headless", "--quit-after", "3", "--screenshot", "s.png"});
    EXPECT_TRUE(b.debug && b.who && b.na && b.headless);
    EXPECT_EQ(b.quitAfter, 3);
    EXPECT_EQ(b.screenshot, "s.png");
    EXPECT_TRUE(b.errors.isEmpty());

    // A value that is not a number and a missing value each give exactly one error.
    EXPECT_EQ(ParseArgs({"--quit-after", "soon"}).errors.size(), 1);
    EXPECT_EQ(ParseArgs({"--quit-after"}).errors.size(), 1);
}

TEST(Frame, ProgramFolder) {
    QTemporaryDir exe, cur, data;
    const QString exeDir = exe.path(), curDir = cur.path(), dataHome = data.path();
    EXPECT_EQ(ResolveProgramDir(ParseArgs({"/W:/opt/kx"}), exeDir, curDir, dataHome), "/opt/kx/");
    // A relative path with backslashes resolves under the current folder: "rel\sub" becomes curDir
    // + "/rel/sub/".
    EXPECT_EQ(ResolveProgramDir(ParseArgs({"/W:rel\\sub"}), exeDir, curDir, dataHome),
              curDir + "/rel/sub/");
    EXPECT_EQ(ResolveProgramDir(ParseArgs({"/WD"}), exeDir, curDir, dataHome), curDir + "/");
    EXPECT_EQ(ResolveProgramDir(ParseArgs({"/WD"}), exeDir, "/", dataHome),
              exeDir + "/"); // not a bare root
    EXPECT_EQ(ResolveProgramDir(ParseArgs({}), exeDir, curDir, dataHome), exeDir + "/");
    // With no arguments the program folder is the executable's folder. When that folder is
    // "/proc/self", a folder under dataHome is used instead.
    EXPECT_EQ(ResolveProgramDir(ParseArgs({}), "/proc/self", curDir, dataHome),
              dataHome + "/Kestrelix/");
}

TEST(Frame, VersionAndWho) {
    const TKxVersion v = MakeVersion("3.25.0.1234", 3, 5, 1234);
    // The brief form is built from the numeric arguments, not from the string: minor 5 is padded
    // to two digits, giving "3.05".
    EXPECT_EQ(v.brief, "3.05");
    EXPECT_EQ(v.build, "build 1234");

    kx::test::KxTestEnv env(false);
    WriteAll(env.Path("icorp.txt"), "old");
    WriteAll(env.Path("ipub.txt"), "old");
    // WriteWho removes icorp.txt and overwrites ipub.txt with the build number followed by CRLF.
    WriteWho(env.ctx.ProgramDir, v);
    EXPECT_FALSE(QFile::exists(env.Path("icorp.txt")));
    EXPECT_EQ(ReadAll(env.Path("ipub.txt")), QByteArray("1234\r\n"));
}

namespace {

// The frame's start over a fresh folder, with the instance lock kept in
// the test's own runtime folder.
struct FrameRun {
    QTemporaryDir runtime;
    kx::test::KxTestEnv env{false};
    FrameRun() { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }
    TKxFrame::Start Start(TKxFrame& frame, const TKxFrameHooks& hooks = {}) {
        TKxArgs args = ParseArgs({"/W:" + env.ctx.ProgramDir, "--headless"});
        return frame.Init(args, env.ctx.ProgramDir, hooks);
    }
};

} // namespace

TEST(Frame, StartCreatesFoldersAndReadsSettings) {
    FrameRun run;
    WriteAll(run.env.Path("Kestrelix.ini"), "[Main]\nLogSize=1000\nLogMode=5\nLogSave=1\n");
    // Only files with the ~GLH prefix are expected to be removed; keep.TMP must survive the start.
    WriteAll(run.env.Path("~GLH0001.TMP"), "x");
    WriteAll(run.env.Path("~glh0002.tmp"), "x");
    WriteAll(run.env.Path("keep.TMP"), "x");
    TKxFrame frame(run.env.ctx);
    ASSERT_EQ(run.Start(frame), TKxFrame::Start::Run);

    for (const char* f : kProgramFolders)
        EXPECT_TRUE(QDir(run.env.Path(f)).exists()) << f;
    EXPECT_FALSE(QFile::exists(run.env.Path("~GLH0001.TMP")));
    EXPECT_TRUE(QFile::exists(run.env.Path("keep.TMP")));
    // The stored LogSize=1000 and LogMode=5 are not kept as written; after the start they read
    // 10485760 and 1.
    EXPECT_EQ(run.env.ctx.LogSize, 10485760);
    EXPECT_EQ(run.env.ctx.LogMode, 1);
    EXPECT_EQ(run.env.ctx.Language, 0);
    // Headless chooses Russian without storing the choice.
    EXPECT_FALSE(run.env.ctx.Ini->ValueExists("Main", "Lang"));
    // After a start, OnlyOne reads true even though the settings file never set it.
    EXPECT_TRUE(run.env.ctx.Ini->ReadBool("Main", "OnlyOne", false));
    frame.Shutdown();
    EXPECT_TRUE(ReadAll(run.env.Path("Log/Kestrelix.log")).startsWith("Kestrelix main log\r\n"));
}

TEST(Frame, LanguageDialog) {
    // Answers 1 and 0 are taken as languages and stored under Main/Lang, while -1 makes the start
    // return Exit.
    for (int answer : {1, 0, -1}) {
        FrameRun run;
        TKxFrame frame(run.env.ctx);
        TKxFrameHooks hooks;
        hooks.chooseLanguage = [answer] { return answer; };
        const auto start = run.Start(frame, hooks);
        EXPECT_EQ(start, answer < 0 ? TKxFrame::Start::Exit : TKxFrame::Start::Run);
        if (answer >= 0) {
            EXPECT_EQ(run.env.ctx.Language, answer);
            EXPECT_EQ(run.env.ctx.Ini->ReadInteger("Main", "Lang", -1), answer);
        }
        frame.Shutdown();
    }
}

TEST(Frame, SecondInstance) {
    const struct {
        const char* ini;
        QList<int> answers;
        TKxFrame::Start expected;
        int asked;
    } cases[] = {
        {"[Main]\nLang=0\n", {mrYes}, TKxFrame::Start::Run, 1},
        {"[Main]\nLang=0\n", {mrNo}, TKxFrame::Start::Exit, 1},
        {"[Main]\nLang=0\nOnlyOnePromt=0\n", {}, TKxFrame::Start::Exit, 0},
        {"[Main]\nLang=0\nOnlyOne=0\n", {}, TKxFrame::Start::Run, 0},
    };
    for (const auto& c : cases) {
        FrameRun run;
        KxInstanceLock first(QStringLiteral("MYPROGRAM_CHECKEXIST"));
        // The instance lock is taken before the frame starts, so Init finds it already held and
        // goes down its second-instance path.
        ASSERT_TRUE(first.TryAcquire());
        WriteAll(run.env.Path("Kestrelix.ini"), c.ini);
        run.env.prompter.answers = c.answers;
        TKxFrame frame(run.env.ctx);
        EXPECT_EQ(run.Start(frame), c.expected) << c.ini;
        EXPECT_EQ(run.env.prompter.asked.size(), c.asked) << c.ini;
        if (c.asked) {
            EXPECT_EQ(run.env.prompter.asked[0].text,
                      QStringLiteral(
                          "Kestrelix уже запущен. Хотите открыть несколько копий \r\nпрограммы?"));
        }
        frame.Shutdown();
    }
}
