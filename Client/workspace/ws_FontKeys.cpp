/*
 * Writes a font's ten fields as separate keys in the given settings section, with pitch as its
 * integer value, under the same key names TNewsConfig::Load reads back; all values are written as
 * they are.
 */
#include "ws_FontKeys.h"

#include "mn_IniFile.h"
#include "ws_Utils.h"

namespace kx {

void WriteFontKeys(TKXIniFile& ini, const QString& section, const TKxFont& font) {
    ini.WriteInteger(section, QStringLiteral("FontCharset"), font.charset);
    ini.WriteInteger(section, QStringLiteral("FontColor"), font.color);
    ini.WriteInteger(section, QStringLiteral("FontHeight"), font.height);
    ini.WriteString(section, QStringLiteral("FontName"), font.name);
    ini.WriteInteger(section, QStringLiteral("FontPitch"), qint32(font.pitch));
    ini.WriteInteger(section, QStringLiteral("FontSize"), font.size);
    ini.WriteBool(section, QStringLiteral("FontBold"), font.bold);
    ini.WriteBool(section, QStringLiteral("FontItalic"), font.italic);
    ini.WriteBool(section, QStringLiteral("FontUnderline"), font.underline);
    ini.WriteBool(section, QStringLiteral("FontStrikeout"), font.strikeout);
}

} // namespace kx
