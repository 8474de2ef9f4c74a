/*
 * Widget-free routines behind the history window's editor, each wrapped in Guarded, which logs any
 * exception and returns a fixed fallback. LoadDay reads one symbol's minute bars through an engine
 * cursor. CheckRow parses a grid row with ParseTime and FieldPrice/ParsePrice and checks it in a
 * fixed order. PostBar and DeleteBar write through the engine's Put; a delete is a put of an
 * all-zero bar. Prices and times are formatted here as well, so that CheckRow can tell when a
 * field was left as shown.
 */
#include "sr_QBaseEditor.h"

#include "mn_DateCodec.h"
#include "mn_Log.h"
#include "sr_QBase.h"
#include "sr_QBaseEngine.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace kx::QBaseEditor {

namespace {

// Times are days as doubles, so one minute is 1/1440 of a day.
constexpr double kMinute = 1.0 / 1440.0;
// Half a minute: bar times are whole minutes, compared with this margin.
constexpr double kHalfMinute = kMinute / 2;

// The fallback has the same type as f's result. It is returned only after an exception has been
// caught and logged as "QBaseEditor." + name.
template <class F> auto Guarded(const char* name, F&& f, decltype(f()) fallback) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("QBaseEditor.") + QLatin1String(name) + QStringLiteral(": ") +
                 ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("QBaseEditor.") + QLatin1String(name) + QStringLiteral(": ") +
                 UnknownExceptionText());
    }
    return fallback;
}

// A price as typed: "." or "," as the decimal mark; false unless a finite
// number within the database's range.
bool ParsePrice(const QString& text, float& price) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // Both bounds are exclusive, so exactly 1e-5 and 1000000 are refused, and so is "0". For
    // example, "1,5" becomes "1.5" and is accepted as 1.5.
    if (!ok || !std::isfinite(v) || !(v > qbase::kMinBarPrice && v < qbase::kMaxBarPrice))
        return false;
    // Narrowing to float may round a typed value with many digits to the nearest single.
    price = static_cast<float>(v);
    return true;
}

// A field left as the grid showed it keeps the stored price.
bool FieldPrice(const QString& text, const TQBaseEditBar* original, float TQBaseEditBar::*field,
                int decimals, float& price) {
    // Example: with 4 decimals a stored 1.23456 is shown as "1.2346". If that text is left
    // untouched, the stored 1.23456 is kept rather than 1.2346. This only applies when the stored
    // price is above 0.
    if (original && original->*field > 0 &&
        text.trimmed() == PriceText(original->*field, decimals)) {
        price = original->*field;
        return true;
    }
    return ParsePrice(text, price);
}

// The time as typed, whole minutes (seconds are dropped).
bool ParseTime(const QString& text, double& time) {
    const QString t = text.trimmed();
    // The formats are tried in order and the first valid parse wins. The forms with seconds are
    // parsed, but their seconds are dropped.
    for (const char* format :
         {"dd.MM.yyyy HH:mm", "d.M.yyyy H:mm", "dd.MM.yyyy HH:mm:ss", "d.M.yyyy H:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (!dt.isValid()) continue;
        // For example, 10:30 adds (10 * 60 + 30) / 1440 = 0.4375 to the day number.
        time = EncodeDate(dt.date()) + (dt.time().hour() * 60 + dt.time().minute()) * kMinute;
        return true;
    }
    return false;
}

} // namespace

QString CleanBaseFileName(const QString& name) {
    // A typed character is kept unless it is one of these.
    static const QString kRemoved = QStringLiteral("\"\u201A\u201E\u2018\u2019\u201C\u201D?*'");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (!kRemoved.contains(c)) out.append(c);
    return out;
}

bool BaseFileChanged(const QString& oldValue, const QString& newValue) {
    return Guarded(
        "BaseFileChanged",
        [&] {
            // Names that differ only in case are treated as the same file without resolving them.
            // Otherwise the resolved full paths are compared.
            if (oldValue.compare(newValue, Qt::CaseInsensitive) == 0) return false;
            return TSrQBase::ResolveBaseFile(oldValue).compare(TSrQBase::ResolveBaseFile(newValue),
                                                               Qt::CaseInsensitive) != 0;
        },
        true);
}

QList<TQBaseEditBar> LoadDay(TQBase* engine, int symbolId, double day) {
    return Guarded(
        "LoadDay",
        [&] {
            QList<TQBaseEditBar> out;
            if (!engine || !engine->Loaded() || symbolId <= 0) return out;
            // Any time part of day is dropped.
            const double d = std::floor(day);
            // From 00:00 (the last minute stored with the day before) to 23:59.
            TQBaseCursor cursor;
            if (!engine->GetRequest(symbolId, 1, cursor, d + 1 - 2 * kMinute, d)) return out;
            while (engine->Get(cursor, true)) {
                // With d = 45000 this keeps times from 45000.0 (00:00) up to 45000 + 1439/1440
                // (23:59). The next midnight, 45001.0, lies past the half-minute margin and is
                // skipped.
                if (cursor.Time < d - kHalfMinute || cursor.Time > d + 1 - kHalfMinute) continue;
                out.append({cursor.Time, cursor.Bar.Open, cursor.Bar.High, cursor.Bar.Low,
                            cursor.Bar.Close});
            }
            return out;
        },
        QList<TQBaseEditBar>());
}

int PriceDecimals(const TSymbolBasic* symbol) {
    // No symbol gives 4 decimals; a Round of 2 or less gives 2.
    return symbol && symbol->Round <= 2 ? 2 : 4;
}

QString PriceFormat(int decimals) {
    return decimals == 2 ? QStringLiteral("0.00") : QStringLiteral("0.0000");
}

QString PriceText(float price, int decimals) {
    return QString::number(static_cast<double>(price), 'f', decimals);
}

QString TimeText(double time) {
    return ToQDateTime(time).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

TQBaseEditRow RowOf(const TQBaseEditBar& bar, int decimals) {
    return {TimeText(bar.Time), PriceText(bar.Open, decimals), PriceText(bar.High, decimals),
            PriceText(bar.Low, decimals), PriceText(bar.Close, decimals)};
}

TQBaseEditCheck CheckRow(const TQBaseEditRow& row, double day, const TQBaseEditBar* original,
                         int decimals, TQBaseEditBar& bar) {
    // An exception inside the checks is answered as WrongTime.
    return Guarded(
        "CheckRow",
        [&] {
            const double d = std::floor(day);
            TQBaseEditBar b;
            // The same window as LoadDay: a time outside 00:00 … 23:59 of the day fails, just like
            // text that does not parse.
            if (!ParseTime(row.Time, b.Time) || b.Time < d - kHalfMinute ||
                b.Time > d + 1 - kHalfMinute)
                return TQBaseEditCheck::WrongTime;
            if (!FieldPrice(row.Open, original, &TQBaseEditBar::Open, decimals, b.Open))
                return TQBaseEditCheck::WrongOpen;
            if (!FieldPrice(row.High, original, &TQBaseEditBar::High, decimals, b.High))
                return TQBaseEditCheck::WrongHigh;
            if (!FieldPrice(row.Low, original, &TQBaseEditBar::Low, decimals, b.Low))
                return TQBaseEditCheck::WrongLow;
            if (!FieldPrice(row.Close, original, &TQBaseEditBar::Close, decimals, b.Close))
                return TQBaseEditCheck::WrongClose;
            // Example: O = 1.5, H = 1.4, L = 1.3 passes this check but fails the next one, because
            // Open lies above High.
            if (b.High < b.Low) return TQBaseEditCheck::HighBelowLow;
            for (const float p : {b.Open, b.Close})
                if (p < b.Low || p > b.High) return TQBaseEditCheck::OutsideRange;
            // bar is filled only on Passed; on any failure it is left as it was.
            bar = b;
            return TQBaseEditCheck::Passed;
        },
        TQBaseEditCheck::WrongTime);
}

bool PostBar(TQBase* engine, int symbolId, const TQBaseEditBar& bar) {
    return Guarded(
        "PostBar",
        [&] {
            // False without an engine or before it is loaded; otherwise the result of Put.
            return engine && engine->Loaded() &&
                   engine->Put(symbolId, bar.Time, bar.Open, bar.High, bar.Low, bar.Close);
        },
        false);
}

bool DeleteBar(TQBase* engine, int symbolId, double time) {
    // All four prices are 0, which the database format treats as an empty bar.
    return Guarded(
        "DeleteBar",
        [&] { return engine && engine->Loaded() && engine->Put(symbolId, time, 0, 0, 0, 0); },
        false);
}

} // namespace kx::QBaseEditor
