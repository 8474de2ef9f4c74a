/*
 * Holds the compiled-in table of 54 instruments and three lookups over it, all using 1-based
 * indexes. Day turns a calendar date into the day count stored in each entry's HistoryStart at
 * compile time, and two static_asserts check it. CatalogueEntry does the only bounds check and
 * CatalogueDescription goes through it. CatalogueIndexOf returns indexes in the same numbering, so
 * its result can be passed straight to the other two lookups.
 */
#include "ws_Catalogue.h"

#include <QLatin1String>

namespace kx {

namespace {

// Days since 1899-12-30 of a calendar date (proleptic Gregorian).
constexpr quint16 Day(int y, int m, int d) {
    // January and February count as the last months of the year before, so that a year begins in
    // March and a leap day falls at its very end.
    y -= m <= 2 ? 1 : 0;
    // Groups years into 400-year eras, the period after which the Gregorian leap pattern repeats;
    // subtracting 399 makes the division round down for negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    // Year within the era, 0..399.
    const int yoe = y - era * 400;
    // Day of the March-based year. The shifted month is m-3 from March on and m+9 for January and
    // February, and (153*month+2)/5 gives the days before it; December is shifted month 9, so
    // (1377+2)/5 = 275 days come before it.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Day within the era: one leap day every 4 years, none at centuries, except that every 400th
    // year keeps it.
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1899-12-30: era 4, yoe 299, doy 275+29 = 304, doe 109135+74-3+... = 109511. Then
    // 4*146097 + 109511 = 693899, minus 719468 gives -25569, and adding 25569 gives 0. The sum
    // must fit 0..65535 or the cast to quint16 wraps.
    return static_cast<quint16>(era * 146097 + doe - 719468 + 25569);
}
// Pins the value used by most HistoryStart fields in the table.
static_assert(Day(2001, 1, 3) == 36894);
// Pins the zero point that HistoryStart and the header comment rely on.
static_assert(Day(1899, 12, 30) == 0);

// clang-format off
constexpr TCatalogueEntry kCatalogue[kCatalogueCount] = {
    {"EUR", "Евро / Доллар США", "Euro / US Dollar", 4, "EURUSD", Day(2001, 1, 3), 0.835f, 1.6036f},
    {"GBP", "Британский фунт / Доллар США", "British Pound / US Dollar", 4, "GBPUSD", Day(2001, 1, 3), 1.03f, 2.12f},
    {"CHF", "Доллар США / Швейцарский франк", "US Dollar / Swiss Franc", 4, "USDCHF", Day(2001, 1, 3), 0.7f, 1.83f},
    {"JPY", "Доллар США / Японская иена", "US Dollar / Japanese Yen", 2, "USDJPY", Day(2001, 1, 3), 75.55f, 135.14f},
    {"EURGBP", "Евро / Британский фунт", "Euro / British Pound", 4, "EURGBP", Day(2001, 1, 3), 0.56f, 0.99f},
    {"EURCHF", "Евро / Швейцарский франк", "Euro / Swiss Franc", 4, "EURCHF", Day(2001, 1, 3), 0.95f, 1.69f},
    {"EURJPY", "Евро / Японская иена", "Euro / Japanese Yen", 2, "EURJPY", Day(2001, 1, 3), 88.9f, 175.0f},
    {"GBPCHF", "Британский фунт / Швейцарский франк", "British Pound / Swiss Franc", 4, "GBPCHF", Day(2001, 1, 3), 1.07f, 2.61f},
    {"GBPJPY", "Британский фунт / Японская иена", "British Pound / Japanese Yen", 2, "GBPJPY", Day(2001, 1, 3), 116.8f, 251.1f},
    {"CHFJPY", "Швейцарский франк / Японская иена", "Swiss Franc / Japanese Yen", 2, "CHFJPY", Day(2001, 1, 3), 60.0f, 180.0f},
    {"CAD", "Доллар США / Канадский доллар", "US Dollar / Canadian Dollar", 4, "USDCAD", Day(2001, 1, 3), 0.9f, 1.62f},
    {"EURCAD", "Евро / Канадский доллар", "Euro / Canadian Dollar", 4, "EURCAD", Day(2001, 1, 3), 1.21f, 1.81f},
    {"AUD", "Австралийский доллар / Доллар США", "Australian Dollar / US Dollar", 4, "AUDUSD", Day(2001, 1, 3), 0.47f, 1.11f},
    {"AUDJPY", "Австралийский доллар / Японская иена", "Australian Dollar / Japanese Yen", 2, "AUDJPY", Day(2001, 1, 3), 54.0f, 108.0f},
    {"NZD", "Новозеландский доллар / Доллар США", "New Zealand Dollar / US Dollar", 4, "NZDUSD", Day(2001, 1, 3), 0.39f, 0.89f},
    {"NZDJPY", "Новозеландский доллар / Японская иена", "New Zealand Dollar / Japanese Yen", 2, "NZDJPY", Day(2001, 1, 3), 44.0f, 97.0f},
    {"XAU", "Золото / Доллар США", "Gold / US Dollar", 1, "XAUUSD", Day(2001, 1, 3), 238.1f, 1920.5f},
    {"XAG", "Серебро / Доллар США", "Silver / US Dollar", 2, "XAGUSD", Day(2001, 1, 3), 4.0f, 50.0f},
    {"CZK", "Доллар США / Чешская крона", "US Dollar / Czech Koruna", 2, "USDCZK", Day(2005, 1, 2), 14.0f, 28.0f},
    {"DKK", "Доллар США / Датская крона", "US Dollar / Danish Krone", 3, "USDDKK", Day(2005, 1, 2), 1.0f, 10.0f},
    {"EURRUB", "Евро / Российский рубль", "Euro / Russian Ruble", 2, "EURRUB", Day(2005, 1, 2), 32.0f, 140.0f},
    {"HUF", "Доллар США / Венгерский форинт", "US Dollar / Hungarian Forint", 1, "USDHUF", Day(2005, 1, 2), 100.0f, 400.0f},
    {"NOK", "Доллар США / Норвежская крона", "US Dollar / Norwegian Krone", 3, "USDNOK", Day(2005, 1, 2), 4.9f, 12.0f},
    {"PLN", "Доллар США / Польский злотый", "US Dollar / Polish Zloty", 3, "USDPLN", Day(2005, 1, 2), 2.0f, 5.0f},
    {"RUB", "Доллар США / Российский рубль", "US Dollar / Russian Ruble", 2, "USDRUB", Day(2005, 1, 2), 23.0f, 130.0f},
    {"SEK", "Доллар США / Шведская крона", "US Dollar / Swedish Krona", 3, "USDSEK", Day(2005, 1, 2), 5.8f, 11.5f},
    {"SGD", "Доллар США / Сингапурский доллар", "US Dollar / Singapore Dollar", 4, "USDSGD", Day(2005, 1, 2), 1.19f, 1.75f},
    {"ZAR", "Доллар США / Южноафриканский рэнд", "US Dollar / South African Rand", 3, "USDZAR", Day(2005, 1, 2), 5.6f, 20.0f},
    {"HKD", "Доллар США / Гонконгский доллар", "US Dollar / Hong Kong Dollar", 4, "USDHKD", Day(2005, 1, 2), 7.7f, 7.9f},
    {"MXN", "Доллар США / Мексиканское песо", "US Dollar / Mexican Peso", 3, "USDMXN", Day(2005, 1, 2), 9.8f, 25.5f},
    {"TRY", "Доллар США / Турецкая лира", "US Dollar / Turkish Lira", 4, "USDTRY", Day(2005, 1, 2), 1.15f, 40.0f},
    {"EURHKD", "Евро / Гонконгский доллар", "Euro / Hong Kong Dollar", 4, "EURHKD", Day(2005, 1, 2), 7.5f, 12.6f},
    {"EURMXN", "Евро / Мексиканское песо", "Euro / Mexican Peso", 3, "EURMXN", Day(2005, 1, 2), 12.5f, 28.0f},
    {"EURTRY", "Евро / Турецкая лира", "Euro / Turkish Lira", 4, "EURTRY", Day(2005, 1, 2), 1.6f, 40.0f},
    {"EURAUD", "Евро / Австралийский доллар", "Euro / Australian Dollar", 4, "EURAUD", Day(2002, 1, 2), 1.08f, 2.13f},
    {"EURNZD", "Евро / Новозеландский доллар", "Euro / New Zealand Dollar", 4, "EURNZD", Day(2002, 1, 2), 1.43f, 2.61f},
    {"EURSGD", "Евро / Сингапурский доллар", "Euro / Singapore Dollar", 4, "EURSGD", Day(2005, 1, 2), 1.38f, 2.17f},
    {"EURZAR", "Евро / Южноафриканский рэнд", "Euro / South African Rand", 3, "EURZAR", Day(2005, 1, 2), 7.3f, 22.0f},
    {"XAUEUR", "Золото / Евро", "Gold / Euro", 1, "XAUEUR", Day(2005, 1, 2), 300.0f, 2500.0f},
    {"XAGEUR", "Серебро / Евро", "Silver / Euro", 2, "XAGEUR", Day(2005, 1, 2), 4.5f, 45.0f},
    {"GBPCAD", "Британский фунт / Канадский доллар", "British Pound / Canadian Dollar", 4, "GBPCAD", Day(2002, 1, 2), 1.5f, 2.58f},
    {"GBPAUD", "Британский фунт / Австралийский доллар", "British Pound / Australian Dollar", 4, "GBPAUD", Day(2002, 1, 2), 1.57f, 3.02f},
    {"GBPNZD", "Британский фунт / Новозеландский доллар", "British Pound / New Zealand Dollar", 4, "GBPNZD", Day(2002, 1, 2), 1.72f, 3.64f},
    {"AUDCHF", "Австралийский доллар / Швейцарский франк", "Australian Dollar / Swiss Franc", 4, "AUDCHF", Day(2002, 1, 2), 0.58f, 1.12f},
    {"AUDCAD", "Австралийский доллар / Канадский доллар", "Australian Dollar / Canadian Dollar", 4, "AUDCAD", Day(2002, 1, 2), 0.79f, 1.1f},
    {"AUDNZD", "Австралийский доллар / Новозеландский доллар", "Australian Dollar / New Zealand Dollar", 4, "AUDNZD", Day(2002, 1, 2), 0.98f, 1.35f},
    {"NZDCHF", "Новозеландский доллар / Швейцарский франк", "New Zealand Dollar / Swiss Franc", 4, "NZDCHF", Day(2002, 1, 2), 0.5f, 0.98f},
    {"NZDCAD", "Новозеландский доллар / Канадский доллар", "New Zealand Dollar / Canadian Dollar", 4, "NZDCAD", Day(2002, 1, 2), 0.7f, 1.02f},
    {"CADCHF", "Канадский доллар / Швейцарский франк", "Canadian Dollar / Swiss Franc", 4, "CADCHF", Day(2002, 1, 2), 0.58f, 1.28f},
    {"CADJPY", "Канадский доллар / Японская иена", "Canadian Dollar / Japanese Yen", 2, "CADJPY", Day(2001, 2, 19), 50.0f, 250.0f},
    {"CNH", "Доллар США / Китайский юань (офшорный)", "US Dollar / Chinese Yuan (offshore)", 4, "USDCNH", Day(2015, 1, 5), 0.0001f, 250.0f},
    {"BTC", "Биткоин / Доллар США", "Bitcoin / US Dollar", 2, "BTCUSD", Day(2015, 1, 2), 1.0f, 100000.0f},
    {"ETH", "Эфир / Доллар США", "Ether / US Dollar", 2, "ETHUSD", Day(2016, 1, 4), 0.1f, 10000.0f},
    {"LTC", "Лайткоин / Доллар США", "Litecoin / US Dollar", 2, "LTCUSD", Day(2015, 1, 2), 0.1f, 500.0f},
};
// clang-format on

} // namespace

// Returns a pointer into the static table, which lives for the whole program. Index 1 is EUR and
// 54 is LTC; 0, negative and larger indexes give nullptr.
const TCatalogueEntry* CatalogueEntry(int index) {
    return index >= 1 && index <= kCatalogueCount ? &kCatalogue[index - 1] : nullptr;
}

// Linear scan that compares only Name, case-sensitively. "JPY" gives 4, while "jpy" or "USDJPY"
// give -1, because GalvorinName is never searched.
int CatalogueIndexOf(QStringView name) {
    for (int i = 0; i < kCatalogueCount; ++i)
        if (name == QLatin1String(kCatalogue[i].Name)) return i + 1;
    // An empty name also ends here, since no entry has an empty Name.
    return -1;
}

// Any language other than 1 selects Russian; for example, 2 returns the Russian text.
QString CatalogueDescription(int index, int language) {
    const TCatalogueEntry* e = CatalogueEntry(index);
    // An index outside 1..kCatalogueCount gives an empty QString rather than a crash.
    if (!e) return {};
    // Descriptions contain Cyrillic, so they are decoded as UTF-8, whereas names are compared as
    // Latin-1.
    return QString::fromUtf8(language == 1 ? e->EnDescription : e->RuDescription);
}

} // namespace kx
