/*
 * Formats log lines and sends them to the log panel model and to files in the log folder, and
 * never lets an exception reach the caller. LogMain transliterates the text when the context's
 * Language is 1, stamps it through LogLine, appends it to the panel and, when asked, to the main
 * log file through WriteLogFile. While a TLogBatch is alive, WriteLogFile only collects each
 * file's bytes in g_pending, and the outermost batch's destructor writes them. LogNow gives one
 * time for the whole batch.
 */
#include "mn_Log.h"
#include "mn_LogBatch.h"

#include "kx_SaveFile.h"
#include "mn_Context.h"
#include "mn_Sound.h"

#include <QDir>
#include <QFile>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx {
namespace {

// Latin for the lower-case letters а..я (U+0430..U+044F).
constexpr std::array<const char*, 32> kLower = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya"};

// Only the first Latin character is raised, by the ASCII distance of 32, so Щ gives "Shch" and not
// "SHCH"; an apostrophe is never changed.
void AppendLatin(QString& out, const char* latin, bool capital) {
    for (const char* p = latin; *p; ++p) {
        const char ch =
            (capital && p == latin) ? static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p) : *p;
        out.append(QLatin1Char(ch));
    }
}

// Loops because write may take fewer bytes than asked; EINTR retries the same call, and any other
// error returns false.
bool WriteAllFd(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

// Reserves a quarter more because one letter can become up to four. Upper-case letters sit 0x20
// below the lower-case ones and share their table: "Ошибка" gives O(capital o), sh, i, b, k, a,
// that is "Oshibka". Ё and Ё's lower case lie outside both ranges and are handled on their own.
QString Translit(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 0x0430 && c <= 0x044F)
            AppendLatin(out, kLower[c - 0x0430], false);
        else if (c >= 0x0410 && c <= 0x042F)
            AppendLatin(out, kLower[c - 0x0410], true);
        else if (c == 0x0451)
            AppendLatin(out, "yo", false);
        else if (c == 0x0401)
            AppendLatin(out, "yo", true);
        else
            out.append(qc);
    }
    return out;
}

QString LogText(const QString& text) {
    return Kx().Language == 1 ? Translit(text) : text;
}

QString LogLine(const QDateTime& when, const QString& text) {
    // Formatting a date-time is costly next to a log line; lines come in
    // bursts within one second, so the stamp is formatted once a second.
    static qint64 cachedKey = -1;
    static QString cachedStamp;
    const QDate d = when.date();
    const QTime t = when.time();
    // The key is whole seconds from the Julian day and the time of day, so two stamps within one
    // second share the cached text. An invalid date or time gives -2, which is formatted every
    // time.
    const qint64 key =
        d.isValid() && t.isValid() ? d.toJulianDay() * 86400 + t.msecsSinceStartOfDay() / 1000 : -2;
    if (key != cachedKey || key == -2) {
        cachedStamp = when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        cachedKey = key;
    }
    QString line;
    line.reserve(cachedStamp.size() + 2 + text.size());
    line += cachedStamp;
    line += QLatin1String("  ");
    line += text;
    return line;
}

namespace {

// Appends payload to the log folder's fileName, or rewrites the file with
// the header first when it is missing or past LogSize (except the first
// write of a run, which appends).
bool WriteLogBytes(const QByteArray& payload, const QString& fileName, const QString& header,
                   bool& firstWrite) {
    TKxContext& c = Kx();
    if (!c.LogSave) return false;
    const QString path = c.LogDir() + fileName;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(encoded.constData(), &st) == 0 && S_ISREG(st.st_mode);
    // With LogSize 1000 and a 1500-byte file, the first write of a run still appends; the next
    // write, with firstWrite now false, rewrites the file.
    if (exists && (st.st_size <= c.LogSize || firstWrite)) {
        const int fd = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = WriteAllFd(fd, payload);
        ::close(fd);
        if (ok) firstWrite = false;
        return ok;
    }
    // The file is missing, not a regular file or too large: the folder is created and the whole
    // file is replaced with the header, a blank line and the payload.
    if (!QDir().mkpath(c.LogDir())) return false;
    // A log that cannot be rewritten keeps its old lines.
    if (!KxSaveWhole(path, header.toUtf8() + QByteArray("\r\n\r\n") + payload, nullptr,
                     TKxSaveFile::Sync::No))
        return false;
    firstWrite = false;
    return true;
}

// firstWrite points at the caller's flag, so a deferred write clears the same flag; its owner must
// outlive the batch.
struct TPendingLog {
    QString fileName;
    QString header;
    bool* firstWrite = nullptr;
    QByteArray payload;
};

// Counts nested TLogBatch objects; only the outermost one takes the time and flushes.
int g_batchDepth = 0;
QDateTime g_batchNow;
std::vector<TPendingLog> g_pending;

} // namespace

TLogBatch::TLogBatch() {
    if (g_batchDepth++ == 0) {
        try {
            g_batchNow = Kx().LocalNow();
        } catch (...) {
            g_batchNow = QDateTime();
        }
    }
}

TLogBatch::~TLogBatch() {
    if (--g_batchDepth == 0) FlushLogBatch();
}

QDateTime LogNow() {
    if (g_batchDepth > 0 && g_batchNow.isValid()) return g_batchNow;
    return Kx().LocalNow();
}

void FlushLogBatch() {
    std::vector<TPendingLog> pending;
    // Taking the list first empties g_pending before any write, and each write's exception is
    // swallowed so the remaining files are still written.
    pending.swap(g_pending);
    for (TPendingLog& p : pending) {
        try {
            // Stands in for the flag when an entry has none, so the write needs no null check.
            bool dummy = true;
            WriteLogBytes(p.payload, p.fileName, p.header, p.firstWrite ? *p.firstWrite : dummy);
        } catch (...) {
        }
    }
}

bool WriteLogFile(const QString& line, const QString& fileName, const QString& header,
                  bool separatorOnly, bool& firstWrite) {
    try {
        if (!Kx().LogSave) return false;
        const QByteArray payload =
            separatorOnly ? QByteArray("\r\n\r\n") + QByteArray(76, '=') + QByteArray("\r\n\r\n")
                          : line.toUtf8() + QByteArray("\r\n");
        // Inside a batch, payloads for one file name are joined into its first entry, keeping that
        // entry's header and flag, so each file is opened once per flush.
        if (g_batchDepth > 0) {
            for (TPendingLog& p : g_pending) {
                if (p.fileName == fileName) {
                    p.payload += payload;
                    return true;
                }
            }
            g_pending.push_back({fileName, header, &firstWrite, payload});
            return true;
        }
        return WriteLogBytes(payload, fileName, header, firstWrite);
    } catch (...) {
        return false;
    }
}

void LogMain(const QString& text, bool toFile, bool showPanel) {
    try {
        TKxContext& c = Kx();
        QString line = LogText(text);
        // Empty text is not stamped, so the panel gets an empty row and the file a bare CRLF.
        if (!line.isEmpty()) line = LogLine(c.LocalNow(), line);
        if (TLogPanel* panel = c.LogPanel()) {
            panel->Append(line);
            if (showPanel) panel->RequestShow();
        }
        if (!toFile) return;
        // The pending week message goes to the file once, ahead of the line, and is cleared so it
        // is not repeated.
        if (!c.PendingWeekMessage.isEmpty()) {
            const QString week = LogLine(c.LocalNow(), LogText(c.PendingWeekMessage));
            c.PendingWeekMessage.clear();
            WriteLogFile(week, QLatin1String(kMainLogFile), QLatin1String(kMainLogHeader), false,
                         c.MainLogFirstWrite);
        }
        WriteLogFile(line, QLatin1String(kMainLogFile), QLatin1String(kMainLogHeader), false,
                     c.MainLogFirstWrite);
    } catch (...) {
    }
}

void LogDebug(const QString& text) {
    // LogDebug writes nothing unless LogMode is 2; LogInfo always reaches the panel but the file
    // only with LogMode 2.
    if (Kx().LogMode == 2) LogMain(text, true, false);
}

void LogInfo(const QString& text) {
    LogMain(text, Kx().LogMode == 2, false);
}

void LogError(const QString& text) {
    try {
        PlayNotifySound(1);
        // Errors always go to the file and ask the panel to show itself, and carry the build for
        // the report.
        LogMain(QStringLiteral("ERROR: ") + text + QStringLiteral(" | ") + Kx().Version.build, true,
                true);
    } catch (...) {
    }
}

void ErrorLog(const QString& text) {
    try {
        LogError(LogText(text));
    } catch (...) {
    }
}

void AlertAdd(const QString& text) {
    AlertAdd(QString(), true, text);
}

void AlertAdd(const QString& serviceName, bool serviceCntUp, const QString& text) {
    try {
        LogInfo(serviceName.isEmpty() ? text : serviceName + QLatin1Char(' ') + text);
        // A named service that does not count alerts is only logged.
        if (!serviceName.isEmpty() && !serviceCntUp) return;
        TLogPanel* panel = Kx().LogPanel();
        if (!panel) return;
        // Activation is checked before sound; since the buttons exclude each other, at most one
        // takes effect.
        if (panel->ActivateApp()) panel->RequestActivate();
        if (panel->SoundAlert()) PlayNotifySound(3);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("AlertAdd: ") + QString::fromUtf8(e.what()));
    }
}

TLogPanel::TLogPanel(QObject* parent) : QAbstractListModel(parent) {}

int TLogPanel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant TLogPanel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return m_lines.at(index.row());
    return {};
}

void TLogPanel::Append(const QString& line) {
    const int row = static_cast<int>(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.append(line);
    endInsertRows();
    // On the 401st line, cut is 401 - 200 = 201, so rows 0..200 are removed and 200 remain.
    if (m_lines.size() > kMaxLines) {
        const int cut = static_cast<int>(m_lines.size()) - kKeepLines;
        beginRemoveRows(QModelIndex(), 0, cut - 1);
        m_lines.remove(0, cut);
        endRemoveRows();
    }
}

void TLogPanel::Clear() {
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

void TLogPanel::OnlyErrors() {
    beginResetModel();
    m_lines.removeIf(
        [](const QString& l) { return !l.toUpper().contains(QLatin1String("ERROR")); });
    endResetModel();
}

void TLogPanel::SetSoundAlert(bool down) {
    m_soundAlert = down;
    // Pressing one button releases the other; releasing it leaves the other as it is.
    if (down) m_activateApp = false;
    Q_EMIT buttonsChanged();
}

void TLogPanel::SetActivateApp(bool down) {
    m_activateApp = down;
    if (down) m_soundAlert = false;
    Q_EMIT buttonsChanged();
}

} // namespace kx
