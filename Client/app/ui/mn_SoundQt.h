// The notification sounds on the speaker: the three synthesised WAVs are
// written once into a temporary folder and played with QSoundEffect. The
// audio system is touched only on the first Play, and without an output
// device the player stays silent.
#pragma once

#include "mn_Sound.h"

#include <QString>
#include <QTemporaryDir>

#include <array>
#include <memory>

class QSoundEffect;

namespace kx {

class TQtSoundPlayer : public ISoundPlayer {
public:
    TQtSoundPlayer();
    ~TQtSoundPlayer() override;
    TQtSoundPlayer(const TQtSoundPlayer&) = delete;
    TQtSoundPlayer& operator=(const TQtSoundPlayer&) = delete;

    void Play(int n) override;
    bool IsPlaying(int n) const override;

    // The WAV file of sound n (1..3); empty when it could not be written.
    QString FilePath(int n) const;

private:
    bool Prepare();

    QTemporaryDir m_dir;
    std::array<QString, 3> m_files;
    std::array<std::unique_ptr<QSoundEffect>, 3> m_effects;
    bool m_prepared = false;
    bool m_usable = false;
};

} // namespace kx
