/*
 * Holds the workspace bookkeeping: the modified flag and its suppression counter, removing a
 * window from the list, the names a new or opened workspace gets, the folder and file-name rules,
 * and the reading and writing of the "WS" settings section. Stored paths go through
 * CheckRelativPath_read and CheckRelativPath_write, so a path inside the program folder can be
 * stored relative to it.
 */
#include "ws_Workspace.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_FileUtils.h"
#include "ws_Utils.h"

#include <QDir>
#include <QFileInfo>

namespace kx {

void TWs::SetModified(bool value) {
    // While any SuppressModified guard lives, m_suppress is above 0 and the new value is dropped,
    // not deferred. When the guard ends, the flag is still what it was before.
    if (m_suppress > 0 || m_modified == value) return;
    m_modified = value;
}

void TWs::RemoveWindow(IWsWindow* w) {
    Windows.removeAll(w);
    // Without this, ActiveWindow could point to a window that is no longer listed.
    if (ActiveWindow == w) ActiveWindow = nullptr;
}

QString WsNewName(const QStringList& openNames) {
    // The loop always ends because openNames is finite. For {"page1", "Page3"}, PAGE1 is taken and
    // PAGE2 is free, so the result is "Page2".
    for (int n = 1;; ++n) {
        const QString upper = QStringLiteral("PAGE") + QString::number(n);
        bool taken = false;
        for (const QString& name : openNames)
            if (name.toUpper() == upper) {
                taken = true;
                break;
            }
        if (!taken) return QStringLiteral("Page") + QString::number(n);
    }
}

QString WsNameFromFile(const QString& path) {
    QString name = path;
    // Backslashes become slashes first, so Windows-style paths lose their folder too. For example,
    // "C:\ws\my.trade.kxw" gives "my". A file name that starts with "." gives "".
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

QString WsWithExtension(const QString& path) {
    // The extension may appear anywhere, so "a.kxw.bak" comes back unchanged.
    if (path.toUpper().contains(QStringLiteral(".KXW"))) return path;
    return path + QStringLiteral(".kxw");
}

QString WsLastDirFolder(const QString& storedLastDir) {
    const QString def = Kx().ProgramDir + QStringLiteral("Workspace/");
    // The default covers both an empty stored value and a resolved folder that is not an existing
    // directory.
    if (storedLastDir.isEmpty()) return def;
    const QString folder = CheckRelativPath_read(storedLastDir, def, 1);
    return QFileInfo(folder).isDir() ? folder : def;
}

QString WsStoredFolder(const QString& folder) {
    return CheckRelativPath_write(folder, 1);
}

QString WsAutoSaveName(const QString& name, const QString& storedLastDir) {
    return WsLastDirFolder(storedLastDir) + name + QStringLiteral("_autosave.kxw");
}

bool WsSameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    // cleanPath collapses "." segments and doubled separators before the case-blind comparison. An
    // empty side never matches, so two unsaved workspaces are never treated as one file.
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

QString WsConvertShortPath(const QString& value) {
    if (!value.toLower().contains(QStringLiteral(".kxw"))) return {};
    // A value holding a drive colon or a backslash already names a folder and is kept. For
    // example, "my.kxw" found only in the Workspace folder becomes "Workspace\my.kxw".
    if (value.contains(u':') || value.contains(u'\\')) return value;
    const QString dir = Kx().ProgramDir;
    if (QFileInfo::exists(dir + value)) return value;
    if (QFileInfo::exists(dir + QStringLiteral("Workspace/") + value))
        return QStringLiteral("Workspace\\") + value;
    return {};
}

QList<TWsEntry> WsReadEntries(TKXIniFile& ini) {
    QList<TWsEntry> out;
    const bool convert = ini.ReadBool(kWsSection, QStringLiteral("ConvertShortPath"), true);
    // The flag is written back as false at once, so the conversion runs only on the first read.
    if (convert) ini.WriteBool(kWsSection, QStringLiteral("ConvertShortPath"), false);
    const qint64 count = ini.ReadInteger(kWsSection, QStringLiteral("Count"), 0);
    // The 10000 cap bounds the loop even when Count holds a huge value.
    for (qint64 i = 0; i < count && i < 10000; ++i) {
        const QString nameKey = QString::number(i) + QStringLiteral("_Name");
        const QString fileKey = QString::number(i) + QStringLiteral("_File");
        const QString name = ini.ReadString(kWsSection, nameKey, {});
        QString stored = ini.ReadString(kWsSection, fileKey, {});
        if (convert) stored = WsConvertShortPath(stored);
        const QString file = stored.isEmpty() ? QString() : CheckRelativPath_read(stored, {}, 0);
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            // A workspace whose file has gone is dropped without a word.
            ini.DeleteKey(kWsSection, nameKey);
            ini.DeleteKey(kWsSection, fileKey);
            continue;
        }
        // Kept entries follow their index order; the indices of dropped entries are simply
        // skipped.
        out.append({name, file});
    }
    return out;
}

void WsWriteEntries(TKXIniFile& ini, const QList<TWsEntry>& entries, const QString& last) {
    // The old count must be read before Count is overwritten, or the stale keys could not be
    // found.
    const qint64 oldCount = ini.ReadInteger(kWsSection, QStringLiteral("Count"), 0);
    ini.WriteInteger(kWsSection, QStringLiteral("Count"), entries.size());
    if (entries.isEmpty())
        ini.DeleteKey(kWsSection, QStringLiteral("Last"));
    else
        ini.WriteString(kWsSection, QStringLiteral("Last"), last);
    for (int i = 0; i < entries.size(); ++i) {
        ini.WriteString(kWsSection, QString::number(i) + QStringLiteral("_File"),
                        entries[i].file.isEmpty() ? QString()
                                                  : CheckRelativPath_write(entries[i].file, 0));
        ini.WriteString(kWsSection, QString::number(i) + QStringLiteral("_Name"), entries[i].name);
    }
    // Keys past the new count would only mislead a later reader.
    for (qint64 i = entries.size(); i < oldCount && i < 10000; ++i) {
        ini.DeleteKey(kWsSection, QString::number(i) + QStringLiteral("_File"));
        ini.DeleteKey(kWsSection, QString::number(i) + QStringLiteral("_Name"));
    }
}

} // namespace kx
