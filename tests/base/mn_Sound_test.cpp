// The synthesised notification WAVs and the rule that decides when a
// notification sound plays.
#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_Sound.h"

#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kx {
namespace {

// Samples per second of the synthesised sounds; the helpers below turn sample counts into time
// with it, so 22050 samples are one second and 441 are 20 ms.
constexpr int kRate = 22050;

// The header of sound 1: 6393 samples (two 110 ms beeps around a 70 ms gap).
const unsigned char kSound1Header[44] = {
    'R',  'I',  'F',  'F',  0x16, 0x32, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
    ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x44, 0xAC,
    0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0xF2, 0x31, 0x00, 0x00};

// Reads the little-endian 32-bit field that starts at byte offset at; the callers only use offsets
// inside the 44-byte header.
quint32 U32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Decodes everything after the 44-byte header as signed 16-bit little-endian samples; the i + 1
// bound drops a lone trailing byte instead of reading past the end.
std::vector<int> Samples(const QByteArray& wav) {
    std::vector<int> s;
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
        s.push_back(qFromLittleEndian<qint16>(wav.constData() + i));
    return s;
}

// A half-open range [begin, end) of sample indexes into the vector given to Bursts.
struct TBurst {
    std::size_t begin, end; // samples
};

// Runs of sound separated by at least 20 ms of near silence (1 % of the peak).
std::vector<TBurst> Bursts(const std::vector<int>& s) {
    // The quiet threshold is relative to the loudest sample: a peak of 20000 makes every sample of
    // magnitude 200 or less count as silence. An all-zero signal gives a threshold of 0 and no
    // bursts.
    int peak = 0;
    for (int v : s)
        peak = std::max(peak, std::abs(v));
    const int quiet = peak / 100;
    // 22050 / 50 = 441 samples, the 20 ms gap that separates two bursts.
    const std::size_t minGap = kRate / 50;
    std::vector<TBurst> out;
    std::size_t lastLoud = 0;
    bool in = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) <= quiet) continue;
        // A loud sample opens a new burst when it is the first one, or when more than 441 samples
        // passed since the previous loud one; otherwise it only stretches the current burst, so
        // the brief near-zero points inside a tone never split it.
        if (!in || i - lastLoud > minGap) out.push_back({i, i + 1});
        in = true;
        lastLoud = i;
        out.back().end = i + 1;
    }
    return out;
}

// The pitch of a burst from its zero crossings.
double PitchHz(const std::vector<int>& s, const TBurst& b) {
    // Each sign change between neighbours is one crossing, with zero counted as positive, and a
    // sine gives two per cycle. Example: 80 crossings over 2205 samples (0.1 s) are 40 cycles, so
    // 400 Hz.
    int crossings = 0;
    for (std::size_t i = b.begin + 1; i < b.end; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(b.end - b.begin) / kRate);
}

TEST(NotifyWav, Sound1HeaderMatchesFixtureByteForByte) {
    const QByteArray wav = MakeNotifyWav(1);
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(44), QByteArray(reinterpret_cast<const char*>(kSound1Header), 44));
}

TEST(NotifyWav, EverySoundIsAShortWellFormedPcmFile) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QByteArray wav = MakeNotifyWav(n);
        ASSERT_GT(wav.size(), 44);
        // The fields shared by all three are those of the fixture.
        EXPECT_EQ(wav.mid(8, 28), QByteArray(reinterpret_cast<const char*>(kSound1Header) + 8, 28));
        EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
        // In the standard 44-byte PCM header, offset 4 holds the file size less the 8 bytes of the
        // RIFF tag and this field, and offset 40 the byte count of the samples that follow the
        // header.
        EXPECT_EQ(U32(wav, 4), static_cast<quint32>(wav.size() - 8));
        EXPECT_EQ(U32(wav, 40), static_cast<quint32>(wav.size() - 44));
        // An even size means the sample data ends on a whole 16-bit value.
        EXPECT_EQ(wav.size() % 2, 0);

        const std::vector<int> s = Samples(wav);
        const double seconds = static_cast<double>(s.size()) / kRate;
        // At 22050 samples per second this bounds each sound to roughly 3308 to 13230 samples.
        EXPECT_GE(seconds, 0.15);
        EXPECT_LE(seconds, 0.6);

        // Loud, unclipped, and starting and ending at rest (no click).
        int peak = 0;
        for (int v : s)
            peak = std::max(peak, std::abs(v));
        // Above 12000 the sound is loud; below 32767, the largest 16-bit value, no sample sits at
        // full scale.
        EXPECT_GT(peak, 12000);
        EXPECT_LT(peak, 32767);
        // First and last samples within 2 of zero mean the waveform starts and stops at rest.
        EXPECT_LE(std::abs(s.front()), 2);
        EXPECT_LE(std::abs(s.back()), 2);
        EXPECT_EQ(MakeNotifyWav(n), wav) << "the same bytes every time";
    }
}

TEST(NotifyWav, OutOfRangeGivesNothing) {
    // Numbers outside 1 to 3 yield an empty array rather than some fallback sound.
    for (int n : {-1, 0, 4, 100})
        EXPECT_TRUE(MakeNotifyWav(n).isEmpty()) << n;
}

TEST(NotifyWav, TheThreeSoundsAreDistinctInCharacter) {
    // The set collapses equal arrays, so three elements prove the sounds differ byte for byte.
    const QSet<QByteArray> all = {MakeNotifyWav(1), MakeNotifyWav(2), MakeNotifyWav(3)};
    EXPECT_EQ(all.size(), 3);

    // 1: a low double beep of one pitch.
    const std::vector<int> s1 = Samples(MakeNotifyWav(1));
    const std::vector<TBurst> b1 = Bursts(s1);
    // Exactly two bursts means the 20 ms rule finds one gap, the silence between the beeps.
    ASSERT_EQ(b1.size(), 2u);
    const double p1a = PitchHz(s1, b1[0]), p1b = PitchHz(s1, b1[1]);
    EXPECT_GT(p1a, 200);
    EXPECT_LT(p1a, 450);
    // Within 5 % of the first burst, so both beeps share one pitch.
    EXPECT_NEAR(p1b, p1a, p1a * 0.05);

    // 2: two tones, the second higher.
    const std::vector<int> s2 = Samples(MakeNotifyWav(2));
    const std::vector<TBurst> b2 = Bursts(s2);
    ASSERT_EQ(b2.size(), 2u);
    EXPECT_GT(PitchHz(s2, b2[1]), PitchHz(s2, b2[0]) * 1.2);
    // Sound 2 also starts higher than sound 1's pitch, not just rising within itself.
    EXPECT_GT(PitchHz(s2, b2[0]), p1a);

    // 3: one bright ringing chime.
    const std::vector<int> s3 = Samples(MakeNotifyWav(3));
    const std::vector<TBurst> b3 = Bursts(s3);
    // A single burst means no silence of 20 ms or more anywhere inside the chime.
    ASSERT_EQ(b3.size(), 1u);
    EXPECT_GT(PitchHz(s3, b3[0]), 1000);
}

// Records each requested sound before the optional throw, so a failed play still appears in
// played; IsPlaying answers only from the playing set the test fills.
class FakePlayer : public ISoundPlayer {
public:
    QList<int> played;
    QSet<int> playing;
    bool fail = false;
    void Play(int n) override {
        played.append(n);
        if (fail) throw std::runtime_error("device lost");
    }
    bool IsPlaying(int n) const override { return playing.contains(n); }
};

// The table shows a sound plays only when ConfSound is on, the number is 1 to 3, and that same
// number is not already playing; every other row must leave played empty.
TEST(PlayNotifySound, PlaysOnlyWhenAllowed) {
    const struct {
        bool confSound;
        int n;
        bool alreadyPlaying;
        bool plays;
    } cases[] = {
        {true, 1, false, true},   {true, 2, false, true},   {true, 3, false, true},
        {false, 1, false, false}, {false, 3, false, false}, {true, 2, true, false},
        {true, 0, false, false},  {true, 4, false, false},  {true, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.confSound << " " << c.n << " " << c.alreadyPlaying);
        FakePlayer player;
        test::KxTestEnv env(false);
        env.ctx.SetSound(&player);
        env.ctx.ConfSound = c.confSound;
        if (c.alreadyPlaying) player.playing.insert(c.n);
        PlayNotifySound(c.n);
        EXPECT_EQ(player.played, c.plays ? QList<int>{c.n} : QList<int>{});
    }
}

// ConfSound keeps the environment's default here, which this expectation needs to allow playing;
// only the same number being busy blocks, so sound 1 playing does not stop sound 3.
TEST(PlayNotifySound, AnotherSoundPlayingDoesNotBlock) {
    FakePlayer player;
    test::KxTestEnv env(false);
    env.ctx.SetSound(&player);
    player.playing.insert(1);
    PlayNotifySound(3);
    EXPECT_EQ(player.played, QList<int>{3});
}

TEST(PlayNotifySound, PlayerFailureIsLoggedOnceWithoutLooping) {
    // Logging an error plays sound 1 again; a failing player must not loop.
    FakePlayer player;
    TLogPanel panel;
    test::KxTestEnv env(false);
    env.ctx.SetSound(&player);
    env.ctx.SetLogPanel(&panel);
    player.fail = true;
    PlayNotifySound(2);
    // Only the failing call reaches the player: the sound 1 that logging the error would request
    // is not played while the guard is held.
    EXPECT_EQ(player.played, QList<int>{2});
    ASSERT_EQ(panel.Lines().size(), 1);
    EXPECT_TRUE(panel.Lines()[0].contains(QStringLiteral("ERROR: PlayNotifySound: device lost")))
        << panel.Lines()[0].toStdString();

    // The guard is released: the next sound is tried again.
    player.fail = false;
    // After the failure the guard is free again, so sound 3 is requested normally and appended
    // after 2.
    PlayNotifySound(3);
    EXPECT_EQ(player.played, (QList<int>{2, 3}));
}

} // namespace
} // namespace kx
