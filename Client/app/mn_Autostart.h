// Starting the program with the desktop session: an XDG autostart entry
// "kestrelix.desktop" in $XDG_CONFIG_HOME/autostart (~/.config when unset
// or not absolute) whose Exec line runs the program with its "/W:" folder.
// The Exec arguments follow the desktop-entry quoting rules, so folders
// with blanks, quotes, "$", "`" or "\" survive the round trip.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kx {

// Full path of the autostart entry.
QString AutostartEntryPath();

// One Exec argument: left bare when it holds no reserved character, else
// in double quotes with '"', '`', '$' and '\' escaped; "%" is doubled.
QString DesktopExecQuote(const QString& arg);
// The Exec value of arguments as written in the file (quoted, then with
// the string escapes for "\" and control characters applied).
QString DesktopExecLine(const QStringList& args);

// The whole entry for the executable and the program folder.
QByteArray AutostartEntry(const QString& exe, const QString& programDir);

// Writes (through a temporary file and rename) or removes the entry.
// False with a reason in error when that fails.
bool SetAutostart(bool on, const QString& exe, const QString& programDir, QString* error = nullptr);
bool AutostartEntryExists();

} // namespace kx
