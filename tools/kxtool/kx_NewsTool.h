// kxtool's "news" commands: feed the news storage of a program folder and
// list it, without the program's windows.
//   news add --group ID --title TEXT --time "YYYY-MM-DD HH:MM" [--file TEXT_FILE] ["/W:DIR"]
//   news list ["/W:DIR"]
// Without "/W:" the current folder is the program folder. "add" stores one
// item through InsertNews and rewrites its group's index; "list" reads only
// and changes nothing in the folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kx {

// args are those after "news". Prints to stdout; a failure prints one line
// "kxtool: " + text to stderr. Exit status 0 on success.
int NewsToolMain(const QStringList& args);

// The same, with the output and the failure's text handed back instead.
int NewsToolRun(const QStringList& args, QByteArray& out, QString& error);

} // namespace kx
