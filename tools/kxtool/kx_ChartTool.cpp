/*
 * Renders one symbol's chart from the history database into a picture file. Arguments are parsed
 * and checked first: shared history arguments go to THistoryArgs, and the size and the picture
 * type are validated before any database work. The tool then opens the program folder and its
 * symbols, loads the portfolio read-only, opens the database named in the settings for reading,
 * and gives it to a TChartModel through TEngineHistory. The model is measured against the
 * painter's layout both before and after loading data. It is then painted into an image, encoded
 * in memory and saved in one write. Every failure prints one line and returns 1.
 */
#include "kx_ChartTool.h"

#include "kx_SaveFile.h"
#include "kx_ToolCommon.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_QBase.h"
#include "ws_ChartModel.h"
#include "ws_ChartPainter.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

namespace kx {
namespace {

const char kUsage[] = "usage: kxtool chart render --symbol NAME --interval N [--from DATE] "
                      "[--to DATE] [--size WxH] OUT.png [/W:DIR]";

// Returns the exit status, so each caller can fail with a single return.
int Fail(const QString& message) {
    std::fprintf(stderr, "kxtool: %s\n", message.toUtf8().constData());
    return 1;
}

// The chart's bars straight from the database files (no service runs).
class TEngineHistory : public IChartHistory {
public:
    // Holds only a reference. In ChartToolMain the engine is declared before the history, so it
    // outlives it.
    explicit TEngineHistory(TQBase& engine) : m_engine(engine) {}
    bool Running() override { return true; }
    bool GetHistory(QList<TQBaseHistoryBar*>*& list, int interval, bool fill, double to,
                    double from, double& lastBarDT, int symbolId) override {
        return TSrQBase::ReadHistory(&m_engine, nullptr, nullptr, list, interval, fill, to, from,
                                     lastBarDT, symbolId);
    }
    // No live bar is offered, so the picture shows stored history only.
    bool CurrentBar(int, TChartCurrentBar&) override { return false; }

private:
    TQBase& m_engine;
};

} // namespace

int ChartToolMain(const QStringList& args) {
    if (args.isEmpty() || args.first() != QLatin1String("render"))
        return Fail(QString::fromLatin1(kUsage));
    THistoryArgs h;
    QString sizeText, out, error;
    for (qsizetype i = 1; i < args.size(); ++i) {
        // Take handles the shared history arguments: a negative result is an error, a positive one
        // means it consumed the argument, and zero leaves the argument to this loop.
        const int taken = h.Take(args, i, error);
        if (taken < 0) return Fail(error);
        if (taken > 0) continue;
        const QString& a = args[i];
        if (a == QLatin1String("--size")) {
            if (i + 1 >= args.size()) return Fail(QStringLiteral("--size needs WxH"));
            sizeText = args[++i];
        } else if (!a.startsWith(QLatin1String("--")) && out.isEmpty()) {
            out = a;
        } else {
            return Fail(QStringLiteral("unknown argument \"") + a + QStringLiteral("\"; ") +
                        QString::fromLatin1(kUsage));
        }
    }
    if (h.symbol.isEmpty() || h.intervalText.isEmpty() || out.isEmpty())
        return Fail(QString::fromLatin1(kUsage));
    if (!h.Finish(error)) return Fail(error);
    QSize size(1200, 700);
    if (!sizeText.isEmpty()) {
        // Two to five digits on each side of x or X. The range check below still rejects a match
        // such as 50x50, whose width is under 100.
        static const QRegularExpression re(QStringLiteral("^([0-9]{2,5})[xX]([0-9]{2,5})$"));
        const QRegularExpressionMatch m = re.match(sizeText.trimmed());
        if (!m.hasMatch())
            return Fail(QStringLiteral("bad size \"") + sizeText +
                        QStringLiteral("\" (WxH, for example 1200x700)"));
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        if (size.width() < 100 || size.height() < 80 || size.width() > 10000 ||
            size.height() > 10000)
            return Fail(QStringLiteral("size out of range (100x80 to 10000x10000)"));
    }
    // The picture type comes from the lower-cased suffix, so OUT.PNG asks for "png". A type Qt
    // cannot write fails here, before the database is opened.
    const QByteArray format = QFileInfo(out).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format))
        return Fail(QStringLiteral("cannot write pictures of type \"") + QFileInfo(out).suffix() +
                    QStringLiteral("\" (png, jpg, bmp)"));

    TToolFolder folder;
    // Symbols are opened only once the folder is open, because of the short-circuit.
    if (!folder.Open(h.frameArgs, error) || !folder.OpenSymbols(error)) return Fail(error);
    TKxContext& ctx = folder.ctx;
    DetectTimeZone(false);

    TKxPortfolio portfolio;
    portfolio.ReadOnly = true;
    portfolio.Load();
    TSymbolBasic* symbol = FindSymbol(portfolio, h.symbol);
    if (!symbol) return Fail(QStringLiteral("unknown symbol \"") + h.symbol + QLatin1Char('"'));

    const QString base = TSrQBase::ResolveBaseFile(StoredBaseFile(*ctx.Ini));
    // Checking the file first gives a plain message for a missing database rather than an engine
    // failure.
    if (!QFileInfo(base).isFile())
        return Fail(QStringLiteral("no history database at ") + QDir::toNativeSeparators(base));
    TQBase engine(base, nullptr, TQBaseMode::Read);
    if (!engine.Loaded()) {
        // The engine reports its reason through the log panel, so the last logged error is
        // appended when there is one.
        const QString why = LastError(folder.panel);
        return Fail(QStringLiteral("cannot open the history database ") +
                    QDir::toNativeSeparators(base) +
                    (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }

    // The chart as a new chart window would show it: the settings file's
    // defaults, then the range asked for.
    TEngineHistory history(engine);
    TChartModel model;
    model.SetHistory(&history);
    model.ReadNewChartDefaults(*ctx.Ini);
    model.SymbolID = symbol->ID;
    model.Interval = h.interval;
    if (!h.fromText.isEmpty()) {
        model.IntervalType = 1;
        // Flooring drops any time of day, so a from date with an hour still starts at that day's
        // beginning.
        model.StartDate = std::floor(h.from);
    }
    // A day alone ends with that day (the chart adds the day itself).
    if (!h.toText.isEmpty()) model.EndDate = std::floor(h.to);
    const QRect rect(QPoint(0, 0), size);
    // The layout of the current scene gives the plot width, the price axis size and the label
    // height, which the model needs as metrics.
    const auto measure = [&] {
        const TChartLayout layout = TChartPainter::Layout(model.Scene(), rect);
        model.SetMetrics({layout.Plot.width(), layout.Price.Size(), layout.LabelHeight});
    };
    measure();
    model.DataRefresh(true);
    // The second measurement matches the metrics to the scene holding the loaded data before
    // ChartMinMax scales it.
    measure();
    model.ChartMinMax(true, true);

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        TChartPainter().Paint(p, rect, model.Scene());
    }
    // An error logged while loading or painting fails the run even though a picture was drawn.
    const QString why = LastError(folder.panel);
    if (!why.isEmpty()) return Fail(why);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoding goes into memory first, so a failed encoding returns before anything is written
        // to the output file.
        if (!image.save(&buffer, format.constData()))
            return Fail(QStringLiteral("cannot write ") + QDir::toNativeSeparators(out));
    }
    if (QString why; !KxSaveWhole(out, bytes, &why, TKxSaveFile::Sync::No))
        return Fail(QStringLiteral("cannot write ") + why);
    // One summary line on stdout: the file, the bar count, the symbol and the picture size.
    std::printf("%s: %d bars of %s, %dx%d\n", QDir::toNativeSeparators(out).toUtf8().constData(),
                model.Candle.Count(), symbol->Name.toUtf8().constData(), size.width(),
                size.height());
    return 0;
}

} // namespace kx
