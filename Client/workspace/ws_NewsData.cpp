/*
 * Holds the news window's settings in two forms. TNewsConfig loads them from kNewsConfigSection,
 * replacing each unusable key with a default-constructed value, and saves them back.
 * TNewsWindowData is one window's copy: Apply and Update exchange it with a config, and
 * SaveBlock/LoadBlock store it as a form data block in the workspace file. LoadBlock reads into a
 * scratch object and replaces *this only after the whole block was read, then repairs out-of-range
 * values.
 */
#include "ws_NewsData.h"

#include "mn_IniFile.h"
#include "ws_FontKeys.h"

#include <cmath>
#include <limits>

namespace kx {

namespace {

QString Key(const char* name) {
    return QString::fromLatin1(name);
}

// Splitter ratios must be finite and lie in [0, 1]; NaN fails isfinite.
bool GoodRatio(double v) {
    return std::isfinite(v) && v >= 0 && v <= 1;
}
bool GoodCharset(qint64 v) {
    return v >= 0 && v <= 255;
}
bool GoodPitch(qint64 v) {
    return v >= 0 && v <= 2;
}
// A splitter position in pixels; anything beyond a screen is damage.
bool GoodPosition(qint64 v) {
    return v >= 0 && v <= 100000;
}

// Reads that fall back to def when the stored value is unusable.
qint32 ReadChecked(const TKXIniFile& ini, const char* key, qint32 def, bool (*good)(qint64)) {
    // The value is judged as 64 bits before narrowing. For example, FontCharset=300, or a value
    // beyond qint32, yields def.
    const qint64 v = ini.ReadInteger(Key(kNewsConfigSection), Key(key), def);
    return good(v) ? static_cast<qint32>(v) : def;
}

qint32 ReadInt32(const TKXIniFile& ini, const char* key, qint32 def) {
    const qint64 v = ini.ReadInteger(Key(kNewsConfigSection), Key(key), def);
    // Colours may have been stored unsigned.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<quint32>::max())
        return def;
    // Values above INT32_MAX keep their 32-bit pattern; for example, 4294967295 becomes -1.
    return static_cast<qint32>(static_cast<quint32>(v));
}

double ReadRatio(const TKXIniFile& ini, const char* key, double def) {
    const double v = ini.ReadFloat(Key(kNewsConfigSection), Key(key), def);
    return GoodRatio(v) ? v : def;
}

bool ReadBool(const TKXIniFile& ini, const char* key, bool def) {
    return ini.ReadBool(Key(kNewsConfigSection), Key(key), def);
}

} // namespace

// ---- TNewsConfig ----

void TNewsConfig::Load(TKXIniFile& ini) {
    // d supplies every fallback. Only charset, pitch, the ratios and the splitter positions are
    // range-checked, while height, size and colour are only limited to 32 bits.
    const TNewsConfig d;
    Font.charset = ReadChecked(ini, "FontCharset", d.Font.charset, GoodCharset);
    Font.color = ReadInt32(ini, "FontColor", d.Font.color);
    Font.height = ReadInt32(ini, "FontHeight", d.Font.height);
    // Whitespace is trimmed, and a blank name falls back to the default.
    Font.name = ini.ReadString(Key(kNewsConfigSection), Key("FontName"), d.Font.name).trimmed();
    if (Font.name.isEmpty()) Font.name = d.Font.name;
    // The section keeps TFontPitch's values.
    Font.pitch = TFontPitch(ReadChecked(ini, "FontPitch", d.Font.pitch, GoodPitch));
    Font.size = ReadInt32(ini, "FontSize", d.Font.size);
    Font.bold = ReadBool(ini, "FontBold", d.Font.bold);
    Font.italic = ReadBool(ini, "FontItalic", d.Font.italic);
    Font.underline = ReadBool(ini, "FontUnderline", d.Font.underline);
    Font.strikeout = ReadBool(ini, "FontStrikeout", d.Font.strikeout);
    MarkAsReadAuto = ReadBool(ini, "MarkAsReadAuto", d.MarkAsReadAuto);
    SplitNews1Ratio = ReadRatio(ini, "SplitNews1Ratio", d.SplitNews1Ratio);
    SplitNews2Ratio = ReadRatio(ini, "SplitNews2Ratio", d.SplitNews2Ratio);
    FixedSplitersPosition = ReadBool(ini, "FixedSplitersPosition", d.FixedSplitersPosition);
    FixedSpliter1Position =
        ReadChecked(ini, "FixedSpliter1Position", d.FixedSpliter1Position, GoodPosition);
    FixedSpliter2Position =
        ReadChecked(ini, "FixedSpliter2Position", d.FixedSpliter2Position, GoodPosition);
    NewsLast = ReadBool(ini, "NewsLast", d.NewsLast);
}

void TNewsConfig::Save(TKXIniFile& ini) const {
    // Values are written as held; range checks happen only on Load.
    const QString s = Key(kNewsConfigSection);
    WriteFontKeys(ini, s, Font);
    ini.WriteBool(s, Key("MarkAsReadAuto"), MarkAsReadAuto);
    ini.WriteFloat(s, Key("SplitNews1Ratio"), SplitNews1Ratio);
    ini.WriteFloat(s, Key("SplitNews2Ratio"), SplitNews2Ratio);
    ini.WriteBool(s, Key("FixedSplitersPosition"), FixedSplitersPosition);
    ini.WriteInteger(s, Key("FixedSpliter1Position"), FixedSpliter1Position);
    ini.WriteInteger(s, Key("FixedSpliter2Position"), FixedSpliter2Position);
    ini.WriteBool(s, Key("NewsLast"), NewsLast);
}

TNewsConfig& DefaultNewsConfig() {
    // A single function-local instance, created on first call and returned by mutable reference,
    // so a change is seen by every later caller.
    static TNewsConfig config;
    return config;
}

// ---- TNewsWindowData ----

void TNewsWindowData::Apply(const TNewsConfig& config) {
    // LastNG and LastNews are not part of the config, so they keep the window's current values.
    font = config.Font;
    MarkAsReadAuto = config.MarkAsReadAuto;
    SplitNews1Ratio = config.SplitNews1Ratio;
    SplitNews2Ratio = config.SplitNews2Ratio;
    FixedSplitersPosition = config.FixedSplitersPosition;
    FixedSpliter1Position = config.FixedSpliter1Position;
    FixedSpliter2Position = config.FixedSpliter2Position;
    NewsLast = config.NewsLast;
}

void TNewsWindowData::Update(TNewsConfig& config) const {
    config.Font = font;
    config.MarkAsReadAuto = MarkAsReadAuto;
    config.SplitNews1Ratio = SplitNews1Ratio;
    config.SplitNews2Ratio = SplitNews2Ratio;
    config.FixedSplitersPosition = FixedSplitersPosition;
    config.FixedSpliter1Position = FixedSpliter1Position;
    config.FixedSpliter2Position = FixedSpliter2Position;
    config.NewsLast = NewsLast;
}

void TNewsWindowData::SaveBlock(TwsFileOperations& ops) const {
    // This order is the block's file format and must match LoadBlock. Every value goes outside the
    // reserve.
    ops.BeginSave();
    PutFontFields(ops, font);
    ops.PutInt(LastNG, false, QStringLiteral("LastNG"));
    ops.PutInt(LastNews, false, QStringLiteral("LastNews"));
    ops.PutBool(MarkAsReadAuto, false, QStringLiteral("MarkAsReadAuto"));
    ops.PutDouble(SplitNews1Ratio, false, QStringLiteral("SplitNews1Ratio"));
    ops.PutDouble(SplitNews2Ratio, false, QStringLiteral("SplitNews2Ratio"));
    ops.PutBool(FixedSplitersPosition, false, QStringLiteral("FixedSplitersPosition"));
    ops.PutInt(FixedSpliter1Position, false, QStringLiteral("FixedSpliter1Position"));
    ops.PutInt(FixedSpliter2Position, false, QStringLiteral("FixedSpliter2Position"));
    ops.PutBool(NewsLast, false, QStringLiteral("NewsLast"));
    ops.EndSave();
}

bool TNewsWindowData::LoadBlock(TwsFileOperations& ops) {
    // A refused block returns false with *this unchanged, and BeginLoad has already moved the
    // position to the file's end.
    if (!ops.BeginLoad()) return false;
    TNewsWindowData d;
    try {
        const int b = wbBlock;
        GetFontFields(ops, d.font, QString::fromLatin1(kNewsDefaultFontName));
        d.LastNG = ops.GetInt(b, QStringLiteral("LastNG"));
        d.LastNews = ops.GetInt(b, QStringLiteral("LastNews"));
        d.MarkAsReadAuto = ops.GetBool(b, QStringLiteral("MarkAsReadAuto"));
        d.SplitNews1Ratio = ops.GetDouble(b, QStringLiteral("SplitNews1Ratio"));
        d.SplitNews2Ratio = ops.GetDouble(b, QStringLiteral("SplitNews2Ratio"));
        d.FixedSplitersPosition = ops.GetBool(b, QStringLiteral("FixedSplitersPosition"));
        d.FixedSpliter1Position = ops.GetInt(b, QStringLiteral("FixedSpliter1Position"));
        d.FixedSpliter2Position = ops.GetInt(b, QStringLiteral("FixedSpliter2Position"));
        d.NewsLast = ops.GetBool(b, QStringLiteral("NewsLast"));
    } catch (const EfrmMDILoadWSException&) {
        // EndLoad(false) positions after the block without the consumption check before
        // rethrowing, so the window is dropped but the next record can still be framed.
        ops.EndLoad(false);
        throw;
    }
    // With check, a block longer or shorter than what was read is logged.
    ops.EndLoad(true);
    // Values that would break the layout fall back to the creation defaults.
    const TNewsWindowData def;
    // Repairs apply the same limits TNewsConfig::Load uses for the settings file.
    if (!GoodCharset(d.font.charset)) d.font.charset = def.font.charset;
    if (!GoodPitch(d.font.pitch)) d.font.pitch = def.font.pitch;
    if (d.font.name.trimmed().isEmpty()) d.font.name = def.font.name;
    if (!GoodRatio(d.SplitNews1Ratio)) d.SplitNews1Ratio = def.SplitNews1Ratio;
    if (!GoodRatio(d.SplitNews2Ratio)) d.SplitNews2Ratio = def.SplitNews2Ratio;
    if (!GoodPosition(d.FixedSpliter1Position)) d.FixedSpliter1Position = def.FixedSpliter1Position;
    if (!GoodPosition(d.FixedSpliter2Position)) d.FixedSpliter2Position = def.FixedSpliter2Position;
    *this = d;
    return true;
}

} // namespace kx
