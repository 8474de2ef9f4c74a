/*
 * Runs the local feed server from the command line. Options are parsed into server.Options. A
 * script file is parsed and set before listening, and "/W:" arguments replace the server's symbols
 * with the portfolio of that folder. Once it listens, the port is printed and Qt's event loop runs
 * until a session-end signal or the --seconds timer quits. The counters are then printed and the
 * server is closed. Usage errors return 2 and other failures return 1.
 */
#include "kx_FeedTool.h"

#include "kx_SignalWatcher.h"
#include "mn_Context.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "sr_FeedServer.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace kx {

namespace {

const char kUsage[] = "usage: kxtool feed serve [--port P] [--rate QUOTES_PER_S] [--news N] "
                      "[--compress] [--map] [--seed N] [--script FILE] [--seconds N] [/W:DIR]";

// Prints one line and returns the given status: 1 by default, 2 for usage errors.
int Fail(const QString& message, int status = 1) {
    std::fprintf(stderr, "kxtool: %s\n", message.toUtf8().constData());
    return status;
}

// The portfolio's symbols under their names and their GALVORIN names (the
// names a client requests them by); prices from the last quote, else from
// the majors, else 1.
bool PortfolioSymbols(const QString& dir, QList<TFeedSymbol>& symbols, QString& error) {
    // The portfolio reads through a context built here: headless, saving no log, with the folder
    // as program directory and its settings and symbol files opened as ini files.
    TKxContext ctx;
    KxContextScope scope(ctx);
    ctx.Headless = true;
    ctx.LogSave = false; // a folder we only read
    ctx.ProgramDir = dir;
    const QString symPath = dir + QStringLiteral("Kestrelix.sym");
    // The symbol file is checked for existence and then for readability, so each case gets its own
    // error text.
    if (!QFileInfo(symPath).isFile()) {
        error = QStringLiteral("no Kestrelix.sym in ") + QDir::toNativeSeparators(dir);
        return false;
    }
    if (QFile f(symPath); !f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + symPath + QStringLiteral(": ") + f.errorString();
        return false;
    }
    ctx.Ini = std::make_unique<TKXIniFile>(dir + QStringLiteral("Kestrelix.ini"));
    ctx.Sym = std::make_unique<TKXIniFile>(symPath);
    const QList<TFeedSymbol> majors = TKxFeedServer::Majors();
    TKxPortfolio portfolio;
    portfolio.ReadOnly = true;
    portfolio.Load();
    for (const TSymbolBasic* s : portfolio.SymbolList()) {
        if (s->Deleted) continue;
        TFeedSymbol f;
        f.ID = s->ID;
        f.Name = s->Name;
        f.Digits = s->Round;
        // Zero marks a missing price to be filled from the majors below.
        f.Price = s->Bid > 0 ? s->Bid : 0;
        // A major's price level by its name, its GALVORIN name, or a
        // currency name standing for its dollar pair ("JPY" for "USDJPY").
        const QString name = s->Name.toUpper();
        // For "JPY" the aliases are "JPY", its GALVORIN name, "JPYUSD" and "USDJPY", so a major
        // named USDJPY matches.
        const QStringList aliases{name, s->GalvorinName.toUpper(), name + QStringLiteral("USD"),
                                  QStringLiteral("USD") + name};
        for (const TFeedSymbol& m : majors)
            if (f.Price <= 0 && aliases.contains(m.Name.toUpper())) {
                f.Price = m.Price;
                if (f.Digits <= 0) f.Digits = m.Digits;
            }
        if (f.Price <= 0) f.Price = 1.0;
        symbols << f;
        // The same entry, with the same ID and price, is added a second time under the GALVORIN
        // name unless that name differs only by case.
        if (!s->GalvorinName.isEmpty() &&
            s->GalvorinName.compare(s->Name, Qt::CaseInsensitive) != 0) {
            f.Name = s->GalvorinName;
            symbols << f;
        }
    }
    return true;
}

} // namespace

int FeedToolMain(const QStringList& args) {
    if (args.isEmpty() || args.first() != QLatin1String("serve"))
        return Fail(QString::fromLatin1(kUsage), 2);
    TKxFeedServer server;
    QString scriptPath;
    int seconds = 0;
    QStringList frameArgs;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the next argument. It fails when that argument is missing, is not a number or
        // lies outside lo..hi; for example, "--port 70000" fails.
        auto number = [&](double lo, double hi, double& into) {
            if (i + 1 >= args.size()) return false;
            bool ok = false;
            into = args[++i].toDouble(&ok);
            return ok && into >= lo && into <= hi;
        };
        double v = 0;
        if (a == QLatin1String("--port")) {
            if (!number(0, 65535, v)) return Fail(QStringLiteral("--port needs 0..65535"), 2);
            server.Options.Port = static_cast<quint16>(v);
        } else if (a == QLatin1String("--rate")) {
            if (!number(0, 10000000, v)) return Fail(QStringLiteral("--rate needs 0..10000000"), 2);
            server.Options.Rate = v;
        } else if (a == QLatin1String("--news")) {
            if (!number(0, 100000, v)) return Fail(QStringLiteral("--news needs 0..100000"), 2);
            server.Options.News = static_cast<int>(v);
        } else if (a == QLatin1String("--seconds")) {
            if (!number(1, 2000000, v))
                return Fail(QStringLiteral("--seconds needs 1..2000000"), 2);
            seconds = static_cast<int>(v);
        } else if (a == QLatin1String("--seed")) {
            // Whole numbers up to 9e15 stay below 2^53, so the seed survives the trip through a
            // double exactly.
            if (!number(1, 9e15, v))
                return Fail(QStringLiteral("--seed needs a positive number"), 2);
            server.Options.Seed = static_cast<quint64>(v);
        } else if (a == QLatin1String("--compress")) {
            server.Options.Compress = true;
        } else if (a == QLatin1String("--map")) {
            server.Options.SymbolMap = true;
        } else if (a == QLatin1String("--script")) {
            if (i + 1 >= args.size()) return Fail(QStringLiteral("--script needs a file"), 2);
            scriptPath = args[++i];
        } else if (a.startsWith(QLatin1Char('/'))) {
            frameArgs << a;
        } else {
            return Fail(QStringLiteral("unknown argument \"") + a + QStringLiteral("\"; ") +
                            QString::fromLatin1(kUsage),
                        2);
        }
    }

    if (!scriptPath.isEmpty()) {
        QFile f(scriptPath);
        if (!f.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read ") + scriptPath + QStringLiteral(": ") +
                        f.errorString());
        TFeedScript script;
        QString error;
        if (!TFeedScript::Parse(QString::fromUtf8(f.readAll()), script, error))
            return Fail(scriptPath + QStringLiteral(": ") + error);
        server.SetScript(script);
    }
    if (!frameArgs.isEmpty()) {
        const TKxArgs parsed = ParseArgs(frameArgs);
        if (!parsed.errors.isEmpty()) return Fail(parsed.errors.first(), 2);
        // Frame arguments that parse but name no program folder are treated as a usage error.
        if (parsed.programDir.isEmpty())
            return Fail(QStringLiteral("unknown argument \"") + frameArgs.first() +
                            QStringLiteral("\"; ") + QString::fromLatin1(kUsage),
                        2);
        const QString current = QDir::currentPath();
        // The current directory serves for all three bases, so a relative folder is taken from
        // where the tool runs.
        const QString dir = ResolveProgramDir(parsed, current, current, current);
        QList<TFeedSymbol> symbols;
        QString error;
        if (!PortfolioSymbols(dir, symbols, error)) return Fail(error);
        server.Symbols = symbols;
    }

    server.Log = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    };
    QString error;
    if (!server.Listen(&error)) return Fail(error);
    // The port is printed only after Listen succeeds, and flushed so that a reader on a pipe sees
    // it at once.
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    KxSignalWatcher watcher;
    // A session-end signal and the optional timer both quit the event loop, which lets exec below
    // return.
    QObject::connect(&watcher, &KxSignalWatcher::sessionEnd, &server,
                     [] { QCoreApplication::quit(); });
    if (seconds > 0)
        QTimer::singleShot(std::chrono::seconds(seconds), &server,
                           [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // The counters are read after the loop ends but before Close.
    const TFeedCounters& n = server.Counters();
    std::fprintf(stderr, "served %lld connections, %lld quotes in %lld packets (%lld dropped)\n",
                 static_cast<long long>(n.connections), static_cast<long long>(n.quotes),
                 static_cast<long long>(n.packets), static_cast<long long>(n.dropped));
    server.Close();
    return 0;
}

} // namespace kx
