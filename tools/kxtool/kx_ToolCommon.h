// What kxtool's commands share: a context over the program folder the
// frame arguments name, the reason of a failure from the log panel, and for
// the commands that read the history database the interval and date
// arguments, the portfolio's symbol by name and the database file named in
// the folder's settings.
#pragma once

#include "mn_Context.h"
#include "mn_Log.h"

#include <QString>
#include <QStringList>

namespace kx {

class TKXIniFile;
class TKxPortfolio;
class TSymbolBasic;

// Interval codes (1.., -1 day, -2 week, -3 month) or names (M1, M5, H1, D1,
// W1, MN); 0 for anything else.
int ParseExportInterval(const QString& text);
// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (server scale); false when it is neither.
bool ParseExportDate(const QString& text, double& value, bool& hasTime);
// The stored BaseFile of the folder's history database service (no
// service is created: a section is only read).
QString StoredBaseFile(const TKXIniFile& ini);
// The last error entry's text, without its decoration.
QString LastError(const TLogPanel& panel);

// The arguments the history commands share: --symbol NAME, --interval N,
// --from DATE, --to DATE and the frame arguments.
struct THistoryArgs {
    QString symbol, intervalText, fromText, toText;
    QStringList frameArgs;
    // Set by Finish.
    int interval = 0;
    double from = 0, to = 0;
    bool fromTime = false, toTime = false;

    // Takes args[i] (and its value, moving i) when it is one of them: 1
    // taken, 0 not one of them, -1 its value is missing (error set).
    int Take(const QStringList& args, qsizetype& i, QString& error);
    // Converts the interval and dates; false with the error.
    bool Finish(QString& error);
};

// "/W:DIR" and "/WD" among a command's arguments (an output path may start
// with "/" too).
bool IsFrameArg(const QString& arg);
// The portfolio's symbol of that name (case-insensitive, deleted ones
// left out); null when there is none.
TSymbolBasic* FindSymbol(TKxPortfolio& portfolio, const QString& name);

// A context over the program folder named by the frame arguments; the
// folder must exist. Log files stay off: the tool reports on stderr.
class TToolFolder {
public:
    bool Open(const QStringList& frameArgs, QString& error);
    // Opens Kestrelix.sym too; it must exist.
    bool OpenSymbols(QString& error);

    TLogPanel panel; // outlives the context: the reasons of a failure
    TKxContext ctx;
    KxContextScope scope{ctx};
};

} // namespace kx
