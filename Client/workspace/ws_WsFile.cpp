/*
 * Writes and reads the workspace file, a little-endian image laid out as: format version, window
 * count, one record per window, and (from version 12) an 8-byte program stamp, followed (from
 * version 6) by a CRC32 over everything before it. WsWriteImage lets each window write its own
 * record into a shared buffer through its TwsFileOperations, and WsSaveImage puts the image on
 * disk with a .bak link of the old file. WsLoadFile reads the whole file into memory, checks its
 * size, version, CRC and count, then hands each record to a window made by the Create callback. It
 * re-seeks by the record's framing wherever a reader cannot be trusted to stop at the right place.
 * WsReadKeptKindData and WsWriteKeptKindData let a window carry its kind data through unchanged.
 */
#include "ws_WsFile.h"

#include "kx_LeStream.h"
#include "kx_SaveFile.h"
#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Version.h"
#include "ws_Utils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>

#include <unistd.h>

namespace kx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The int32 at a position of a file image; 0 where it does not fit.
qint32 Le32At(const QByteArray& data, qint64 at) {
    TLeReader r(data);
    r.Seek(at);
    return r.I32();
}

QString Msg(int code) {
    return TwsFileOperations::LoadErrStr(code, true);
}

} // namespace

// Kind 1: the chart reserve, iChart and the chart bytes; kinds 2-4 (and
// unknown kinds from version 12 on): one form data block; unknown kinds
// before version 12: nothing.
qint64 WsKindDataLength(const QByteArray& data, qint64 start, qint32 winType, qint32 version) {
    // The result is the kind data's length in bytes, not its end; -1 means the data cannot be
    // framed inside the image. For a chart with iChart = 100, the length is ZapasSize + 104. A
    // block's size field counts its own 4 bytes, so any value below 4 is rejected.
    const qint64 size = data.size();
    if (start < 0 || start > size) return -1;
    if (winType == wkChart) {
        if (size - start < ZapasSize + 4) return -1;
        const qint32 iChart = Le32At(data, start + ZapasSize);
        if (iChart < 0 || iChart > WsChartMaxBytes) return -1;
        const qint64 length = qint64(ZapasSize) + 4 + iChart;
        return start + length <= size ? length : -1;
    }
    const bool hasBlock = (winType >= wkQuote && winType <= wkWeb) || version >= 12;
    if (!hasBlock) return 0;
    if (size - start < 4) return -1;
    const qint32 blockSize = Le32At(data, start);
    if (blockSize < 4 || start + blockSize > size) return -1;
    return blockSize;
}

namespace {

// The end of the record starting at start (at WinType); -1 when it cannot
// be framed.
qint64 RecordEnd(const QByteArray& data, qint64 start, qint32 winType, qint32 version) {
    // A record is its 4-byte WinType, ZapasSize bytes, then the kind data. RecordEnd therefore
    // gives where the next record's WinType must start.
    const qint64 kindStart = start + 4 + ZapasSize;
    const qint64 length = WsKindDataLength(data, kindStart, winType, version);
    return length < 0 ? -1 : kindStart + length;
}

} // namespace

TWsStamp WsProgramStamp() {
    const QStringList parts = QString::fromLatin1(KX_VERSION_FULL).split(QLatin1Char('.'));
    auto part = [&](int i) { return i < parts.size() ? quint32(parts[i].toUInt() & 0xFFFF) : 0u; };
    TWsStamp s;
    s.a = (part(0) << 16) | part(1);
    s.b = (part(2) << 16) | part(3);
    return s;
}

QByteArray WsWriteImage(const QList<IWsWindow*>& windows, const TWsStamp& stamp) {
    QByteArray image;
    qint32 written = 0;
    {
        QBuffer buf(&image);
        buf.open(QIODevice::ReadWrite);
        QByteArray header;
        // The count is written as 0 here because it is only known after every window has tried to
        // save.
        TLeWriter(header).I32(WsFormatVersion).I32(0); // the count, patched below
        buf.write(header);
        for (qsizetype i = 0; i < windows.size(); ++i) {
            // Windows beyond WsMaxWindows are not saved. The log records how many were left out.
            if (written >= WsMaxWindows) {
                // clang-format off
                ErrorLog(QStringLiteral("SaveWS: ") + T(QStringLiteral("В рабочем листе можно сохранить не более 50 окон. Не сохранено окон: ")) + QString::number(windows.size() - i));
                // clang-format on
                break;
            }
            IWsWindow* w = windows[i];
            if (!w) continue;
            const qint64 start = buf.pos();
            TwsFileOperations& ops = w->WsOps();
            // The window writes through ops.wsFile, so it must be set before SaveWS and cleared
            // after it, whether or not SaveWS threw.
            ops.wsFile = &buf;
            ops.wsVersion = WsFormatVersion;
            bool ok = true;
            try {
                w->SaveWS();
            } catch (const std::exception& e) {
                ok = false;
                ErrorLog(QStringLiteral("SaveWS: ") + ExceptionText(e));
            } catch (...) {
                ok = false;
                ErrorLog(QStringLiteral("SaveWS: ") + UnknownExceptionText());
            }
            ops.wsFile = nullptr;
            // A record half written would misframe every record after it.
            if (ok)
                ++written;
            else
                buf.seek(start);
        }
        const qint64 end = buf.pos();
        buf.close();
        image.truncate(end);
    }
    // The count is patched in place at offset 4. Then the two stamp words and the CRC go after the
    // records, where the loader looks for them at size - 12, size - 8 and size - 4.
    TLeWriter(image, 4).I32(written);
    TLeWriter w(image);
    w.U32(stamp.a).U32(stamp.b);
    // The CRC covers the header, records and stamp, but not itself. This matches the loader's
    // check over size - 4 bytes.
    w.U32(WsCrc32(image.constData(), image.size()));
    return image;
}

bool WsSaveImage(const QString& path, const QByteArray& image) {
    const QString prefix = QStringLiteral("SaveWS: ");
    try {
        TKxSaveFile out(path);
        // Nothing on disk has changed yet if any of these steps fails.
        if (!out.Open() || !out.Write(image) || !out.Finish()) {
            ErrorLog(prefix + out.Error());
            return false;
        }
        // The new content is safely on disk in the temporary file: only now
        // does the old file step aside. A hard link keeps the file in place
        // until the new one replaces it.
        const QString bak = path + QStringLiteral(".bak");
        if (QFileInfo::exists(path)) {
            // A failure to remove or make the .bak is only logged; the save still goes on to
            // Commit.
            if (QFileInfo::exists(bak) && !QFile::remove(bak))
                ErrorLog(prefix +
                         T(QStringLiteral("Невозможно удалить предыдущую *.bak копию файла ")) +
                         path);
            if (::link(QFile::encodeName(path).constData(), QFile::encodeName(bak).constData()) !=
                    0 &&
                !QFile::copy(path, bak))
                ErrorLog(prefix + T(QStringLiteral("Невозможно создать *.bak копию файла ")) +
                         path);
        }
        if (!out.Commit()) {
            ErrorLog(prefix + out.Error());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(prefix + ExceptionText(e));
    } catch (...) {
        ErrorLog(prefix + UnknownExceptionText());
    }
    return false;
}

bool WsSaveFile(const QString& path, const QList<IWsWindow*>& windows) {
    return WsSaveImage(path, WsWriteImage(windows));
}

namespace {

// Stands in for a record nobody wants: it reads nothing, the loader skips it.
class TSkippedWindow : public IWsWindow, public TwsFileOperations {
public:
    explicit TSkippedWindow(qint32 winType) : m_type(winType) {}
    qint32 WsWinType() const override { return m_type; }
    TwsFileOperations& WsOps() override { return *this; }
    void SaveWS() override {}
    void LoadWS() override {}

private:
    qint32 m_type;
};

struct TStop {
    QString text;
};

} // namespace

TWsLoadResult WsLoadFile(const QString& path, const TWsLoadCallbacks& callbacks) {
    TWsLoadResult result;
    auto stop = [&](const QString& m) {
        LogMain(QStringLiteral("LoadWS: ") + m + QLatin1Char(' ') + Msg(15) + QStringLiteral(": ") +
                    path,
                true, false);
        // Every stop logs the reason and shows one error dialog. A stop thrown before the record
        // loop leaves every count in the result at 0.
        MessageDlg2(Msg(18) + kCrLf + path, TMsgDlgType::Error, mbOK);
        result.stopped = true;
    };
    try {
        // 1. Size limits (a missing file says so rather than "too small").
        if (!QFileInfo(path).isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            throw TStop{f.errorString()};
        }
        const qint64 fileSize = QFileInfo(path).size();
        // The size is checked before reading and again on the bytes actually read, since the file
        // can change in between.
        if (fileSize > WsMaxFileSize) throw TStop{Msg(19)};
        if (fileSize < WsMinFileSize) throw TStop{Msg(28)};

        // 2. The whole file is read once; every record is read from memory.
        QByteArray data;
        {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) throw TStop{f.errorString()};
            // Reading one byte past the limit is what lets an oversized file be caught below.
            data = f.read(WsMaxFileSize + 1);
            if (f.error() != QFileDevice::NoError) throw TStop{f.errorString()};
        }
        const qint64 size = data.size();
        if (size > WsMaxFileSize) throw TStop{Msg(19)};
        if (size < WsMinFileSize) throw TStop{Msg(28)};
        const qint32 version = Le32At(data, 0);
        result.version = version;

        // 3. Version.
        if (version < 0) throw TStop{Msg(10)};
        QString copySuffix, versionText;
        // Only version 12 and later carry the stamp. Older files leave result.stamp at its
        // default.
        if (version >= 12) {
            result.stamp.a = quint32(Le32At(data, size - 12));
            result.stamp.b = quint32(Le32At(data, size - 8));
        }
        if (version > WsFormatVersion) {
            const TWsStamp& s = result.stamp;
            // For a newer file, the stamp names the copy kept in step 10 and fills the warning's
            // version text.
            copySuffix = QStringLiteral("_(KX_v_") +
                         QString::asprintf("%d_%d_%d", s.Major(), s.Minor(), s.Build()) +
                         QLatin1Char(')');
            versionText = QStringLiteral("v.") + QString::asprintf("%d.%d", s.Major(), s.Minor()) +
                          QStringLiteral(" build ") + QString::asprintf("%d", s.Build());
            result.newer = true;
        }

        // 4. CRC.
        if (version >= 6) {
            const quint32 stored = quint32(Le32At(data, size - 4));
            if (WsCrc32(data.constData(), size - 4) != stored) {
                const int answer = MessageDlg2(Msg(12) + kCrLf + path + QStringLiteral(" ?"),
                                               TMsgDlgType::Error, mbYes | mbNo);
                // Declining returns without the stop dialog; declined and stopped tell the caller
                // why nothing was loaded.
                if (answer != mrYes) {
                    result.declined = true;
                    result.stopped = true;
                    return result;
                }
            }
        }

        // 6. Window count.
        qint32 count = 0;
        // Files before version 3 have no count field, so no records are read from them.
        if (version >= 3) {
            count = Le32At(data, 4);
            if (count < 0 || count > WsMaxWindows) throw TStop{Msg(11)};
        }
        // Records end where the stamp and the CRC begin.
        const qint64 recordsEnd = version >= 12 ? size - 12 : version >= 6 ? size - 4 : size;

        // 7, 8. The records.
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        buf.seek(8);
        for (qint32 i = 0; i < count; ++i) {
            const qint64 start = buf.pos();
            if (start + 4 > recordsEnd) {
                // A damaged record before made the rest unreadable, or the
                // file was cut short: what was read stays.
                result.truncated = true;
                LogMain(QStringLiteral("LoadWS: ") + Msg(20) + QLatin1Char(' ') + path, true,
                        false);
                MessageDlg2(Msg(20) + kCrLf + path, TMsgDlgType::Warning, mbOK);
                break;
            }
            const qint32 winType = Le32At(data, start);
            buf.seek(start + 4);
            // The framing is computed before the reader runs. A failed or skipped record can then
            // still be passed over, as long as its framing holds.
            const qint64 recordEnd = RecordEnd(data, start, winType, version);

            IWsWindow* window = callbacks.Create ? callbacks.Create(winType) : nullptr;
            std::unique_ptr<TSkippedWindow> skipped;
            // With no Create callback, or when it returns null, the record is read by a
            // TSkippedWindow that reads nothing and is freed at the end of the iteration.
            if (!window) {
                skipped = std::make_unique<TSkippedWindow>(winType);
                window = skipped.get();
            }
            TwsFileOperations& ops = window->WsOps();
            ops.wsFile = &buf;
            ops.wsVersion = version;
            QString failure;
            bool failed = false;
            try {
                window->LoadWS();
                // Any other loaded window must leave the buffer exactly at its record's end, since
                // the next record is read from wherever it stopped.
                if (window->WsWinType() == wkBase || skipped) {
                    // A plain window read its placement; its kind's data is
                    // passed over by the record's framing.
                    buf.seek(recordEnd >= 0 ? recordEnd : size);
                }
            } catch (const EfrmMDILoadWSException&) {
                failed = true;
            } catch (const std::exception& e) {
                failed = true;
                failure = QLatin1Char(' ') + ExceptionText(e);
            } catch (...) {
                failed = true;
                failure = QLatin1Char(' ') + UnknownExceptionText();
            }
            ops.wsFile = nullptr;
            if (failed) {
                LogMain(QStringLiteral("LoadWS: ") + Msg(20) + QLatin1Char(' ') + path + failure,
                        true, false);
                MessageDlg2(Msg(20) + kCrLf + path, TMsgDlgType::Warning, mbOK);
                // The next record starts where the framing says, wherever
                // the failed reader stopped.
                buf.seek(recordEnd >= 0 ? recordEnd : size);
                if (skipped) {
                    ++result.windowsSkipped;
                } else {
                    ++result.windowsDropped;
                    // A dropped window is handed to Drop, not Loaded; the loader itself never
                    // deletes it.
                    if (callbacks.Drop) callbacks.Drop(window);
                }
                continue;
            }
            if (skipped) {
                ++result.windowsSkipped;
                continue;
            }
            ++result.windowsLoaded;
            if (callbacks.Loaded) callbacks.Loaded(window);
        }
        buf.close();

        // 10. A file of a later version keeps a copy of itself as it was.
        if (result.newer && QFileInfo::exists(path) && !QFileInfo(path).suffix().isEmpty()) {
            const QFileInfo info(path);
            // This strips ".suffix" from the path, so "a.kxw" with copySuffix "_(KX_v_1_2_3)"
            // becomes "a_(KX_v_1_2_3).kxw".
            const QString base = path.left(path.size() - info.suffix().size() - 1);
            const QString copy = base + copySuffix + QStringLiteral(".kxw");
            MessageDlg2(Msg(15) + QStringLiteral("  ") + path + kCrLf + Msg(16) +
                            QStringLiteral("  ") + versionText + QStringLiteral(":  ") + Msg(17) +
                            QStringLiteral(":  ") + kCrLf + copy,
                        TMsgDlgType::Warning, mbOK);
            QString error;
            // The copy holds the bytes as they were read, untouched by any window's loading.
            if (!KxSaveWhole(copy, data, &error)) {
                ErrorLog(QStringLiteral("MDI_LoadWS: ") + Msg(13) + path + Msg(14) + error);
            } else {
                result.backupPath = copy;
            }
        }
    } catch (const TStop& s) {
        stop(s.text);
    } catch (const std::exception& e) {
        stop(ExceptionText(e));
    } catch (...) {
        stop(UnknownExceptionText());
    }
    return result;
}

QByteArray WsReadKeptKindData(TwsFileOperations& ops, qint32 winType) {
    // Only valid while a loader has set ops.wsFile, that is, during a window's LoadWS.
    QIODevice* f = ops.wsFile;
    if (!f) throw EfrmMDILoadWSException(TwsFileOperations::LoadErrStr(2, false));
    const qint64 start = f->pos();
    const qint64 size = f->size();
    // The framing is read from the device without disturbing it.
    QByteArray head;
    {
        const qint64 need = winType == wkChart ? qint64(ZapasSize) + 4 : 4;
        // peek leaves the position where it was, so the later read starts at the framing. The
        // returned bytes therefore include the size field or the chart header.
        if (size - start >= need) head = f->peek(need);
    }
    qint64 length = -1;
    if (winType == wkChart) {
        if (head.size() == ZapasSize + 4) {
            const qint32 iChart = Le32At(head, ZapasSize);
            if (iChart >= 0 && iChart <= WsChartMaxBytes && start + ZapasSize + 4 + iChart <= size)
                length = qint64(ZapasSize) + 4 + iChart;
        }
    } else if ((winType >= wkQuote && winType <= wkWeb) || ops.wsVersion >= 12) {
        if (head.size() == 4) {
            const qint32 blockSize = Le32At(head, 0);
            if (blockSize >= 4 && start + blockSize <= size) length = blockSize;
        }
    } else {
        // A kind without a block yields empty data, which WsWriteKeptKindData then writes as
        // nothing.
        length = 0;
    }
    if (length < 0) {
        const QString text = TwsFileOperations::LoadErrStr(1, false);
        ErrorLog(QStringLiteral("TwsFileOperations.BeginLoad: ") + text);
        // Moving to the end means no later read in this record can misread the bytes that follow.
        f->seek(size); // nothing after it can be framed
        throw EfrmMDILoadWSException(text);
    }
    QByteArray data = f->read(length);
    // A short read also moves to the end and throws, so a caller never gets partial kind data.
    if (data.size() != length) {
        f->seek(size);
        throw EfrmMDILoadWSException(TwsFileOperations::LoadErrStr(1, false));
    }
    return data;
}

void WsWriteKeptKindData(TwsFileOperations& ops, const QByteArray& data) {
    // The data is written unsized because it already carries its own framing, so the record comes
    // out as it was read.
    if (!data.isEmpty())
        ops.PutParam(data.constData(), wtUnsized, false, QStringLiteral("KindData"),
                     int(data.size()));
}

} // namespace kx
