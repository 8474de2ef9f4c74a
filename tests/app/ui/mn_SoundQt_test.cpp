// The sound player on a machine that may have no audio device: the files
// it plays are our WAVs, and playing never crashes or blocks.
#include "kx_TestSupport.h"
#include "mn_SoundQt.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(QtSoundPlayer, WritesTheThreeWavsOnce) {
    TQtSoundPlayer player;
    for (int n = 1; n <= 3; ++n) {
        const QString path = player.FilePath(n);
        ASSERT_FALSE(path.isEmpty()) << n;
        EXPECT_TRUE(QFileInfo(path).isAbsolute());
        EXPECT_EQ(test::ReadAll(path), MakeNotifyWav(n)) << n;
    }
    EXPECT_NE(player.FilePath(1), player.FilePath(2));
    for (int n : {0, 4, -1})
        EXPECT_TRUE(player.FilePath(n).isEmpty()) << n;
}

TEST(QtSoundPlayer, TemporaryFilesGoWithThePlayer) {
    QString path;
    {
        TQtSoundPlayer player;
        path = player.FilePath(3);
        ASSERT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(QtSoundPlayer, PlayingWithOrWithoutADeviceReturnsAtOnce) {
    TQtSoundPlayer player; // outlives the context that points at it
    test::KxTestEnv env(false);
    env.ctx.SetSound(&player);
    QElapsedTimer timer;
    timer.start();
    for (int n : {1, 2, 3, 1, 0, 4})
        PlayNotifySound(n);
    EXPECT_FALSE(player.IsPlaying(0));
    EXPECT_FALSE(player.IsPlaying(4));
    for (int n = 1; n <= 3; ++n)
        (void)player.IsPlaying(n);
    EXPECT_LT(timer.elapsed(), 3000);
}

} // namespace
} // namespace kx
