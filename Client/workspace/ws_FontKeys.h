// The font keys the window kinds keep in their settings sections
// ("FontCharset" ... "FontStrikeout"), pitch in the window blocks' codes.
#pragma once

#include <QString>

namespace kx {

class TKXIniFile;
struct TKxFont;

void WriteFontKeys(TKXIniFile& ini, const QString& section, const TKxFont& font);

} // namespace kx
