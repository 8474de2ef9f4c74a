/*
 * Parses the history commands' interval and date arguments, finds the database file named in a
 * folder's settings, and pulls the text of the last logged error.
 */
#include "kx_HistoryArgs.h"

#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Registry.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kx {

int ParseExportInterval(const QString& text) {
    const QString t = text.trimmed().toUpper();
    bool ok = false;
    const int code = t.toInt(&ok);
    // Positive numbers pass as they are, as do -1..-3; 0, -4 and below give 0.
    if (ok) return code >= 1 || (code >= -3 && code <= -1) ? code : 0;
    if (t == QLatin1String("D1")) return -1;
    if (t == QLatin1String("W1")) return -2;
    if (t == QLatin1String("MN") || t == QLatin1String("MN1")) return -3;
    static const QRegularExpression named(QStringLiteral("^([MH])([1-9][0-9]{0,5})$"));
    const QRegularExpressionMatch m = named.match(t);
    if (!m.hasMatch()) return 0;
    const int n = m.captured(2).toInt();
    // "H4" gives 240 and "M15" gives 15. The pattern allows one to six digits with no leading
    // zero.
    return m.captured(1) == QLatin1String("H") ? n * 60 : n;
}

bool ParseExportDate(const QString& text, double& value, bool& hasTime) {
    const QString t = text.trimmed();
    // Date with time first, then date alone at midnight. Years outside 1900..2100 are refused in
    // either case.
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
    // Returns the first "Service_" section, matched regardless of case, whose normalised class is
    // TSRQBASE; if none exists, the result is empty.
    for (const QString& section : ini.ReadSections()) {
        if (!section.startsWith(QLatin1String("Service_"), Qt::CaseInsensitive)) continue;
        const QString cls = ini.ReadString(section, QStringLiteral("Class"), QString());
        if (cls.isEmpty() || TKxServices::NormaliseClassName(cls) != QLatin1String("TSRQBASE"))
            continue;
        return ini.ReadString(section, QStringLiteral("BaseFile"), QString());
    }
    return {};
}

QString LastError(const TLogPanel& panel) {
    for (qsizetype i = panel.Lines().size() - 1; i >= 0; --i) {
        QString line = panel.Lines().at(i);
        const qsizetype at = line.indexOf(QLatin1String("ERROR: "));
        if (at < 0) continue;
        // Skips the seven characters of "ERROR: " and cuts at the last " | ", so "x ERROR: disk
        // full | tail" gives "disk full".
        line = line.mid(at + 7);
        const qsizetype build = line.lastIndexOf(QLatin1String(" | "));
        return build >= 0 ? line.left(build) : line;
    }
    return {};
}

} // namespace kx
