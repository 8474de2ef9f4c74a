// kxtool: the command-line companion. One subcommand per capability; exit
// status 0 on success, a one-line error on stderr otherwise.
#include "kx_ChartTool.h"
#include "kx_FeedTool.h"
#include "kx_LzhufTool.h"
#include "kx_NewsTool.h"
#include "kx_ToolCommon.h"
#include "kx_WorkspaceDump.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_QBase.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

using Command = std::function<int(const QStringList& args)>;

// Prints the build's full version string to stdout and succeeds; the argument list is never looked
// at, so extra words after "version" are accepted.
int Version(const QStringList&) {
    std::printf("kxtool %s\n", kx::BuildVersion().full.toUtf8().constData());
    return 0;
}

// Every failing path funnels through here: the message gets the "kxtool: " prefix on stderr, and
// the 1 becomes the exit status when a command returns it straight to main, which is why callers
// can write "return Fail(...)".
int Fail(const QString& message) {
    std::fprintf(stderr, "kxtool: %s\n", message.toUtf8().constData());
    return 1;
}

// portfolio list ["/W:DIR"]: the portfolio of a program folder, one symbol a
// line in portfolio order: ID, Name, Round, GalvorinName, Comment, tab-separated.
// Reads only: nothing in the folder is created or changed.
int PortfolioList(const QStringList& args) {
    // Only "list" is accepted as the subcommand; no subcommand or any other word prints the usage
    // and exits 1.
    if (args.isEmpty() || args.first() != QLatin1String("list"))
        return Fail(QStringLiteral("usage: kxtool portfolio list [/W:DIR]"));
    // The words after "list" go to the shared parser, and only its first error is reported.
    kx::TKxArgs parsed = kx::ParseArgs(args.mid(1));
    if (!parsed.errors.isEmpty()) return Fail(parsed.errors.first());
    const QString current = QDir::currentPath();
    parsed.wd = true; // without "/W:" the current folder is the program folder
    kx::TKxContext ctx;
    // Declared after ctx, so it is destroyed before ctx at every return, the early Fail returns
    // included.
    kx::KxContextScope scope(ctx);
    ctx.Headless = true;
    ctx.LogSave = false; // no log files in a folder we only read
    ctx.ProgramDir = kx::ResolveProgramDir(parsed, current, current, current);
    // ExeDir gets a trailing slash here, and ProgramDir is joined to file names by plain
    // concatenation below, so it must end with a separator as well.
    ctx.ExeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString symPath = ctx.ProgramDir + QStringLiteral("Kestrelix.sym");
    // Existence is checked before the open attempt so that a missing file and an unreadable one
    // give different messages.
    if (!QFileInfo(symPath).isFile())
        return Fail(QStringLiteral("no Kestrelix.sym in ") +
                    QDir::toNativeSeparators(ctx.ProgramDir));
    // The QFile lives only for this statement and is closed when it ends; this open is just a
    // readability probe, and the reading itself is done by TKXIniFile below.
    if (QFile f(symPath); !f.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read ") + symPath + QStringLiteral(": ") +
                    f.errorString());
    // Ini and Sym are set only after both checks on the symbol file pass; Kestrelix.ini itself is
    // not checked here.
    ctx.Ini = std::make_unique<kx::TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
    ctx.Sym = std::make_unique<kx::TKXIniFile>(symPath);

    QByteArray out;
    {
        // The braces end the portfolio's life before the output is written, while ctx and its ini
        // files are still alive.
        kx::TKxPortfolio portfolio;
        portfolio.ReadOnly = true;
        portfolio.Load();
        for (const kx::TSymbolBasic* s : portfolio.SymbolList()) {
            // Entries marked Deleted are still in SymbolList but are left out of the listing.
            if (s->Deleted) continue;
            // Example: ID 7, Name EURUSD, Round 4, empty GalvorinName and Comment gives
            // "7\tEURUSD\t4\t\t\n".
            const QString line = QString::number(s->ID) + QLatin1Char('\t') + s->Name +
                                 QLatin1Char('\t') + QString::number(s->Round) + QLatin1Char('\t') +
                                 s->GalvorinName + QLatin1Char('\t') + s->Comment +
                                 QLatin1Char('\n');
            out += line.toUtf8();
        }
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    // The fwrite result is not checked, so the flush is the one place where a write error turns
    // into exit 1.
    return std::fflush(stdout) == 0 ? 0 : Fail(QStringLiteral("cannot write the output"));
}

// ---- history export ----

const char kExportUsage[] =
    "usage: kxtool history export --symbol NAME --interval N [--from DATE] [--to DATE] "
    "[--fill] [--lenient] [/W:DIR]";

// history export --symbol NAME --interval N [--from DATE] [--to DATE]
// [--fill] [--lenient] [/W:DIR]: GetHistory's bars of one symbol as CSV on
// the server scale. The database is opened for reading: no file of the
// folder is created or changed. Damage the engine sees fails the export
// (exit 1, naming it); with --lenient the sound bars are printed, each
// problem is a warning on stderr, and the exit status is 2.
int HistoryExport(const QStringList& args) {
    if (args.isEmpty() || args.first() != QLatin1String("export"))
        return Fail(QString::fromLatin1(kExportUsage));
    kx::THistoryArgs h;
    bool fill = false, lenient = false;
    QString error;
    // Index 0 is "export". Take gets the first look at each word: a negative result is an error it
    // describes in error, a positive one means it used the word, and zero leaves the word to the
    // two flags checked here.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const int taken = h.Take(args, i, error);
        if (taken < 0) return Fail(error);
        if (taken > 0) continue;
        if (args[i] == QLatin1String("--fill")) {
            fill = true;
        } else if (args[i] == QLatin1String("--lenient")) {
            lenient = true;
        } else {
            return Fail(QStringLiteral("unknown argument \"") + args[i] + QStringLiteral("\"; ") +
                        QString::fromLatin1(kExportUsage));
        }
    }
    // Both --symbol and --interval are required; the check comes after the loop, so their order on
    // the command line does not matter.
    if (h.symbol.isEmpty() || h.intervalText.isEmpty())
        return Fail(QString::fromLatin1(kExportUsage));
    // Finish turns the collected texts into h.interval, h.from and h.to, which are read only after
    // it succeeds.
    if (!h.Finish(error)) return Fail(error);
    const int interval = h.interval;
    double from = h.from, to = h.to;
    // A day alone ends with that day; day and longer bars include it anyway.
    if (!h.toText.isEmpty() && !h.toTime && interval > 0) to += 1;

    kx::TToolFolder folder;
    // OpenSymbols runs only when Open succeeded, because || short-circuits; either failure has
    // already filled error.
    if (!folder.Open(h.frameArgs, error) || !folder.OpenSymbols(error)) return Fail(error);
    kx::TKxContext& ctx = folder.ctx;
    kx::TLogPanel& panel = folder.panel;
    // The time zone is set up before any date below is read or formatted.
    kx::DetectTimeZone(false);

    // The header is in the buffer from the start, so an empty range still prints it.
    QByteArray out = "time,open,high,low,close\n";
    QStringList problems;
    int problemCount = 0;
    {
        kx::TKxPortfolio portfolio;
        portfolio.ReadOnly = true;
        portfolio.Load();
        // An unknown name yields null; returning here destroys the portfolio on the way out.
        kx::TSymbolBasic* symbol = kx::FindSymbol(portfolio, h.symbol);
        if (!symbol) return Fail(QStringLiteral("unknown symbol \"") + h.symbol + QLatin1Char('"'));

        // The database path comes from the program folder's ini and is checked as a regular file
        // before the engine is built, so its absence gets its own message.
        const QString base = kx::TSrQBase::ResolveBaseFile(kx::StoredBaseFile(*ctx.Ini));
        if (!QFileInfo(base).isFile())
            return Fail(QStringLiteral("no history database at ") + QDir::toNativeSeparators(base));
        // Read mode keeps the promise that no file of the folder is changed; the engine lives only
        // inside these braces.
        kx::TQBase engine(base, nullptr, kx::TQBaseMode::Read);
        if (!engine.Loaded()) {
            // The reason may be empty, and then the message ends at the path.
            const QString why = kx::LastError(panel);
            return Fail(QStringLiteral("cannot open the history database ") +
                        QDir::toNativeSeparators(base) +
                        (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
        if (h.fromText.isEmpty()) {
            // From the first stored day; without one, there is nothing to give.
            from = symbol->HistFirstDay > 0 ? symbol->HistFirstDay
                                            : kx::LocalToGmt1(kx::EncodeDateTime(ctx.LocalNow()));
        }
        // The list starts null and is filled by ReadHistory; FreeHistory runs after the if
        // whatever ReadHistory returned, so it receives the list as a failed read leaves it, null
        // included.
        kx::TQBaseHistory* list = nullptr;
        double lastBarDT = 0;
        // The end limit is passed before the start: to, then from.
        if (kx::TSrQBase::ReadHistory(&engine, nullptr, nullptr, list, interval, fill, to, from,
                                      lastBarDT, symbol->ID)) {
            // Round is the digit count f2s gets for every price of this symbol.
            const int digits = symbol->Round;
            for (const kx::TQBaseHistoryBar* b : *list) {
                // Minutes are the finest unit shown; any seconds in b->Time do not appear.
                out += kx::ToQDateTime(b->Time)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                           .toLatin1();
                // The column order matches the header: open, high, low, close.
                for (const float v : {b->Open, b->High, b->Low, b->Close}) {
                    out += ',';
                    out += kx::f2s(digits, v).toLatin1();
                }
                out += '\n';
            }
        }
        kx::TSrQBase::FreeHistory(list);
        // Problems are copied out while the engine is still alive; the count can exceed the list's
        // length.
        problems = engine.Problems();
        problemCount = engine.ProblemCount();
    }
    // Strict mode fails with the first problem. Three problems give " (and 2 more problems;
    // --lenient prints the sound bars)", two give " (and 1 more problem; ...)", one gives no
    // suffix.
    if (problemCount > 0 && !lenient) {
        QString more;
        if (problemCount > 1)
            more = QStringLiteral(" (and ") + QString::number(problemCount - 1) +
                   (problemCount == 2 ? QStringLiteral(" more problem") :
                                        QStringLiteral(" more problems")) +
                   QStringLiteral("; --lenient prints the sound bars)");
        return Fail(QStringLiteral("the history database is damaged: ") + problems.first() +
                    more);
    }
    // The CSV is written and flushed before any warning, so stdout is complete when stderr starts
    // reporting.
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    if (std::fflush(stdout) != 0) return Fail(QStringLiteral("cannot write the output"));
    // Exit 0 only when the engine counted no problem at all.
    if (problemCount == 0) return 0;
    for (const QString& p : std::as_const(problems))
        std::fprintf(stderr, "kxtool: warning: %s\n", p.toUtf8().constData());
    // Problems counted but not listed are summed up: 5 counted with 3 listed prints "and 2 more".
    if (problemCount > problems.size())
        std::fprintf(stderr, "kxtool: warning: and %d more\n",
                     int(problemCount - problems.size()));
    // Status 2 tells a lenient, partial export apart from success (0) and failure (1).
    return 2;
}

// A function-local static built on the first call; std::map orders by name, so Usage lists chart,
// feed, history, lzhuf, news, portfolio, version, workspace.
const std::map<QString, std::pair<Command, const char*>>& Commands() {
    static const std::map<QString, std::pair<Command, const char*>> commands = {
        {QStringLiteral("version"), {Version, "print the version"}},
        {QStringLiteral("portfolio"), {PortfolioList, "list [/W:DIR]: print the portfolio"}},
        {QStringLiteral("history"),
         {HistoryExport, "export --symbol NAME --interval N [--from DATE] [--to DATE] [--fill] "
                         "[--lenient] [/W:DIR]: print stored bars as CSV"}},
        {QStringLiteral("chart"),
         {kx::ChartToolMain, "render --symbol NAME --interval N [--from DATE] [--to DATE] "
                             "[--size WxH] OUT.png [/W:DIR]: draw a chart of stored bars into "
                             "a picture"}},
        {QStringLiteral("workspace"),
         {WorkspaceCommand, "dump FILE [/W:DIR]: print what a workspace file holds"}},
        {QStringLiteral("lzhuf"),
         {kx::LzhufToolMain, "compress IN OUT | decompress [--max BYTES] IN OUT: the packet "
                             "codec's compressed body to and from a file"}},
        {QStringLiteral("feed"),
         {kx::FeedToolMain, "serve [--port P] [--rate QUOTES_PER_S] [--news N] [--compress] "
                            "[--map] [--seed N] [--script FILE] [--seconds N] [/W:DIR]: the "
                            "local feed server on 127.0.0.1"}},
        {QStringLiteral("news"),
         {kx::NewsToolMain, "add --group ID --title TEXT --time \"YYYY-MM-DD HH:MM\" [--file F] "
                            "[/W:DIR] | list [/W:DIR]: feed and read the news storage"}},
    };
    return commands;
}

int Usage() {
    std::fprintf(stderr, "usage: kxtool COMMAND [ARGS...]\ncommands:\n");
    for (const auto& [name, entry] : Commands())
        std::fprintf(stderr, "  %-12s %s\n", name.toUtf8().constData(), entry.second);
    // Usage exits 2, the same status as a lenient export with problems, but different from a
    // command's own failure (1).
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Pictures need fonts, hence a GUI application; it never needs a screen.
    const bool gui = argc > 1 && std::strcmp(argv[1], "chart") == 0;
    // A QT_QPA_PLATFORM already set in the environment is respected; the variable must be set
    // before QGuiApplication is constructed, since the platform is chosen then.
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Held through the base class so one variable serves both kinds of application.
    std::unique_ptr<QCoreApplication> app;
    if (gui)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty()) return Usage();
    // The command name is removed, so each handler sees its subcommand first: "kxtool history
    // export --symbol X" hands HistoryExport ["export", "--symbol", "X"].
    const QString name = args.takeFirst();
    const auto it = Commands().find(name);
    // An unknown command gets its own line and then the usage, and exits 2.
    if (it == Commands().end()) {
        std::fprintf(stderr, "kxtool: unknown command \"%s\"\n", name.toUtf8().constData());
        return Usage();
    }
    // The handler's return value becomes the process exit status.
    return it->second.first(args);
}
