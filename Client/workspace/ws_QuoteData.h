// The quote window's own part of a workspace record (its form data block)
// and its default settings, without widgets.
#pragma once

#include "ws_FileOperations.h"

#include <QList>
#include <QString>

#include <array>

namespace kx {

class TKXIniFile;

constexpr int QuoteColumns = 10;

// A font as the settings and the file keep it.
struct TQuoteFont {
    quint8 charset = 204;
    qint32 color = qint32(0x80000008); // clWindowText
    qint32 height = 16;
    QString name = QStringLiteral("Arial CYR");
    quint8 pitch = 2; // 0 default, 1 variable, 2 fixed
    qint32 size = -11;
    bool bold = false, italic = false, underline = false, strikeout = false;
};

// Default settings of new quote windows (section "TfrmQuote").
struct TQuoteConfig {
    std::array<qint32, QuoteColumns> Column{64, 14, 64, 64, 64, 64, 64, 64, 64, 64};
    std::array<qint32, QuoteColumns> HidedColumn{64, 14, 64, 64, 64, 64, 64, 64, 64, 64};
    TQuoteFont Font;

    // Main_LoadFromIniDefaultQuoteConfig / Main_SaveToIniDefaultQuoteConfig.
    void Load(TKXIniFile& ini);
    void Save(TKXIniFile& ini) const;
};

// The program-wide defaults (read at start-up).
TQuoteConfig& DefaultQuoteConfig();

// What a quote window stores in its block.
struct TQuoteWindowData {
    QList<qint32> symbolIds;        // row order
    qint32 colCount = QuoteColumns; // 0..10
    QList<qint32> colWidths;        // colCount widths (negative read as 0)
    std::array<qint32, QuoteColumns> hidedColWidths{};
    TQuoteFont font;

    // BeginSave ... EndSave with the fields in file order.
    void SaveBlock(TwsFileOperations& ops) const;
    // BeginLoad ... EndLoad(true); false when BeginLoad refused the block
    // (defaults kept). Raises EfrmMDILoadWSException after EndLoad(false).
    // Symbol IDs are kept as read; the window drops IDs with no symbol.
    bool LoadBlock(TwsFileOperations& ops);
};

} // namespace kx
