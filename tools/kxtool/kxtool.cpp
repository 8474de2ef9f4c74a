// kxtool: the command-line companion. One subcommand per capability; exit
// status 0 on success, a one-line error on stderr otherwise.
#include "mn_Context.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

using Command = std::function<int(const QStringList& args)>;

int Version(const QStringList&) {
    std::printf("kxtool %s\n", kx::BuildVersion().full.toUtf8().constData());
    return 0;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "kxtool: %s\n", message.toUtf8().constData());
    return 1;
}

// portfolio list ["/W:DIR"]: the portfolio of a program folder, one symbol a
// line in portfolio order: ID, Name, Round, GalvorinName, Comment, tab-separated.
// Reads only: nothing in the folder is created or changed.
int PortfolioList(const QStringList& args) {
    if (args.isEmpty() || args.first() != QLatin1String("list"))
        return Fail(QStringLiteral("usage: kxtool portfolio list [/W:DIR]"));
    kx::TKxArgs parsed = kx::ParseArgs(args.mid(1));
    if (!parsed.errors.isEmpty()) return Fail(parsed.errors.first());
    const QString current = QDir::currentPath();
    parsed.wd = true; // without "/W:" the current folder is the program folder
    kx::TKxContext ctx;
    kx::KxContextScope scope(ctx);
    ctx.Headless = true;
    ctx.LogSave = false; // no log files in a folder we only read
    ctx.ProgramDir = kx::ResolveProgramDir(parsed, current, current, current);
    ctx.ExeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString symPath = ctx.ProgramDir + QStringLiteral("Kestrelix.sym");
    if (!QFileInfo(symPath).isFile())
        return Fail(QStringLiteral("no Kestrelix.sym in ") +
                    QDir::toNativeSeparators(ctx.ProgramDir));
    if (QFile f(symPath); !f.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read ") + symPath + QStringLiteral(": ") +
                    f.errorString());
    ctx.Ini = std::make_unique<kx::TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
    ctx.Sym = std::make_unique<kx::TKXIniFile>(symPath);

    QByteArray out;
    {
        kx::TKxPortfolio portfolio;
        portfolio.ReadOnly = true;
        portfolio.Load();
        for (const kx::TSymbolBasic* s : portfolio.SymbolList()) {
            if (s->Deleted) continue;
            const QString line = QString::number(s->ID) + QLatin1Char('\t') + s->Name +
                                 QLatin1Char('\t') + QString::number(s->Round) + QLatin1Char('\t') +
                                 s->GalvorinName + QLatin1Char('\t') + s->Comment +
                                 QLatin1Char('\n');
            out += line.toUtf8();
        }
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail(QStringLiteral("cannot write the output"));
}

const std::map<QString, std::pair<Command, const char*>>& Commands() {
    static const std::map<QString, std::pair<Command, const char*>> commands = {
        {QStringLiteral("version"), {Version, "print the version"}},
        {QStringLiteral("portfolio"), {PortfolioList, "list [/W:DIR]: print the portfolio"}},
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
