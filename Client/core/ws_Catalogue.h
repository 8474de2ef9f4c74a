// The built-in symbol catalogue: 54 instruments, numbered 1 to 54 in the
// order the portfolio lists them first. Read-only and compiled in; names
// are upper-case ASCII, descriptions UTF-8.
#pragma once

#include <QString>
#include <QStringView>

namespace kx {

struct TCatalogueEntry {
    const char* Name;          // the portfolio name, up to 40 characters
    const char* RuDescription; // up to 250 characters
    const char* EnDescription;
    qint16 Round;             // decimal digits of a price
    const char* GalvorinName; // the name in the synonym "GALVORIN"
    quint16 HistoryStart;     // first day with history, days since 1899-12-30
    float AxisMin, AxisMax;   // price range for the chart tools
};

inline constexpr int kCatalogueCount = 54;

// Entry 1..54; nullptr outside that range.
const TCatalogueEntry* CatalogueEntry(int index);
// 1..54 for the entry named name (exact, upper case), else -1.
int CatalogueIndexOf(QStringView name);
// The entry's description in the language (0 Russian, 1 English); empty
// outside the range.
QString CatalogueDescription(int index, int language);

} // namespace kx
