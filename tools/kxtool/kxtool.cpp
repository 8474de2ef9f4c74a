// kxtool: the command-line companion. One subcommand per capability; exit
// status 0 on success, a one-line error on stderr otherwise.
#include "kx_FeedTool.h"
#include "kx_LzhufTool.h"
#include "kx_NewsTool.h"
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
#include <QRegularExpression>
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

// ---- history export ----

const char kExportUsage[] =
    "usage: kxtool history export --symbol NAME --interval N [--from DATE] [--to DATE] "
    "[--fill] [/W:DIR]";

// Interval codes (1.., -1 day, -2 week, -3 month) or names (M1, M5, H1, D1,
// W1, MN); 0 for anything else.
int ParseExportInterval(const QString& text) {
    const QString t = text.trimmed().toUpper();
    bool ok = false;
    const int code = t.toInt(&ok);
    if (ok) return code >= 1 || (code >= -3 && code <= -1) ? code : 0;
    if (t == QLatin1String("D1")) return -1;
    if (t == QLatin1String("W1")) return -2;
    if (t == QLatin1String("MN") || t == QLatin1String("MN1")) return -3;
    static const QRegularExpression named(QStringLiteral("^([MH])([1-9][0-9]{0,5})$"));
    const QRegularExpressionMatch m = named.match(t);
    if (!m.hasMatch()) return 0;
    const int n = m.captured(2).toInt();
    return m.captured(1) == QLatin1String("H") ? n * 60 : n;
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (server scale); false when it is neither.
bool ParseExportDate(const QString& text, double& value, bool& hasTime) {
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm"));
    hasTime = dt.isValid();
    if (!hasTime) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) return false;
        dt = QDateTime(d, QTime(0, 0));
    }
    if (dt.date().year() < 1900 || dt.date().year() > 2100) return false;
    value = kx::EncodeDateTime(dt.date(), dt.time());
    return true;
}

// The stored BaseFile of the folder's history database service (no
// service is created: a section is only read).
QString StoredBaseFile(const kx::TKXIniFile& ini) {
    for (const QString& section : ini.ReadSections()) {
        if (!section.startsWith(QLatin1String("Service_"), Qt::CaseInsensitive)) continue;
        const QString cls = ini.ReadString(section, QStringLiteral("Class"), QString());
        if (cls.isEmpty() || kx::TKxServices::NormaliseClassName(cls) != QLatin1String("TSRQBASE"))
            continue;
        return ini.ReadString(section, QStringLiteral("BaseFile"), QString());
    }
    return {};
}

// The last error entry's text, without its decoration.
QString LastError(const kx::TLogPanel& panel) {
    for (qsizetype i = panel.Lines().size() - 1; i >= 0; --i) {
        QString line = panel.Lines().at(i);
        const qsizetype at = line.indexOf(QLatin1String("ERROR: "));
        if (at < 0) continue;
        line = line.mid(at + 7);
        const qsizetype build = line.lastIndexOf(QLatin1String(" | "));
        return build >= 0 ? line.left(build) : line;
    }
    return {};
}

// history export --symbol NAME --interval N [--from DATE] [--to DATE]
// [--fill] [/W:DIR]: GetHistory's bars of one symbol as CSV on the server
// scale. The database is opened, read and closed; nothing else in the
// folder is created or changed.
int HistoryExport(const QStringList& args) {
    if (args.isEmpty() || args.first() != QLatin1String("export"))
        return Fail(QString::fromLatin1(kExportUsage));
    QString symbolName, intervalText, fromText, toText;
    bool fill = false;
    QStringList frameArgs;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == QLatin1String("--symbol")) {
            if (!value(symbolName)) return Fail(QStringLiteral("--symbol needs a name"));
        } else if (a == QLatin1String("--interval")) {
            if (!value(intervalText)) return Fail(QStringLiteral("--interval needs a value"));
        } else if (a == QLatin1String("--from")) {
            if (!value(fromText)) return Fail(QStringLiteral("--from needs a date"));
        } else if (a == QLatin1String("--to")) {
            if (!value(toText)) return Fail(QStringLiteral("--to needs a date"));
        } else if (a == QLatin1String("--fill")) {
            fill = true;
        } else if (a.startsWith(QLatin1Char('/'))) {
            frameArgs << a;
        } else {
            return Fail(QStringLiteral("unknown argument \"") + a + QStringLiteral("\"; ") +
                        QString::fromLatin1(kExportUsage));
        }
    }
    if (symbolName.isEmpty() || intervalText.isEmpty())
        return Fail(QString::fromLatin1(kExportUsage));
    const int interval = ParseExportInterval(intervalText);
    if (interval == 0)
        return Fail(QStringLiteral("bad interval \"") + intervalText +
                    QStringLiteral("\" (1.., -1, -2, -3 or M1, M5, H1, D1, W1, MN)"));
    double from = 0, to = 0;
    bool fromTime = false, toTime = false;
    if (!fromText.isEmpty() && !ParseExportDate(fromText, from, fromTime))
        return Fail(QStringLiteral("bad date \"") + fromText +
                    QStringLiteral("\" (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")"));
    if (!toText.isEmpty() && !ParseExportDate(toText, to, toTime))
        return Fail(QStringLiteral("bad date \"") + toText +
                    QStringLiteral("\" (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")"));
    // A day alone ends with that day; day and longer bars include it anyway.
    if (!toText.isEmpty() && !toTime && interval > 0) to += 1;

    kx::TKxArgs parsed = kx::ParseArgs(frameArgs);
    if (!parsed.errors.isEmpty()) return Fail(parsed.errors.first());
    const QString current = QDir::currentPath();
    parsed.wd = true;    // without "/W:" the current folder is the program folder
    kx::TLogPanel panel; // outlives the context: the reasons of a failed opening
    kx::TKxContext ctx;
    kx::KxContextScope scope(ctx);
    ctx.Headless = true;
    ctx.LogSave = false; // no log files in a folder we only read
    ctx.SetLogPanel(&panel);
    ctx.ProgramDir = kx::ResolveProgramDir(parsed, current, current, current);
    ctx.ExeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString symPath = ctx.ProgramDir + QStringLiteral("Kestrelix.sym");
    if (!QFileInfo(symPath).isFile())
        return Fail(QStringLiteral("no Kestrelix.sym in ") +
                    QDir::toNativeSeparators(ctx.ProgramDir));
    ctx.Ini = std::make_unique<kx::TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
    ctx.Sym = std::make_unique<kx::TKXIniFile>(symPath);
    kx::DetectTimeZone(false);

    QByteArray out = "time,open,high,low,close\n";
    {
        kx::TKxPortfolio portfolio;
        portfolio.ReadOnly = true;
        portfolio.Load();
        kx::TSymbolBasic* symbol = nullptr;
        const QString upper = kx::KxUpperName(symbolName.trimmed());
        for (kx::TSymbolBasic* s : portfolio.SymbolList())
            if (!s->Deleted && s->UpperName == upper) {
                symbol = s;
                break;
            }
        if (!symbol)
            return Fail(QStringLiteral("unknown symbol \"") + symbolName + QLatin1Char('"'));

        const QString base = kx::TSrQBase::ResolveBaseFile(StoredBaseFile(*ctx.Ini));
        // Opening would create a missing database.
        if (!QFileInfo(base).isFile())
            return Fail(QStringLiteral("no history database at ") + QDir::toNativeSeparators(base));
        kx::TQBase engine(base, nullptr);
        if (!engine.Loaded()) {
            const QString why = LastError(panel);
            return Fail(QStringLiteral("cannot open the history database ") +
                        QDir::toNativeSeparators(base) +
                        (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
        if (fromText.isEmpty()) {
            // From the first stored day; without one, there is nothing to give.
            from = symbol->HistFirstDay > 0 ? symbol->HistFirstDay
                                            : kx::LocalToGmt1(kx::EncodeDateTime(ctx.LocalNow()));
        }
        kx::TQBaseHistory* list = nullptr;
        double lastBarDT = 0;
        if (kx::TSrQBase::ReadHistory(&engine, nullptr, nullptr, list, interval, fill, to, from,
                                      lastBarDT, symbol->ID)) {
            const int digits = symbol->Round;
            for (const kx::TQBaseHistoryBar* b : *list) {
                out += kx::ToQDateTime(b->Time)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                           .toLatin1();
                for (const float v : {b->Open, b->High, b->Low, b->Close}) {
                    out += ',';
                    out += kx::f2s(digits, v).toLatin1();
                }
                out += '\n';
            }
        }
        kx::TSrQBase::FreeHistory(list);
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail(QStringLiteral("cannot write the output"));
}

const std::map<QString, std::pair<Command, const char*>>& Commands() {
    static const std::map<QString, std::pair<Command, const char*>> commands = {
        {QStringLiteral("version"), {Version, "print the version"}},
        {QStringLiteral("portfolio"), {PortfolioList, "list [/W:DIR]: print the portfolio"}},
        {QStringLiteral("history"),
         {HistoryExport, "export --symbol NAME --interval N [--from DATE] [--to DATE] [--fill] "
                         "[/W:DIR]: print stored bars as CSV"}},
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
