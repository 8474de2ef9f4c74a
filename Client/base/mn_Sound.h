// Notification sounds: 1 error, 2 service alert, 3 alert. The sounds are
// our own, synthesised as short PCM WAVs; the player behind ISoundPlayer is
// Qt Multimedia with windows and silent when headless.
#pragma once

#include <QByteArray>

namespace kx {

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void Play(int n) = 0;
    virtual bool IsPlaying(int n) const = 0;
};

class TSilentPlayer : public ISoundPlayer {
public:
    void Play(int) override {}
    bool IsPlaying(int) const override { return false; }
};

// Plays sound n (1..3) when ConfSound is on, unless it is already playing.
void PlayNotifySound(int n);

// The WAV file (16-bit mono PCM, 22050 Hz) of sound n (1..3); empty otherwise.
QByteArray MakeNotifyWav(int n);

} // namespace kx
