// Icon files for the tray: Windows icons (".ico") and animated cursors
// (".ani"). Every length and offset read from a file is checked against the
// bytes that hold it before use, so a truncated or lying file is refused
// with a message instead of being read out of bounds. Each frame comes out
// as a complete, compact ICO image (type 1) that QImage/QIcon can load.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kx {

class TKXIniFile;

struct TKxIconImages {
    QList<QByteArray> frames; // one ICO image per animation frame, file order
    QList<int> jiffies;       // display time of each frame, 1/60 s
    QList<int> sequence;      // frame indices in display order ("seq " or 0..n-1)
    QString error;            // translated reason when refused; frames empty then
    bool Ok() const { return error.isEmpty() && !frames.isEmpty(); }
};

// Files larger than this are refused before reading.
constexpr qint64 kMaxIconFileSize = 16 * 1024 * 1024;

// One icon file image. A cursor (type 2) is accepted and normalised to an icon.
TKxIconImages ParseIcoFile(const QByteArray& bytes);
// A RIFF "ACON" file: "anih" header, optional "rate" and "seq ", and a
// LIST "fram" of "icon" chunks, each an icon or cursor file.
TKxIconImages ParseAniFile(const QByteArray& bytes);
// Reads path: a name containing ".ico" (any case) as an icon, anything else
// as an animated cursor.
TKxIconImages ReadIconFile(const QString& path);

// The tray icon named by frmMain/TrayIcon (relative to the program folder
// when it holds no ":"). Nothing when unset or missing; an ".ico" file is
// also written to Main/Icon (isIco tells the caller to reload the window icon).
struct TKxTrayIconLoad {
    QString path; // the full path read, empty when none
    bool isIco = false;
    TKxIconImages images;
};
TKxTrayIconLoad LoadTrayIcon(TKXIniFile& ini, const QString& programDir);

} // namespace kx
