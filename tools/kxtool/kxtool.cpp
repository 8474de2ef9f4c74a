// kxtool: the command-line companion. One subcommand per capability; exit
// status 0 on success, a one-line error on stderr otherwise.
#include "mn_Context.h"
#include "mn_Frame.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>

namespace {

using Command = std::function<int(const QStringList& args)>;

int Version(const QStringList&) {
    std::printf("kxtool %s\n", kx::BuildVersion().full.toUtf8().constData());
    return 0;
}

const std::map<QString, std::pair<Command, const char*>>& Commands() {
    static const std::map<QString, std::pair<Command, const char*>> commands = {
        {QStringLiteral("version"), {Version, "print the version"}},
    };
    return commands;
}

int Usage() {
    std::fprintf(stderr, "usage: kxtool COMMAND [ARGS...]\ncommands:\n");
    for (const auto& [name, entry] : Commands())
        std::fprintf(stderr, "  %-12s %s\n", name.toUtf8().constData(), entry.second);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return Usage();
    const QString name = args.takeFirst();
    const auto it = Commands().find(name);
    if (it == Commands().end()) {
        std::fprintf(stderr, "kxtool: unknown command \"%s\"\n", name.toUtf8().constData());
        return Usage();
    }
    return it->second.first(args);
}
