// The news window's settings without widgets: the program-wide defaults of
// new news windows (section "TfrmNews" of Kestrelix.ini) and the window's
// own part of a workspace record (its form data block).
//
// Promises: values read from the settings or a workspace that would break
// the window's layout (a ratio outside 0..1, a negative splitter position,
// an unknown character set or pitch) are replaced by the defaults; an empty
// font name reads as "Courier New".
#pragma once

#include "ws_FileOperations.h"

#include <QString>

namespace kx {

class TKXIniFile;

inline constexpr char kNewsConfigSection[] = "TfrmNews";
inline constexpr char kNewsDefaultFontName[] = "Courier New";

// The text view's font at creation: the quote windows' defaults in
// "Courier New".
inline TKxFont NewsDefaultFont() {
    TKxFont f;
    f.name = QString::fromLatin1(kNewsDefaultFontName);
    return f;
}

// Default settings of new news windows.
struct TNewsConfig {
    TKxFont Font = NewsDefaultFont();
    bool MarkAsReadAuto = true;
    double SplitNews1Ratio = 0.3;
    double SplitNews2Ratio = 0.3;
    bool FixedSplitersPosition = true;
    qint32 FixedSpliter1Position = 90;
    qint32 FixedSpliter2Position = 98;
    bool NewsLast = true;

    // Keys FontCharset .. NewsLast of section "TfrmNews"; missing or bad
    // values give the built-in defaults.
    void Load(TKXIniFile& ini);
    void Save(TKXIniFile& ini) const;

    friend bool operator==(const TNewsConfig&, const TNewsConfig&) = default;
};

// The program-wide defaults (read at start-up).
TNewsConfig& DefaultNewsConfig();

// What a news window stores in its block. Creation defaults.
struct TNewsWindowData {
    TKxFont font = NewsDefaultFont();
    qint32 LastNG = -1;
    qint32 LastNews = -1;
    bool MarkAsReadAuto = false;
    double SplitNews1Ratio = 0.3;
    double SplitNews2Ratio = 0.3;
    bool FixedSplitersPosition = true;
    qint32 FixedSpliter1Position = 90;
    qint32 FixedSpliter2Position = 98;
    bool NewsLast = true;

    // The defaults' font and settings (ApplyDefaulTNewsConfig) and back
    // (UpdateDefaulTNewsConfig); LastNG and LastNews are the window's own.
    void Apply(const TNewsConfig& config);
    void Update(TNewsConfig& config) const;

    // BeginSave ... EndSave with the fields in file order: Font.Charset,
    // Font.Color, Font.Height, Font.Pitch, Font.Size (Integer), the four
    // style flags (Boolean), Font.Name (string), LastNG, LastNews (Integer),
    // MarkAsReadAuto (Boolean), SplitNews1Ratio, SplitNews2Ratio (Double),
    // FixedSplitersPosition (Boolean), FixedSpliter1Position,
    // FixedSpliter2Position (Integer), NewsLast (Boolean).
    void SaveBlock(TwsFileOperations& ops) const;
    // BeginLoad ... EndLoad(true); false when BeginLoad refused the block
    // (defaults kept). On a failure the block is ended with EndLoad(false),
    // nothing is changed, and EfrmMDILoadWSException is raised on.
    bool LoadBlock(TwsFileOperations& ops);

    friend bool operator==(const TNewsWindowData&, const TNewsWindowData&) = default;
};

} // namespace kx
