// Writing and loading a whole workspace file over its windows, without any
// widget: the header, the records (each window writes and reads its own),
// the stamp, the CRC, the version rules, the refusals and their messages.
// The workspace manager and kxtool both use it.
#pragma once

#include "ws_FileOperations.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace kx {

// A window as the file sees it.
class IWsWindow {
public:
    virtual ~IWsWindow() = default;
    virtual qint32 WsWinType() const = 0;
    // Its reader/writer state (the window itself).
    virtual TwsFileOperations& WsOps() = 0;
    // Write the whole record from WinType on / read it after WinType.
    // LoadWS raises EfrmMDILoadWSException (or anything) on failure, having
    // left the file after its record when it could.
    virtual void SaveWS() = 0;
    virtual void LoadWS() = 0;
};

// The program version stamp: (major << 16 | minor), (third << 16 | build).
struct TWsStamp {
    quint32 a = 0, b = 0;
    int Major() const { return int(a >> 16); }
    int Minor() const { return int(a & 0xFFFF); }
    int Third() const { return int(b >> 16); }
    int Build() const { return int(b & 0xFFFF); }
};
// This program's stamp (from its version).
TWsStamp WsProgramStamp();

// The file image of a workspace: version 20, the windows' records in order,
// the stamp and the CRC. Each window's wsFile is set around its SaveWS.
// A window whose SaveWS raises is left out (logged) and the count says so;
// past 50 windows the rest are left out (logged), since a file with more
// could not be loaded.
QByteArray WsWriteImage(const QList<IWsWindow*>& windows, const TWsStamp& stamp = WsProgramStamp());

// Writes the image to path through a temporary file and a rename, after
// moving an existing file to path + ".bak" (deleting an old .bak first;
// failures of that are logged as "SaveWS: ..." and saving goes on). False
// (logged) when the file could not be written; the old file then survives
// as the .bak or in place.
bool WsSaveFile(const QString& path, const QList<IWsWindow*>& windows);
// The same with a ready image. The new content is written to a temporary
// file and flushed before the old file is moved to ".bak"; only then is it
// renamed into place (a failed rename puts the .bak back).
bool WsSaveImage(const QString& path, const QByteArray& image);

// Loading. The caller supplies the windows.
// A window whose WsWinType() is wkBase is a plain window: after its LoadWS
// (which reads the base reserve) the loader skips the record's kind data by
// its framing. A window returned for a kind it keeps (WsWinType() = the
// file's kind) reads the kind data itself (WsReadKeptKindData).
struct TWsLoadCallbacks {
    // A new window of the kind, hidden and marked loading; null: the record
    // is skipped (counted in windowsSkipped).
    std::function<IWsWindow*(qint32 winType)> Create;
    // The window failed to load (or the load stopped): destroy it.
    std::function<void(IWsWindow*)> Drop;
    // The window was read; it joins the workspace.
    std::function<void(IWsWindow*)> Loaded;
};

struct TWsLoadResult {
    bool stopped = false;  // the load was stopped: the workspace closes
    bool declined = false; // CRC mismatch answered No: stopped too, but silently
    qint32 version = 0;    // the file's version
    bool newer = false;    // written by a later program version
    TWsStamp stamp;
    QString backupPath; // the copy made of a newer file
    int windowsLoaded = 0;
    int windowsDropped = 0;
    int windowsSkipped = 0; // records read past without a window
    bool truncated = false; // records after a damaged one could not be framed
};

// The load algorithm: size limits, version, CRC question (MessageDlg2),
// window count, each record through callbacks, the newer-version copy.
// Messages go to the logs and the message window as the program shows them.
TWsLoadResult WsLoadFile(const QString& path, const TWsLoadCallbacks& callbacks);

} // namespace kx

namespace kx {

// The kind data of a record this version keeps without showing (a chart
// before charts exist, a news window before news exist, an unknown kind):
// read whole as raw bytes after the base reserve, written back unchanged.
// Chart (kind 1): the chart reserve, iChart and the chart bytes; any other
// kind: its form data block (version 12 and later), FormDataSize included.
// Raises EfrmMDILoadWSException on a damaged record.
QByteArray WsReadKeptKindData(TwsFileOperations& ops, qint32 winType);
// The length of a record's kind data starting at start of a file image,
// from the record's framing alone; -1 when the framing is damaged.
qint64 WsKindDataLength(const QByteArray& data, qint64 start, qint32 winType, qint32 version);
void WsWriteKeptKindData(TwsFileOperations& ops, const QByteArray& data);

} // namespace kx
