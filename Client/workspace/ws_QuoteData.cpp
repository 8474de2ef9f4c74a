/*
 * Reads and writes the quote window's default settings in its ini section, and its own block of a
 * workspace record. TQuoteConfig::Load builds a fresh config from the ini, falling back to a
 * default-constructed one key by key, and replaces *this only after every key is read; Save writes
 * the keys back. DefaultQuoteConfig holds one program-wide instance. SaveBlock writes symbol IDs,
 * grid column widths, the ten hidden widths packed into one value, and the font. LoadBlock reads
 * them in that order into a temporary and assigns it only after EndLoad(true).
 */
#include "ws_QuoteData.h"

#include "kx_LeStream.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_FontKeys.h"
#include "ws_Utils.h"

#include <QIODevice>

#include <algorithm>

namespace kx {

namespace {

const QString kSection = QStringLiteral("TfrmQuote");
// Replaces an empty font name read from the ini, and is handed to GetFontFields when a block is
// loaded.
const QString kDefaultFontName = QStringLiteral("Arial CYR");

} // namespace

// ---- Default settings ----

void TQuoteConfig::Load(TKXIniFile& ini) {
    KxGuard(QStringLiteral("Main_LoadFromIniDefaultQuoteConfig: "), [&] {
        const TQuoteConfig def;
        TQuoteConfig c;
        // Keys Column0..Column9 and HidedColumn0..HidedColumn9; a missing key takes the built-in
        // width.
        for (int i = 0; i < QuoteColumns; ++i) {
            c.Column[i] =
                qint32(ini.ReadInteger(kSection, QStringLiteral("Column%1").arg(i), def.Column[i]));
            c.HidedColumn[i] = qint32(ini.ReadInteger(
                kSection, QStringLiteral("HidedColumn%1").arg(i), def.HidedColumn[i]));
        }
        const qint64 charset =
            ini.ReadInteger(kSection, QStringLiteral("FontCharset"), def.Font.charset);
        // A character set outside 0..255 falls back to the default instead of being truncated.
        c.Font.charset = charset >= 0 && charset <= 255 ? qint32(charset) : def.Font.charset;
        c.Font.color =
            qint32(ini.ReadInteger(kSection, QStringLiteral("FontColor"), def.Font.color));
        c.Font.height =
            qint32(ini.ReadInteger(kSection, QStringLiteral("FontHeight"), def.Font.height));
        c.Font.name = ini.ReadString(kSection, QStringLiteral("FontName"), def.Font.name);
        if (c.Font.name.isEmpty()) c.Font.name = kDefaultFontName;
        // The section keeps TFontPitch's values.
        const qint64 pitch = ini.ReadInteger(kSection, QStringLiteral("FontPitch"), def.Font.pitch);
        // Only 0, 1 or 2 is cast to TFontPitch; any other value keeps the default.
        c.Font.pitch = pitch >= 0 && pitch <= 2 ? TFontPitch(pitch) : def.Font.pitch;
        c.Font.size = qint32(ini.ReadInteger(kSection, QStringLiteral("FontSize"), def.Font.size));
        c.Font.bold = ini.ReadBool(kSection, QStringLiteral("FontBold"), def.Font.bold);
        c.Font.italic = ini.ReadBool(kSection, QStringLiteral("FontItalic"), def.Font.italic);
        c.Font.underline =
            ini.ReadBool(kSection, QStringLiteral("FontUnderline"), def.Font.underline);
        c.Font.strikeout =
            ini.ReadBool(kSection, QStringLiteral("FontStrikeout"), def.Font.strikeout);
        *this = c;
    });
}

void TQuoteConfig::Save(TKXIniFile& ini) const {
    KxGuard(QStringLiteral("Main_SaveToIniDefaultQuoteConfig: "), [&] {
        for (int i = 0; i < QuoteColumns; ++i) {
            ini.WriteInteger(kSection, QStringLiteral("Column%1").arg(i), Column[i]);
            ini.WriteInteger(kSection, QStringLiteral("HidedColumn%1").arg(i), HidedColumn[i]);
        }
        WriteFontKeys(ini, kSection, Font);
    });
}

TQuoteConfig& DefaultQuoteConfig() {
    // A function-local static, created on the first call and shared by every caller.
    static TQuoteConfig config;
    return config;
}

// ---- The workspace block ----

void TQuoteWindowData::SaveBlock(TwsFileOperations& ops) const {
    ops.BeginSave();
    // The count comes first, then one ID per symbol in row order.
    ops.PutInt(qint32(symbolIds.size()), false, QStringLiteral("qList.Count"));
    for (const qint32 id : symbolIds)
        ops.PutInt(id, false, QStringLiteral("TSymbol(Self.qList.Items[i]).ID"));
    // colCount is bounded to 0..10, and a missing width is written as 0, so the count written
    // always matches the widths that follow.
    const qint32 cols = qBound(0, colCount, QuoteColumns);
    ops.PutInt(cols, false, QStringLiteral("qGrid.ColCount"));
    for (qint32 i = 0; i < cols; ++i)
        ops.PutInt(i < colWidths.size() ? colWidths[i] : 0, false,
                   QStringLiteral("qGrid.ColWidths[i]"));
    // One unsized value holding the ten widths.
    QByteArray hided;
    // I32 appends the widths one after another, 4 bytes each and 40 in all, and the bytes go out
    // as one wtUnsized value.
    TLeWriter w(hided);
    for (const qint32 width : hidedColWidths)
        w.I32(width);
    ops.PutParam(hided.constData(), wtUnsized, false, QStringLiteral("HidedColWidths"),
                 int(hided.size()));
    PutFontFields(ops, font);
    ops.EndSave();
}

bool TQuoteWindowData::LoadBlock(TwsFileOperations& ops) {
    if (!ops.BeginLoad()) return false;
    try {
        const int b = wbBlock;
        // Reads go into a fresh instance, so a failure part-way leaves *this unchanged.
        TQuoteWindowData d;
        // The program writes windows with no symbols and with more than 50,
        // so the count is bounded only by what the block can hold.
        const qint64 room =
            qint64(ops.FormDataStart) + ops.FormDataSize - (ops.wsFile ? ops.wsFile->pos() : 0) - 4;
        const qint32 count = ops.GetIntRange(0, qint32(std::clamp<qint64>(room / 4, 0, 0x7FFFFFFF)),
                                             b, QStringLiteral("qList.Count"));
        d.symbolIds.reserve(count);
        for (qint32 i = 0; i < count; ++i)
            d.symbolIds << ops.GetInt(b, QStringLiteral("TSymbol(Self.qList.Items[i]).ID"));
        // More than ten columns is refused.
        d.colCount = ops.GetIntRange(0, QuoteColumns, b, QStringLiteral("qGrid.ColCount"));
        for (qint32 i = 0; i < d.colCount; ++i)
            d.colWidths << qMax(0, ops.GetInt(b, QStringLiteral("qGrid.ColWidths[i]")));
        // A 40-byte zeroed buffer; GetParam fills it, and TLeReader takes the ten 4-byte widths
        // back out in the order they were written.
        QByteArray hided(4 * QuoteColumns, '\0');
        ops.GetParam(hided.data(), wtUnsized, b, QStringLiteral("HidedColWidths"),
                     int(hided.size()));
        TLeReader r(hided);
        for (qint32& width : d.hidedColWidths)
            width = r.I32();
        GetFontFields(ops, d.font, kDefaultFontName);
        // The quote window holds its font's character set and pitch in bytes.
        d.font.charset = quint8(d.font.charset);
        d.font.pitch = TFontPitch(quint8(d.font.pitch));
        ops.EndLoad(true);
        *this = d;
        return true;
    } catch (const EfrmMDILoadWSException&) {
        ops.EndLoad(false);
        throw;
    } catch (const std::exception& e) {
        ops.EndLoad(false);
        throw EfrmMDILoadWSException(ExceptionText(e));
    }
}

} // namespace kx
