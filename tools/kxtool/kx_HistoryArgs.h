// What the commands that read the history database share: the interval
// and date arguments, the database file named in a program folder's
// settings, and the reason a database could not be opened.
#pragma once

#include <QString>

namespace kx {

class TKXIniFile;
class TLogPanel;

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

} // namespace kx
