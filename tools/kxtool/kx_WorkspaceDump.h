// kxtool workspace dump FILE ["/W:DIR"]: what a ".kxw" file holds, window
// by window, read without changing anything. Exit status 1 with a one-line
// reason on stderr when the file is damaged.
#pragma once

#include <QStringList>

int WorkspaceCommand(const QStringList& args);
