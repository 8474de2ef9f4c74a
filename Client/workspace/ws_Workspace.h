// A workspace (TWs): a named set of child windows kept in one ".kxw" file,
// and the widget-free rules the workspace manager applies to names, files
// and the settings keys that remember the open workspaces across runs.
//
// Promises:
//  - TWs never owns its windows; it only lists them in creation order
//    (the order of the records in its file).
//  - SetModified changes nothing while a suppression is in force.
//  - The "WS" keys are written as one consistent set: Count is written
//    only together with the _Name/_File keys it counts.
#pragma once

#include "ws_WsFile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kx {

class TKXIniFile;

class TWs {
public:
    TWs() = default;
    TWs(const QString& name, const QString& fileName) : Name(name), FileName(fileName) {}
    TWs(const TWs&) = delete;
    TWs& operator=(const TWs&) = delete;

    QString Name;
    // Full path of its file; empty until first saved.
    QString FileName;
    // Not owned, in creation order.
    QList<IWsWindow*> Windows;
    // The format version of the file being loaded; WsFormatVersion otherwise.
    qint32 Version = WsFormatVersion;
    IWsWindow* ActiveWindow = nullptr;
    bool Shown = false;
    // Opened from a file or saved under a name: its tab shows " " + Name.
    bool Named = false;

    bool Modified() const { return m_modified; }
    // No effect while a suppression is in force.
    void SetModified(bool value);

    // While one lives, SetModified records nothing (a window passing a
    // system resize on).
    class SuppressModified {
    public:
        explicit SuppressModified(TWs* ws) : m_ws(ws) {
            if (m_ws) ++m_ws->m_suppress;
        }
        ~SuppressModified() {
            if (m_ws) --m_ws->m_suppress;
        }
        SuppressModified(const SuppressModified&) = delete;
        SuppressModified& operator=(const SuppressModified&) = delete;

    private:
        TWs* m_ws;
    };

    void RemoveWindow(IWsWindow* w);
    // The caption its tab shows.
    QString TabCaption() const { return Named ? QStringLiteral(" ") + Name : Name; }

private:
    bool m_modified = false;
    int m_suppress = 0;
};

// ---- Names and files ----

// "Page" + N for the smallest N >= 1 that no name equals, ignoring case.
QString WsNewName(const QStringList& openNames);
// The file name without its folder, cut before its first "." ("my.trade.kxw" -> "my").
QString WsNameFromFile(const QString& path);
// Appends ".kxw" unless the name, upper-cased, contains ".KXW".
QString WsWithExtension(const QString& path);
// The folder (with a trailing "/") LastDir names: relative to the program
// folder when stored so; the program folder's "Workspace/" when it is empty
// or does not exist.
QString WsLastDirFolder(const QString& storedLastDir);
// The stored form of a folder (relative to the program folder when inside it).
QString WsStoredFolder(const QString& folder);
// Name + "_autosave.kxw" in the LastDir folder (see WsLastDirFolder).
QString WsAutoSaveName(const QString& name, const QString& storedLastDir);
// Whether two workspace files are the same (compared ignoring case).
bool WsSameFile(const QString& a, const QString& b);

// The one-time conversion of an old file key value: only a value whose
// lower-case form contains ".kxw"; a value with ":" or "\" unchanged; else
// the value when the program folder + value exists, "Workspace\" + value
// when the program folder's Workspace folder holds it; else empty.
QString WsConvertShortPath(const QString& value);

// ---- The settings keys ----

struct TWsEntry {
    QString name;
    QString file; // full path
};

// The workspaces of the last run, as the start-up reads them: WS.Count
// entries; with ConvertShortPath set (it is then written back as false)
// each file key goes through WsConvertShortPath first; each file resolved
// with CheckRelativPath_read. Entries whose file is empty or missing have
// both their keys deleted and are left out.
QList<TWsEntry> WsReadEntries(TKXIniFile& ini);
// The open workspaces at exit: Count, Last and each i_File (relative to the
// program folder when inside it) and i_Name, written together; keys of
// entries beyond the new count are removed. With no workspace: Count 0 and
// Last deleted.
void WsWriteEntries(TKXIniFile& ini, const QList<TWsEntry>& entries, const QString& last);

inline const QString kWsSection = QStringLiteral("WS");
inline const QString kChartsSection = QStringLiteral("Charts");

} // namespace kx
