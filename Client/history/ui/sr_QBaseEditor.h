// The logic behind the history database's property window, without
// widgets: the cleaning of the database file name, the comparison that
// decides a restart, and the day editor's work (the minute bars of one
// symbol and day, the checks of an edited row, writing and deleting bars).
//
// Promises:
//  - LoadDay lists the bars stamped 00:00 to 23:59 of the day, in time
//    order, and nothing of the neighbouring days.
//  - CheckRow runs its checks in a fixed order and answers the first
//    failure; a price field
//    left as it was shown keeps the stored value, so a bar is never written
//    back rounded to the shown decimals.
//  - Nothing here throws: failures are logged with "QBaseEditor." + the
//    routine's name and answered as false or an empty list.
#pragma once

#include <QList>
#include <QString>

namespace kx {

class TQBase;
class TSymbolBasic;

// One minute bar of the editor; Time is the end of its minute (server scale).
struct TQBaseEditBar {
    double Time = 0;
    float Open = 0, High = 0, Low = 0, Close = 0;
};

// A grid row as the user typed it.
struct TQBaseEditRow {
    QString Time, Open, High, Low, Close;
};

// The checks of an edited row, in the order they run; the window shows
// each failure's text.
enum class TQBaseEditCheck {
    Passed,
    WrongTime,    // "Не правильно заполнено поле Дата/Время."
    WrongOpen,    // ... "поле Open."
    WrongHigh,    // ... "поле High."
    WrongLow,     // ... "поле Low."
    WrongClose,   // ... "поле Close."
    HighBelowLow, // "Не правильно заполнены поля High, Low: High < Low."
    OutsideRange, // Open or Close outside Low ... High: the database refuses such a bar
};

namespace QBaseEditor {

// The name without the characters a file name must not hold: the double
// quote, the typographic quotes, '?', '*' and the apostrophe.
QString CleanBaseFileName(const QString& name);
// True when the two stored BaseFile values name different files (compared
// as full paths, without regard to case).
bool BaseFileChanged(const QString& oldValue, const QString& newValue);

// The bars of the symbol stamped 00:00 to 23:59 of day (its date part).
QList<TQBaseEditBar> LoadDay(TQBase* engine, int symbolId, double day);

// Decimals shown for the symbol's prices: 2 for symbols of up to two
// decimals, 4 otherwise (and without a symbol).
int PriceDecimals(const TSymbolBasic* symbol);
// "0.00" or "0.0000" for those decimals.
QString PriceFormat(int decimals);
QString PriceText(float price, int decimals);
// "dd.MM.yyyy hh:mm".
QString TimeText(double time);
TQBaseEditRow RowOf(const TQBaseEditBar& bar, int decimals);

// Checks an edited row of the day's grid. original (may be nil) is the bar
// the row showed before the edit. The time must lie within 00:00 ... 23:59
// of day; prices must be numbers above 0 within the database's range; High
// must not be below Low, and Open and Close must lie between them. Passed
// with bar filled, else the first failure.
TQBaseEditCheck CheckRow(const TQBaseEditRow& row, double day, const TQBaseEditBar* original,
                         int decimals, TQBaseEditBar& bar);

// Writes the bar; false when the engine refused it.
bool PostBar(TQBase* engine, int symbolId, const TQBaseEditBar& bar);
// Writes an empty bar (all prices 0) at time.
bool DeleteBar(TQBase* engine, int symbolId, double time);

} // namespace QBaseEditor

} // namespace kx
