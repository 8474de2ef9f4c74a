/*
 * Builds the desktop-session autostart entry and puts it in place or takes it away. SetAutostart
 * finds the file through AutostartEntryPath, creates its folder and saves the text from
 * AutostartEntry. That text's Exec value is each argument passed through DesktopExecQuote, then
 * the joined line passed through DesktopExecLine; no function here keeps state between calls.
 */
#include "mn_Autostart.h"

#include "kx_SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kx {

QString AutostartEntryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid for XDG base folders and must be ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    // A trailing slash is dropped so the join gives one separator: "/home/u/.config/" yields
    // "/home/u/.config/autostart/kestrelix.desktop".
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/autostart/kestrelix.desktop");
}

QString DesktopExecQuote(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString a = arg;
    a.replace(QLatin1Char('%'), QStringLiteral("%%")); // "%" starts a field code
    // An empty argument is always quoted, so it survives as one argument written as two double
    // quotes.
    bool quote = a.isEmpty();
    // Any reserved or control character forces quoting of the whole argument: "/opt/my dir" is
    // wrapped in double quotes, while "/opt/data" stays bare.
    for (QChar c : a)
        if (reserved.contains(c) || c.unicode() < 0x20) quote = true;
    if (!quote) return a;
    QString out = QStringLiteral("\"");
    for (QChar c : a) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString DesktopExecLine(const QStringList& args) {
    QStringList quoted;
    for (const QString& a : args)
        quoted << DesktopExecQuote(a);
    const QString line = quoted.join(QLatin1Char(' '));
    // The string escapes of the file are undone before the quoting, so they
    // are applied after it: a literal "\" ends up as four.
    QString out;
    for (QChar c : line) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        // Control characters that forced quoting are written as escapes, so the Exec value stays
        // on one line of the file.
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray AutostartEntry(const QString& exe, const QString& programDir) {
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Kestrelix\n");
    text += QStringLiteral("Comment=Foreign-exchange quotes terminal\n");
    text += QStringLiteral("Exec=") + DesktopExecLine({exe, QStringLiteral("/W:") + programDir}) +
            QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool SetAutostart(bool on, const QString& exe, const QString& programDir, QString* error) {
    const QString path = AutostartEntryPath();
    if (!on) {
        // Turning autostart off when no entry exists counts as success; only a failed removal of
        // an existing file reports an error.
        if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
        if (error) *error = QStringLiteral("cannot remove ") + path;
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    return KxSaveWhole(path, AutostartEntry(exe, programDir), error);
}

bool AutostartEntryExists() {
    return QFileInfo::exists(AutostartEntryPath());
}

} // namespace kx
