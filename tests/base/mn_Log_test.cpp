/*
 * Tests the logging layer: Cyrillic transliteration, log-file writing with a header and size
 * rotation, batching of file writes, routing by level to the main log and panel, the on-screen log
 * panel and alerts. Tests run inside KxTestEnv. Its context supplies the log folder, size limit,
 * language, log mode and a fixed clock that produces the timestamps in the expected text. Panels
 * and sound players are attached to that context and detached before the test ends.
 */
#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_LogBatch.h"
#include "mn_Sound.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kx;
using kx::test::KxTestEnv;
using kx::test::ReadAll;
using kx::test::WriteAll;

namespace {

// Records each sound number it is asked to play instead of playing it. IsPlaying always reports
// false.
class CountingPlayer : public ISoundPlayer {
public:
    QList<int> played;
    void Play(int n) override { played << n; }
    bool IsPlaying(int) const override { return false; }
};

} // namespace

// Hard and soft signs both become an apostrophe. Latin letters, digits and punctuation pass
// through unchanged, and empty text stays empty.
TEST(Log, Transliteration) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Ошибка", "Oshibka"},
        {"Ёжик и щука", "Yozhik i shchuka"},
        {"ЖЦЧШЩЮЯХ", "ZhTsChShShchYuYaKh"},
        {"подъезд, объём, Ъ Ь", "pod'ezd, ob'yom, ' '"},
        {"EURUSD 1.0834 ок", "EURUSD 1.0834 ok"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Translit(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Log, FileRotationByteForByte) {
    KxTestEnv env(false);
    env.ctx.LogSize = 51200;
    const QString path = env.Path(QStringLiteral("Log/svc.log"));
    bool first = true;

    // A missing file (and folder) is created with its header.
    ASSERT_TRUE(WriteLogFile("line 1", "svc.log", "Service log", false, first));
    EXPECT_FALSE(first);
    EXPECT_EQ(ReadAll(path), QByteArray("Service log\r\n\r\nline 1\r\n"));
    // With the separator flag set, the empty text still gives its own CRLF. Then comes a blank
    // line, 76 equals signs and another blank line.
    ASSERT_TRUE(WriteLogFile("", "svc.log", "Service log", true, first));
    EXPECT_EQ(ReadAll(path), QByteArray("Service log\r\n\r\nline 1\r\n\r\n\r\n") +
                                 QByteArray(76, '=') + QByteArray("\r\n\r\n"));

    // An oversized file takes the first write of a run, then is rewritten.
    const QByteArray big(51201, 'x');
    WriteAll(path, big);
    first = true;
    ASSERT_TRUE(WriteLogFile("Ошибка", "svc.log", "Service log", false, first));
    EXPECT_EQ(ReadAll(path), big + QStringLiteral("Ошибка\r\n").toUtf8());
    ASSERT_TRUE(WriteLogFile("next", "svc.log", "Service log", false, first));
    EXPECT_EQ(ReadAll(path), QByteArray("Service log\r\n\r\nnext\r\n"));

    // A file exactly at the limit is still appended to.
    WriteAll(path, QByteArray(51200, 'y'));
    ASSERT_TRUE(WriteLogFile("z", "svc.log", "Service log", false, first));
    EXPECT_EQ(ReadAll(path).size(), 51200 + 3);

    // With LogSave off nothing is written, no file is created and the call returns false.
    env.ctx.LogSave = false;
    EXPECT_FALSE(WriteLogFile("off", "other.log", "H", false, first));
    EXPECT_FALSE(QFile::exists(env.Path(QStringLiteral("Log/other.log"))));
}

TEST(Log, BatchWritesEachFileOnceAtItsEndInOrder) {
    KxTestEnv env(false);
    env.ctx.LogSize = 40;
    const QString a = env.Path(QStringLiteral("Log/a.log"));
    const QString b = env.Path(QStringLiteral("Log/b.log"));
    bool first = false;
    QDir().mkpath(env.Path(QStringLiteral("Log")));
    WriteAll(a, QByteArray(41, 'x')); // past the limit: the batch's write rewrites it
    {
        // Batches nest, and file lines are held until the outermost one is destroyed. Then each
        // file gets one write with its lines in call order.
        const TLogBatch outer;
        ASSERT_TRUE(WriteLogFile("a1", "a.log", "A", false, first));
        {
            const TLogBatch inner;
            ASSERT_TRUE(WriteLogFile("b1", "b.log", "B", false, first));
            ASSERT_TRUE(WriteLogFile("a2", "a.log", "A", false, first));
        }
        // Nothing reaches the files before the outermost batch ends.
        EXPECT_EQ(ReadAll(a), QByteArray(41, 'x'));
        EXPECT_FALSE(QFile::exists(b));
        // One moment for every line of the batch.
        env.now = env.now.addMSecs(5000);
        // While a batch is open, LogNow stays at the moment the batch started even though the
        // clock moved 5 s on. After the batch ends, LogNow follows the clock again.
        EXPECT_EQ(LogNow(), env.ctx.LocalNow().addMSecs(-5000));
    }
    // a.log held 41 bytes, over the limit of 40, and first was false. So the batch's write
    // replaced it with the header and both lines.
    EXPECT_EQ(ReadAll(a), QByteArray("A\r\n\r\na1\r\na2\r\n"));
    EXPECT_EQ(ReadAll(b), QByteArray("B\r\n\r\nb1\r\n"));
    EXPECT_EQ(LogNow(), env.ctx.LocalNow());
}

TEST(Log, MainLogLinesAndWeekMessageWrittenOnce) {
    KxTestEnv env(false);
    env.ctx.PendingWeekMessage = QStringLiteral("Kestrelix Закончилась рабочая неделя");
    // The pending week message is written once, ahead of the first file line, and then cleared. A
    // false second argument keeps the line off the file.
    LogMain("первая", true, false);
    LogMain("вторая", true, false);
    LogMain("только панель", false, false);
    EXPECT_EQ(QString::fromUtf8(ReadAll(env.Path(QStringLiteral("Log/Kestrelix.log")))),
              QStringLiteral("Kestrelix main log\r\n\r\n"
                             "13.12.2026 15:30:00  Kestrelix Закончилась рабочая неделя\r\n"
                             "13.12.2026 15:30:00  первая\r\n"
                             "13.12.2026 15:30:00  вторая\r\n"));
    EXPECT_TRUE(env.ctx.PendingWeekMessage.isEmpty());
}

TEST(Log, LevelsErrorsAndEnglishMode) {
    KxTestEnv env(false);
    CountingPlayer player;
    env.ctx.SetSound(&player);
    TLogPanel panel;
    env.ctx.SetLogPanel(&panel);
    QSignalSpy shown(&panel, &TLogPanel::showRequested);

    // In mode 1, info goes only to the panel and debug is dropped. In mode 2, both go to the panel
    // and the file.
    env.ctx.LogMode = 1;
    LogInfo("info");   // the panel only
    LogDebug("debug"); // nowhere
    env.ctx.Language = 1;
    // With Language 1, the error text is transliterated and given the ERROR: prefix and a build
    // suffix. It plays sound 1 once, and the panel is asked once to show itself.
    ErrorLog("Сервис.Start: сбой");
    env.ctx.LogMode = 2;
    LogInfo("info2");
    LogDebug("debug2");

    EXPECT_EQ(player.played, QList<int>{1});
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(panel.Lines(),
              (QStringList{"13.12.2026 15:30:00  info",
                           "13.12.2026 15:30:00  ERROR: Servis.Start: sboy | build 1000",
                           "13.12.2026 15:30:00  info2", "13.12.2026 15:30:00  debug2"}));
    EXPECT_EQ(QString::fromUtf8(ReadAll(env.Path(QStringLiteral("Log/Kestrelix.log")))),
              QStringLiteral("Kestrelix main log\r\n\r\n"
                             "13.12.2026 15:30:00  ERROR: Servis.Start: sboy | build 1000\r\n"
                             "13.12.2026 15:30:00  info2\r\n"
                             "13.12.2026 15:30:00  debug2\r\n"));
    env.ctx.SetLogPanel(nullptr);
    env.ctx.SetSound(nullptr);
}

TEST(LogPanel, KeepsAtMost400Lines) {
    TLogPanel panel;
    for (int i = 1; i <= 400; ++i)
        panel.Append(QString::number(i));
    EXPECT_EQ(panel.rowCount(), 400);
    // The 401st line cuts the panel down to the newest 200 lines, 202 to 401. After that it never
    // holds more than 400.
    panel.Append("401");
    ASSERT_EQ(panel.rowCount(), 200);
    EXPECT_EQ(panel.Lines().front(), "202");
    EXPECT_EQ(panel.Lines().back(), "401");
    for (int i = 402; i <= 1000; ++i) {
        panel.Append(QString::number(i));
        ASSERT_LE(panel.rowCount(), 400);
    }
    EXPECT_EQ(panel.Lines().back(), "1000");
}

TEST(LogPanel, OnlyErrorsAndButtons) {
    TLogPanel panel;
    panel.Append("ok");
    panel.Append("x  ERROR: bad | build 1");
    panel.Append("an error in lower case");
    // OnlyErrors keeps the lines that contain "error" in any case; a panel with none ends up
    // empty.
    panel.OnlyErrors();
    EXPECT_EQ(panel.Lines(), (QStringList{"x  ERROR: bad | build 1", "an error in lower case"}));
    TLogPanel clean;
    clean.Append("fine");
    clean.OnlyErrors();
    EXPECT_EQ(clean.rowCount(), 0);

    // ActivateApp starts on and SoundAlert off. Turning either one on turns the other off.
    EXPECT_TRUE(panel.ActivateApp());
    EXPECT_FALSE(panel.SoundAlert());
    panel.SetSoundAlert(true);
    EXPECT_FALSE(panel.ActivateApp());
    panel.SetActivateApp(true);
    EXPECT_FALSE(panel.SoundAlert());
}

TEST(Log, AlertAddFollowsPanelButtons) {
    KxTestEnv env(false);
    CountingPlayer player;
    env.ctx.SetSound(&player);
    TLogPanel panel;
    env.ctx.SetLogPanel(&panel);
    QSignalSpy activated(&panel, &TLogPanel::activateRequested);

    // With ActivateApp on, an alert asks to raise the app and plays no sound.
    AlertAdd("цена пересекла линию");
    EXPECT_EQ(activated.count(), 1);
    panel.SetSoundAlert(true);
    // With SoundAlert on, sound 3 plays only when the second argument is true, and the app is not
    // raised. Once ConfSound is off, no more sound plays.
    AlertAdd("Random", true, "нет данных");
    AlertAdd("Quiet", false, "не считает");
    EXPECT_EQ(player.played, QList<int>{3});
    EXPECT_EQ(activated.count(), 1);
    env.ctx.ConfSound = false;
    AlertAdd("без звука");
    EXPECT_EQ(player.played, QList<int>{3});
    env.ctx.SetLogPanel(nullptr);
    env.ctx.SetSound(nullptr);
}
