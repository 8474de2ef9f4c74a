/*
 * Helpers shared by kxtool's commands: parsing of interval and date arguments, lookups into a
 * program folder's settings, log panel and portfolio, and TToolFolder, which sets up a headless
 * context. The history commands pass each argument to THistoryArgs::Take while scanning, then call
 * Finish once to turn the collected texts into an interval code and encoded dates.
 * TToolFolder::Open has to run before OpenSymbols, because OpenSymbols builds its path from the
 * ctx.ProgramDir that Open sets.
 */
#include "kx_ToolCommon.h"

#include "mn_DateCodec.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <tuple>

namespace kx {

int ParseExportInterval(const QString& text) {
    const QString t = text.trimmed().toUpper();
    bool ok = false;
    const int code = t.toInt(&ok);
    // A plain number is kept when it is a minute count of 1 or more or one of -1..-3; 0 and
    // anything below -3 give the failure result 0. Example: "-2" gives -2, "-4" gives 0.
    if (ok) return code >= 1 || (code >= -3 && code <= -1) ? code : 0;
    if (t == QLatin1String("D1")) return -1;
    if (t == QLatin1String("W1")) return -2;
    if (t == QLatin1String("MN") || t == QLatin1String("MN1")) return -3;
    // A letter and up to six digits with no leading zero, so "M0" does not match, and even H999999
    // times 60 fits an int. Example: "H4" gives 240 and "M15" gives 15.
    static const QRegularExpression named(QStringLiteral("^([MH])([1-9][0-9]{0,5})$"));
    const QRegularExpressionMatch m = named.match(t);
    if (!m.hasMatch()) return 0;
    const int n = m.captured(2).toInt();
    return m.captured(1) == QLatin1String("H") ? n * 60 : n;
}

bool ParseExportDate(const QString& text, double& value, bool& hasTime) {
    const QString t = text.trimmed();
    // Date with time is tried first; otherwise the plain date is tried and taken at midnight, with
    // hasTime left false.
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm"));
    hasTime = dt.isValid();
    if (!hasTime) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) return false;
        dt = QDateTime(d, QTime(0, 0));
    }
    if (dt.date().year() < 1900 || dt.date().year() > 2100) return false;
    value = EncodeDateTime(dt.date(), dt.time());
    return true;
}

QString StoredBaseFile(const TKXIniFile& ini) {
    for (const QString& section : ini.ReadSections()) {
        // The Service_ prefix is matched case-insensitively; the first section whose Class
        // normalises to TSRQBASE wins, even if its BaseFile is empty.
        if (!section.startsWith(QLatin1String("Service_"), Qt::CaseInsensitive)) continue;
        const QString cls = ini.ReadString(section, QStringLiteral("Class"), QString());
        if (cls.isEmpty() || TKxServices::NormaliseClassName(cls) != QLatin1String("TSRQBASE"))
            continue;
        return ini.ReadString(section, QStringLiteral("BaseFile"), QString());
    }
    return {};
}

QString LastError(const TLogPanel& panel) {
    // The scan runs from the last line back, so the newest error entry wins.
    for (qsizetype i = panel.Lines().size() - 1; i >= 0; --i) {
        QString line = panel.Lines().at(i);
        const qsizetype at = line.indexOf(QLatin1String("ERROR: "));
        if (at < 0) continue;
        // 7 is the length of "ERROR: "; the part from the last " | " on is cut too, so "x ERROR:
        // disk full | tail" gives "disk full".
        line = line.mid(at + 7);
        const qsizetype build = line.lastIndexOf(QLatin1String(" | "));
        return build >= 0 ? line.left(build) : line;
    }
    return {};
}

int THistoryArgs::Take(const QStringList& args, qsizetype& i, QString& error) {
    const QString& a = args[i];
    // Each flag's value is stored as raw text; Finish does the conversion.
    const struct {
        const char* flag;
        QString* into;
        const char* missing;
    } options[] = {{"--symbol", &symbol, "--symbol needs a name"},
                   {"--interval", &intervalText, "--interval needs a value"},
                   {"--from", &fromText, "--from needs a date"},
                   {"--to", &toText, "--to needs a date"}};
    for (const auto& o : options) {
        if (a != QLatin1String(o.flag)) continue;
        if (i + 1 >= args.size()) {
            error = QString::fromLatin1(o.missing);
            return -1;
        }
        *o.into = args[++i];
        return 1;
    }
    // Frame arguments are single tokens with no separate value.
    if (IsFrameArg(a)) {
        frameArgs << a;
        return 1;
    }
    return 0;
}

bool THistoryArgs::Finish(QString& error) {
    // An empty intervalText also parses to 0, so a missing --interval fails here with the same
    // message.
    interval = ParseExportInterval(intervalText);
    if (interval == 0) {
        error = QStringLiteral("bad interval \"") + intervalText +
                QStringLiteral("\" (1.., -1, -2, -3 or M1, M5, H1, D1, W1, MN)");
        return false;
    }
    // Both dates go through one loop via tuples of pointers; an absent date leaves its value and
    // flag at 0 and false.
    for (auto [text, value, hasTime] :
         {std::tuple{&fromText, &from, &fromTime}, std::tuple{&toText, &to, &toTime}}) {
        if (!text->isEmpty() && !ParseExportDate(*text, *value, *hasTime)) {
            error = QStringLiteral("bad date \"") + *text +
                    QStringLiteral("\" (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")");
            return false;
        }
    }
    return true;
}

bool IsFrameArg(const QString& arg) {
    // Accepts "/W:" followed by anything, or exactly "/WD", in any case; "/work/out.csv" has
    // neither ":" at index 2 nor equals "/WD", so it is not taken for a frame argument.
    return arg.startsWith(QLatin1String("/W"), Qt::CaseInsensitive) && arg.size() >= 3 &&
           (arg[2] == QLatin1Char(':') ||
            arg.compare(QLatin1String("/WD"), Qt::CaseInsensitive) == 0);
}

TSymbolBasic* FindSymbol(TKxPortfolio& portfolio, const QString& name) {
    // The trimmed name is upper-cased with KxUpperName and compared with each symbol's UpperName;
    // the first match that is not deleted is returned.
    const QString upper = KxUpperName(name.trimmed());
    for (TSymbolBasic* s : portfolio.SymbolList())
        if (!s->Deleted && s->UpperName == upper) return s;
    return nullptr;
}

bool TToolFolder::Open(const QStringList& frameArgs, QString& error) {
    TKxArgs parsed = ParseArgs(frameArgs);
    if (!parsed.errors.isEmpty()) {
        error = parsed.errors.first();
        return false;
    }
    const QString current = QDir::currentPath();
    parsed.wd = true; // without "/W:" the current folder is the program folder
    // Headless, with log saving off and the panel attached, so a failure's reason is gathered in
    // panel for LastError instead of going to log files.
    ctx.Headless = true;
    ctx.LogSave = false;
    ctx.SetLogPanel(&panel);
    // The current directory is passed for all three folder candidates.
    ctx.ProgramDir = ResolveProgramDir(parsed, current, current, current);
    ctx.ExeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    if (!QFileInfo(ctx.ProgramDir).isDir()) {
        error = QStringLiteral("no program folder ") + QDir::toNativeSeparators(ctx.ProgramDir);
        return false;
    }
    // Only the folder's existence is checked above; whether Kestrelix.ini is present is not tested
    // here.
    ctx.Ini = std::make_unique<TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
    return true;
}

bool TToolFolder::OpenSymbols(QString& error) {
    const QString symPath = ctx.ProgramDir + QStringLiteral("Kestrelix.sym");
    if (!QFileInfo(symPath).isFile()) {
        error = QStringLiteral("no Kestrelix.sym in ") + QDir::toNativeSeparators(ctx.ProgramDir);
        return false;
    }
    ctx.Sym = std::make_unique<TKXIniFile>(symPath);
    return true;
}

} // namespace kx
