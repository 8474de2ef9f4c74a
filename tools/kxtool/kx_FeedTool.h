// kxtool's "feed" command: the local feed server on 127.0.0.1.
//   feed serve [--port P] [--rate QUOTES_PER_S] [--news N] [--compress]
//              [--map] [--seed N] [--script FILE] [--seconds N] ["/W:DIR"]
// Symbols come from the portfolio of "/W:DIR" (Kestrelix.sym, read only;
// each symbol answers to its name and its GALVORIN name) or, without
// "/W:", from a built-in set of majors. Prints "listening on
// 127.0.0.1:PORT" on stdout as soon as it listens (flushed, so a script
// can read the port), one line per connection event on stderr, and runs
// until SIGTERM/SIGINT or for --seconds N. The script language is the one
// of sr_FeedServer.h.
#pragma once

#include <QStringList>

namespace kx {

// args are those after "feed". Exit status 0 after a normal stop, 1 on a
// failure (unreadable or bad script, port taken, unreadable portfolio), 2
// on a usage error; failures print one line "kxtool: " + text to stderr.
int FeedToolMain(const QStringList& args);

} // namespace kx
