/*
 * Runs the lzhuf subcommand: the arguments pick a mode and two file names, the input file is read
 * whole into memory, and it is either passed through lzhuf::Compress or checked and decoded. The
 * result is written through KxSaveWhole. LzhufToolRun does all the work and hands back a status
 * with the failure text, while LzhufToolMain only prints that text. For decompression,
 * lzhuf::BodyLength reads the announced length and it is checked before the output buffer is
 * sized. DecodeStream then fills exactly that many bytes from the stream that follows the 4-byte
 * prefix.
 */
#include "kx_LzhufTool.h"

#include "kx_SaveFile.h"
#include "sr_Lzhuf.h"

#include <QFile>

#include <cstdio>
#include <exception>

namespace kx {

namespace {

const char kUsage[] = "usage: kxtool lzhuf compress IN OUT | decompress [--max BYTES] IN OUT";
// 2^30 bytes, used as the --max limit when the option is not given.
constexpr qint64 kDefaultMax = qint64(1) << 30;

bool ReadFile(const QString& path, QByteArray& data, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    data = f.readAll();
    // readAll hands back whatever it got even when reading fails, so the device error is checked
    // separately; without this, a short read would be processed as if it were the whole file.
    if (f.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool WriteFile(const QString& path, const QByteArray& data, QString& error) {
    QString why;
    if (KxSaveWhole(path, data, &why, TKxSaveFile::Sync::No)) return true;
    error = QStringLiteral("cannot write ") + why;
    return false;
}

} // namespace

int LzhufToolRun(const QStringList& args, QString& error) {
    QStringList files;
    qint64 max = kDefaultMax;
    const QString mode = args.value(0);
    for (qsizetype i = 1; i < args.size(); ++i) {
        // --max is recognised only in decompress mode; with compress it is taken as a file name,
        // so "compress --max 5 IN OUT" collects four files and fails with the usage text.
        if (args[i] == QLatin1String("--max") && mode == QLatin1String("decompress")) {
            bool ok = false;
            // A missing value gives an empty string, which toLongLong rejects, so "--max" as the
            // last argument ends with status 2.
            max = args.value(i + 1).toLongLong(&ok);
            if (!ok || max < 0) {
                error = QStringLiteral("--max needs a byte count");
                return 2;
            }
            ++i;
        } else {
            files << args[i];
        }
    }
    if ((mode != QLatin1String("compress") && mode != QLatin1String("decompress")) ||
        files.size() != 2) {
        error = QString::fromLatin1(kUsage);
        return 2;
    }
    QByteArray in;
    if (!ReadFile(files[0], in, error)) return 1;
    QByteArray out;
    try {
        if (mode == QLatin1String("compress")) {
            out = lzhuf::Compress(in);
        } else {
            // A negative result means the body is too short to hold its length prefix, as the
            // message below reports.
            const qint64 length = lzhuf::BodyLength(in.constData(), in.size());
            if (length < 0) {
                error = files[0] + QStringLiteral(": a compressed body has at least 4 bytes, ") +
                        QString::number(in.size()) + QStringLiteral(" found");
                return 1;
            }
            if (length > max) {
                error = files[0] + QStringLiteral(": announced length ") + QString::number(length) +
                        QStringLiteral(" is over the maximum ") + QString::number(max);
                return 1;
            }
            // The buffer is sized to the announced length before decoding, so DecodeStream writes
            // into exactly that space; the +4 and -4 skip the length prefix.
            out.resize(length);
            lzhuf::DecodeStream(reinterpret_cast<const uint8_t*>(in.constData()) + 4, in.size() - 4,
                                reinterpret_cast<uint8_t*>(out.data()), length);
        }
    } catch (const ElzhException& e) {
        error = e.Message();
        return 1;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return 1;
    }
    return WriteFile(files[1], out, error) ? 0 : 1;
}

int LzhufToolMain(const QStringList& args) {
    QString error;
    const int rc = LzhufToolRun(args, error);
    if (rc != 0) std::fprintf(stderr, "kxtool: %s\n", error.toUtf8().constData());
    return rc;
}

} // namespace kx
