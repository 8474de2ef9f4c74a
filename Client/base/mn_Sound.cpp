#include "mn_Sound.h"

#include "kx_LeStream.h"
#include "mn_Context.h"
#include "mn_Log.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <vector>

namespace kx {

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
// Loud enough to be noticed, with headroom so the mix never clips.
constexpr double kPeak = 0.6 * 32767.0;

constexpr int Ms(int ms) {
    return kRate * ms / 1000;
}

struct TPartial {
    double ratio; // of the fundamental
    double gain;
};

struct TTone {
    int start;      // samples
    int length;     // samples
    double freq;    // Hz
    double decayMs; // exponential decay time constant; 0 keeps the level steady
    std::vector<TPartial> partials;
};

// Raised-cosine ramps at both ends keep the speaker from clicking.
double Ramp(int i, int length, int attack, int release) {
    double g = 1.0;
    if (i < attack) g *= 0.5 - 0.5 * std::cos(kPi * i / attack);
    const int fromEnd = length - 1 - i;
    if (fromEnd < release) g *= 0.5 - 0.5 * std::cos(kPi * fromEnd / release);
    return g;
}

void AddTone(std::vector<double>& buf, const TTone& tone) {
    const int attack = Ms(5);
    const int release = tone.decayMs > 0 ? Ms(20) : Ms(10);
    for (int i = 0; i < tone.length; ++i) {
        const std::size_t at = static_cast<std::size_t>(tone.start + i);
        if (at >= buf.size()) break;
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (const TPartial& p : tone.partials)
            v += p.gain * std::sin(2 * kPi * tone.freq * p.ratio * t);
        double env = Ramp(i, tone.length, attack, release);
        if (tone.decayMs > 0) env *= std::exp(-t * 1000.0 / tone.decayMs);
        buf[at] += v * env;
    }
}

std::vector<double> Synthesise(int n) {
    std::vector<double> buf;
    switch (n) {
    case 1: { // error: a low, buzzy double beep
        const int beep = Ms(110), gap = Ms(70);
        buf.assign(static_cast<std::size_t>(2 * beep + gap), 0.0);
        for (int start : {0, beep + gap})
            AddTone(buf, {start, beep, 294.0, 0, {{1, 1.0}, {3, 0.35}, {5, 0.15}}});
        break;
    }
    case 2: { // service alert: two rising tones, a fifth apart
        const int first = Ms(120), gap = Ms(30), second = Ms(150);
        buf.assign(static_cast<std::size_t>(first + gap + second), 0.0);
        AddTone(buf, {0, first, 660.0, 0, {{1, 1.0}, {2, 0.2}}});
        AddTone(buf, {first + gap, second, 990.0, 0, {{1, 1.0}, {2, 0.2}}});
        break;
    }
    case 3: { // alert: a bright two-strike chime with bell-like partials
        const int length = Ms(550), second = Ms(90);
        buf.assign(static_cast<std::size_t>(length), 0.0);
        AddTone(buf, {0, length, 1318.5, 120, {{1, 1.0}, {2.76, 0.25}, {5.4, 0.1}}});
        AddTone(buf, {second, length - second, 1760.0, 120, {{1, 1.0}, {2.76, 0.25}, {5.4, 0.1}}});
        break;
    }
    default:
        break;
    }
    return buf;
}

// Guards against an endless loop: a failure here is logged as an error,
// and logging an error plays sound 1.
thread_local bool g_inPlay = false;

} // namespace

void PlayNotifySound(int n) {
    if (g_inPlay) return;
    g_inPlay = true;
    try {
        TKxContext& kx = Kx();
        ISoundPlayer* player = kx.Sound();
        if (kx.ConfSound && n >= 1 && n <= 3 && player && !player->IsPlaying(n)) player->Play(n);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("PlayNotifySound: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        ErrorLog(QStringLiteral("PlayNotifySound: unknown error"));
    }
    g_inPlay = false;
}

QByteArray MakeNotifyWav(int n) {
    const std::vector<double> buf = Synthesise(n);
    if (buf.empty()) return {};

    double peak = 0;
    for (double v : buf)
        peak = std::max(peak, std::abs(v));
    const double scale = peak > 0 ? kPeak / peak : 0;

    constexpr quint16 channels = 1, bits = 16;
    constexpr quint16 blockAlign = channels * bits / 8;
    const quint32 dataSize = static_cast<quint32>(buf.size()) * blockAlign;

    QByteArray wav;
    wav.reserve(44 + static_cast<qsizetype>(dataSize));
    TLeWriter w(wav);
    w.Bytes("RIFF").U32(36 + dataSize).Bytes("WAVE");
    w.Bytes("fmt ").U32(16); // size of the PCM format block
    w.U16(1);                // PCM
    w.U16(channels).U32(kRate).U32(kRate * blockAlign).U16(blockAlign).U16(bits);
    w.Bytes("data").U32(dataSize);
    for (double v : buf) {
        const long s = std::clamp(std::lround(v * scale), -32768L, 32767L);
        w.I16(static_cast<qint16>(s));
    }
    return wav;
}

} // namespace kx
