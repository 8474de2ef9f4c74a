/*
 * Writes the three notify WAVs into the temporary folder at construction, then on the first Play
 * builds one QSoundEffect for each file that was written. Prepare runs once and caches its answer
 * in m_usable, so an output device plugged in later is not noticed. Play, IsPlaying and FilePath
 * take n in 1..3 and use index n-1; any other n is ignored.
 */
#include "mn_SoundQt.h"

#include "mn_Log.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <exception>

namespace kx {

TQtSoundPlayer::TQtSoundPlayer() {
    // Without the folder every path stays empty, so Prepare makes no effects and Play does
    // nothing.
    if (!m_dir.isValid()) return;
    for (int n = 1; n <= 3; ++n) {
        const QString path = m_dir.filePath(QStringLiteral("notify%1.wav").arg(n));
        QFile f(path);
        const QByteArray wav = MakeNotifyWav(n);
        // A path is kept only when the whole WAV was written; after a short write that sound is
        // skipped.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(wav) == wav.size())
            m_files[static_cast<std::size_t>(n - 1)] = path;
    }
}

// Effects go before the folder that holds their files.
TQtSoundPlayer::~TQtSoundPlayer() {
    for (auto& e : m_effects)
        e.reset();
}

QString TQtSoundPlayer::FilePath(int n) const {
    return n >= 1 && n <= 3 ? m_files[static_cast<std::size_t>(n - 1)] : QString();
}

bool TQtSoundPlayer::Prepare() {
    if (m_prepared) return m_usable;
    // This is set before the try, so a thrown exception is not retried on later calls and m_usable
    // stays false.
    m_prepared = true;
    try {
        // Without an output device there is nothing to play on; stay silent.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            LogDebug(QStringLiteral("TQtSoundPlayer: no audio output, sounds are off"));
            return false;
        }
        for (std::size_t i = 0; i < m_effects.size(); ++i) {
            if (m_files[i].isEmpty()) continue;
            auto effect = std::make_unique<QSoundEffect>();
            effect->setSource(QUrl::fromLocalFile(m_files[i]));
            effect->setVolume(1.0);
            m_effects[i] = std::move(effect);
        }
        m_usable = true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TQtSoundPlayer.Prepare: ") + QString::fromUtf8(e.what()));
    }
    return m_usable;
}

void TQtSoundPlayer::Play(int n) {
    if (n < 1 || n > 3 || !Prepare()) return;
    if (QSoundEffect* e = m_effects[static_cast<std::size_t>(n - 1)].get()) e->play();
}

// This does not call Prepare, so it returns false until the first Play has made the effects.
bool TQtSoundPlayer::IsPlaying(int n) const {
    if (n < 1 || n > 3) return false;
    const QSoundEffect* e = m_effects[static_cast<std::size_t>(n - 1)].get();
    return e && e->isPlaying();
}

} // namespace kx
