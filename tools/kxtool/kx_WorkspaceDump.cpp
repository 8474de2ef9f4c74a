/*
 * Implements "workspace dump": it reads a workspace file whole, prints its version, stamp,
 * checksum and each window record as text on stdout, and exits with 1 when it finds damage.
 * WorkspaceCommand sets up a headless context and, when frame arguments name a folder, loads the
 * portfolio's symbol names. It then checks the file's size limits and hands the bytes to Dump.
 * Dump walks the records from offset 8. It reads fixed fields straight from the byte image through
 * At, and each kind's block through the shared loaders over a QBuffer. Damage is kept as one
 * message, and the walk stops early where the layout can no longer be followed, so the printed
 * text shows how far the file made sense.
 */
#include "kx_WorkspaceDump.h"

#include "kx_LeStream.h"
#include "mn_Context.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "ws_ChartFormat.h"
#include "ws_QuoteData.h"
#include "ws_Symbols.h"
#include "ws_WsFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <memory>

namespace {

const char kUsage[] = "usage: kxtool workspace dump FILE [/W:DIR]";

int Fail(const QString& message) {
    std::fprintf(stderr, "kxtool: %s\n", message.toUtf8().constData());
    return 1;
}

// Fields at positions of the file image; 0 where they do not fit.
template <class T> T At(const QByteArray& d, qint64 at) {
    // Each call builds its own reader at an absolute offset, so fields can be read in any order
    // without shared position state.
    kx::TLeReader r(d);
    r.Seek(at);
    return r.Read<T>();
}

qint32 I32(const QByteArray& d, qint64 at) {
    return At<qint32>(d, at);
}

// Eight upper-case hex digits after "0x"; for example, 255 gives "0x000000FF".
QString Hex(quint32 v) {
    return QStringLiteral("0x") +
           QString::number(v, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

QString KindName(qint32 kind) {
    switch (kind) {
    case kx::wkChart:
        return QStringLiteral("chart");
    case kx::wkQuote:
        return QStringLiteral("quote");
    case kx::wkNews:
        return QStringLiteral("news");
    case kx::wkWeb:
        return QStringLiteral("web page");
    default:
        return QStringLiteral("unknown");
    }
}

// -1..-3 are named as day, week and month, as in ParseExportInterval; any other value is shown as
// minutes, so 240 gives "240 min".
QString IntervalText(qint32 interval) {
    switch (interval) {
    case -1:
        return QStringLiteral("day");
    case -2:
        return QStringLiteral("week");
    case -3:
        return QStringLiteral("month");
    default:
        return QString::number(interval) + QStringLiteral(" min");
    }
}

// Reads values of one record for the dump; nothing is logged where a
// person would see it (the tool's context has no log files or panel).
class TDumpOps : public kx::TwsFileOperations {};

// Symbol names of the program folder's portfolio, when one is given.
QHash<qint32, QString> PortfolioNames(const QString& dir) {
    QHash<qint32, QString> names;
    const QString symPath = dir + QStringLiteral("Kestrelix.sym");
    // Without Kestrelix.sym in the folder, the map stays empty and symbol IDs print bare.
    if (!QFileInfo(symPath).isFile()) return names;
    kx::TKxContext& ctx = kx::Kx();
    // The ini and symbol files are attached to the context Kx() returns before Load runs, since
    // the portfolio is loaded from there.
    ctx.Ini = std::make_unique<kx::TKXIniFile>(dir + QStringLiteral("Kestrelix.ini"));
    ctx.Sym = std::make_unique<kx::TKXIniFile>(symPath);
    kx::TKxPortfolio portfolio;
    portfolio.ReadOnly = true;
    portfolio.Load();
    // Every entry of SymbolList is named, without the Deleted filter FindSymbol applies, so IDs of
    // removed symbols still get names.
    for (const kx::TSymbolBasic* s : portfolio.SymbolList())
        names.insert(s->ID, s->Name);
    return names;
}

QString Dump(const QByteArray& data, const QHash<qint32, QString>& names, QString& damage) {
    QString out;
    auto line = [&](const QString& text) { out += text + QLatin1Char('\n'); };
    const qint64 size = data.size();
    // The version at offset 0 decides which trailer parts and record fields exist.
    const qint32 version = I32(data, 0);
    line(QStringLiteral("version: %1").arg(version));
    if (version < 0) {
        damage = QStringLiteral("negative version %1").arg(version);
        return out;
    }
    if (version >= 12) {
        // From version 12 the file ends with 12 trailer bytes: two stamp words at size-12 and
        // size-8, then the CRC at size-4.
        kx::TWsStamp s{quint32(I32(data, size - 12)), quint32(I32(data, size - 8))};
        line(QStringLiteral("stamp: v.%1.%2 build %3 (%4 %5)")
                 .arg(s.Major())
                 .arg(s.Minor())
                 .arg(s.Build())
                 .arg(Hex(s.a), Hex(s.b)));
    } else {
        line(QStringLiteral("stamp: none"));
    }
    if (version >= 6) {
        // From version 6 the last 4 bytes hold a CRC over all bytes before them; a mismatch is
        // noted, but the dump goes on.
        const quint32 stored = quint32(I32(data, size - 4));
        const quint32 computed = kx::WsCrc32(data.constData(), size - 4);
        if (stored == computed) {
            line(QStringLiteral("crc: ok (%1)").arg(Hex(stored)));
        } else {
            line(QStringLiteral("crc: MISMATCH (stored %1, computed %2)")
                     .arg(Hex(stored), Hex(computed)));
            damage = QStringLiteral("CRC mismatch");
        }
    } else {
        line(QStringLiteral("crc: none"));
    }
    // Before version 3 there is no window count and no records.
    if (version < 3) {
        line(QStringLiteral("windows: 0 (header only)"));
        return out;
    }
    const qint32 count = I32(data, 4);
    line(QStringLiteral("windows: %1").arg(count));
    // Beyond this point the records cannot be trusted, so the dump stops after printing the count.
    if (count < 0 || count > kx::WsMaxWindows) {
        damage = QStringLiteral("window count %1 out of range 0..50").arg(count);
        return out;
    }
    // recordsEnd excludes the trailer: 12 bytes from version 12, 4 from version 6, none before.
    // Example: in a 1000-byte version 12 file, records may occupy bytes 8..987, and recordsEnd is
    // 988.
    const qint64 recordsEnd = version >= 12 ? size - 12 : version >= 6 ? size - 4 : size;
    // The loaders read through a QIODevice, and QBuffer needs a writable array, so it is given a
    // copy while data stays const.
    QByteArray copy = data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    // Records start after the version and window count words.
    qint64 pos = 8;
    for (qint32 i = 0; i < count; ++i) {
        const QString overrun = QStringLiteral("record %1 overruns the file").arg(i + 1);
        // Each record starts with a 4-byte kind and the fixed ZapasSize block; if that fixed part
        // does not fit before recordsEnd, the walk ends.
        if (pos + 4 + kx::ZapasSize > recordsEnd) {
            damage = overrun;
            return out;
        }
        const qint32 kind = I32(data, pos);
        line(QStringLiteral("window %1: kind %2 (%3)").arg(i + 1).arg(kind).arg(KindName(kind)));
        const qint64 r = pos + 4;
        // Only the low byte of the state word is printed.
        line(QStringLiteral("  placement: left %1 top %2 width %3 height %4 state %5")
                 .arg(I32(data, r))
                 .arg(I32(data, r + 4))
                 .arg(I32(data, r + 8))
                 .arg(I32(data, r + 12))
                 .arg(I32(data, r + 16) & 0xFF));
        line(QStringLiteral("  user bounds: left %1 top %2 width %3 height %4 in area %5x%6")
                 .arg(I32(data, r + 20))
                 .arg(I32(data, r + 24))
                 .arg(I32(data, r + 28))
                 .arg(I32(data, r + 32))
                 .arg(I32(data, r + 36))
                 .arg(I32(data, r + 40)));
        // The caption counts as shown only when all WS_CAPTION bits are set; the no-resize byte at
        // r+48 is read only from version 19.
        const quint32 style = quint32(I32(data, r + 44));
        line(QStringLiteral("  style: %1 caption %2, no-resize %3")
                 .arg(Hex(style))
                 .arg((style & kx::WS_CAPTION) == kx::WS_CAPTION ? QStringLiteral("shown")
                                                                 : QStringLiteral("hidden"))
                 .arg(version >= 19 ? (data[r + 48] ? QStringLiteral("yes") : QStringLiteral("no"))
                                    : QStringLiteral("n/a")));
        const qint64 kindStart = r + kx::ZapasSize;
        // WsKindDataLength measures this kind's block for this version; a negative length, or a
        // block ending past recordsEnd, is reported as an overrun.
        const qint64 length = kx::WsKindDataLength(data, kindStart, kind, version);
        if (length < 0 || kindStart + length > recordsEnd) {
            damage = overrun;
            return out;
        }
        // A fresh ops object per record, pointed at the shared buffer and seeked to the block
        // start, so each loader starts at its own block.
        TDumpOps ops;
        ops.wsFile = &buf;
        ops.wsVersion = version;
        buf.seek(kindStart);
        try {
            if (kind == kx::wkQuote) {
                kx::TQuoteWindowData q;
                q.LoadBlock(ops);
                QStringList ids;
                // IDs known from the portfolio print as "id name", others as the bare number.
                for (qint32 id : q.symbolIds)
                    ids << (names.contains(id) ? QStringLiteral("%1 %2").arg(id).arg(names[id])
                                               : QString::number(id));
                line(QStringLiteral("  symbols: %1: %2")
                         .arg(q.symbolIds.size())
                         .arg(ids.join(QStringLiteral(", "))));
                QStringList widths, hided;
                for (qint32 w : q.colWidths)
                    widths << QString::number(w);
                for (qint32 w : q.hidedColWidths)
                    hided << QString::number(w);
                line(QStringLiteral("  columns: %1: %2")
                         .arg(q.colCount)
                         .arg(widths.join(QLatin1Char(' '))));
                line(QStringLiteral("  hidden widths: %1").arg(hided.join(QLatin1Char(' '))));
                QString styleText;
                if (q.font.bold) styleText += QStringLiteral(" bold");
                if (q.font.italic) styleText += QStringLiteral(" italic");
                if (q.font.underline) styleText += QStringLiteral(" underline");
                if (q.font.strikeout) styleText += QStringLiteral(" strikeout");
                line(QStringLiteral(
                         "  font: \"%1\" height %2 size %3 charset %4 pitch %5 color %6%7")
                         .arg(q.font.name)
                         .arg(q.font.height)
                         .arg(q.font.size)
                         .arg(q.font.charset)
                         .arg(qint32(q.font.pitch))
                         .arg(Hex(quint32(q.font.color)))
                         .arg(styleText));
            } else if (kind == kx::wkChart) {
                // As the chart window reads it: the reserve with its version rules.
                const kx::TChartBlock block = kx::ReadChartBlock(ops);
                const kx::TChartReserve& c = block.Reserve;
                // The start and end dates print as their stored double values with five decimals.
                line(QStringLiteral("  chart: symbol %1%2 \"%3\", interval %4, interval type %5, "
                                    "history %6 days, start %7, end %8")
                         .arg(c.SymbolID)
                         .arg(names.contains(c.SymbolID)
                                  ? QStringLiteral(" (") + names[c.SymbolID] + QLatin1Char(')')
                                  : QString())
                         .arg(c.HasSymbolName ? c.SymbolName : QString())
                         .arg(IntervalText(c.Interval))
                         .arg(c.IntervalType)
                         .arg(c.HistoryLen)
                         .arg(c.StartDate, 0, 'f', 5)
                         .arg(c.EndDate, 0, 'f', 5));
                line(QStringLiteral("  chart data: %1 bytes").arg(block.Stream.size()));
            } else if (kind == kx::wkWeb) {
                QString caption, address;
                // When BeginLoad fails, both fields stay empty and print as empty quotes.
                if (ops.BeginLoad()) {
                    ops.GetParamStr(caption, 0, QString(), QStringLiteral("Self.Caption"), 2048);
                    ops.GetParamStr(address, 0, QString(), QStringLiteral("IEAddress.Text"), 2048);
                }
                line(QStringLiteral("  caption: \"%1\"").arg(caption));
                line(QStringLiteral("  address: \"%1\"").arg(address));
            } else {
                // Other kinds, news and unknown ones included, show only their block length.
                line(QStringLiteral("  data: %1 bytes").arg(length));
            }
        } catch (const std::exception& e) {
            // A loader failure marks this window unreadable but the walk goes on, since the block
            // length is already known; damage keeps only the first such message.
            line(QStringLiteral("  unreadable: ") + QString::fromUtf8(e.what()));
            if (damage.isEmpty())
                damage =
                    QStringLiteral("window %1: %2").arg(i + 1).arg(QString::fromUtf8(e.what()));
        }
        // The next record starts right after the measured block, whatever the loader consumed, so
        // a loader reading too little or too much does not shift later records.
        pos = kindStart + length;
    }
    // Leftover bytes before the trailer count as damage only when nothing else was reported; for
    // example, pos 980 with recordsEnd 988 reports 8 bytes.
    if (pos != recordsEnd && damage.isEmpty())
        damage = QStringLiteral("%1 bytes after the last record").arg(recordsEnd - pos);
    return out;
}

} // namespace

int WorkspaceCommand(const QStringList& args) {
    if (args.size() < 2 || args[0] != QLatin1String("dump"))
        return Fail(QString::fromLatin1(kUsage));
    const QString path = args[1];
    QStringList frameArgs;
    for (qsizetype i = 2; i < args.size(); ++i) {
        // Everything after the file name must start with "/"; ParseArgs then judges these frame
        // arguments.
        if (!args[i].startsWith(QLatin1Char('/')))
            return Fail(QStringLiteral("unknown argument \"") + args[i] + QStringLiteral("\"; ") +
                        QString::fromLatin1(kUsage));
        frameArgs << args[i];
    }
    kx::TKxContext ctx;
    // The context and its scope live until the command returns, covering both PortfolioNames and
    // the loaders called from Dump.
    kx::KxContextScope scope(ctx);
    ctx.Headless = true;
    ctx.LogSave = false; // nothing is written anywhere
    QHash<qint32, QString> names;
    // Without frame arguments no folder is resolved and symbol IDs print without names.
    if (!frameArgs.isEmpty()) {
        kx::TKxArgs parsed = kx::ParseArgs(frameArgs);
        if (!parsed.errors.isEmpty()) return Fail(parsed.errors.first());
        const QString current = QDir::currentPath();
        ctx.ProgramDir = kx::ResolveProgramDir(parsed, current, current, current);
        ctx.ExeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        names = PortfolioNames(ctx.ProgramDir);
    }

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString());
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (f.size() > kx::WsMaxFileSize)
        return Fail(QStringLiteral("damaged workspace: too large (%1 bytes, maximum %2)")
                        .arg(f.size())
                        .arg(kx::WsMaxFileSize));
    const QByteArray data = f.readAll();
    // A file below WsMinFileSize is refused before Dump, which reads the version and the trailer
    // at fixed offsets.
    if (data.size() < kx::WsMinFileSize)
        return Fail(QStringLiteral("damaged workspace: too small (%1 bytes, minimum %2)")
                        .arg(data.size())
                        .arg(kx::WsMinFileSize));
    QString damage;
    const QString out =
        QStringLiteral("file: ") + path + QLatin1Char('\n') + Dump(data, names, damage);
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    if (!damage.isEmpty()) return Fail(QStringLiteral("damaged workspace: ") + damage);
    return 0;
}
