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

// Default settings of new quote windows (section "TfrmQuote").
struct TQuoteConfig {
    std::array<qint32, QuoteColumns> Column{64, 14, 64, 64, 64, 64, 64, 64, 64, 64};
    std::array<qint32, QuoteColumns> HidedColumn{64, 14, 64, 64, 64, 64, 64, 64, 64, 64};
    TKxFont Font;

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
    TKxFont font;

    // BeginSave ... EndSave with the fields in file order.
    void SaveBlock(TwsFileOperations& ops) const;
    // BeginLoad ... EndLoad(true); false when BeginLoad refused the block
    // (defaults kept). Raises EfrmMDILoadWSException after EndLoad(false).
    // Symbol IDs are kept as read; the window drops IDs with no symbol.
    bool LoadBlock(TwsFileOperations& ops);
};

} // namespace kx
