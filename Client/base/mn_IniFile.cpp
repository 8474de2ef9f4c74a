/*
 * Keeps an in-memory model of an INI file: sections of entries that remember their original line,
 * so untouched lines are written back as they were. Edits are applied to the model at once and
 * queued as operations. The queue is flushed on the next event-loop turn, or at once when there is
 * no application. A flush takes an exclusive lock on the folder, re-reads the disk, replays the
 * pending operations on top and saves the whole file. Reads check the file's size, modification
 * time and inode at most once a second and re-parse when any of them changed. Dates are stored
 * twice: as a number under the key plus "f", and as text under the key.
 */
#include "mn_IniFile.h"

#include "kx_Cp1251.h"
#include "kx_SaveFile.h"
#include "mn_DateCodec.h"
#include "mn_Log.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {
namespace {

// A settings file larger than this is not ours to parse or rewrite.
constexpr qint64 kMaxIniBytes = 64ll * 1024 * 1024;
// The read default lies below the threshold on the next line, so a missing or unreadable numeric
// date key falls through to the text form in ReadDays.
constexpr double kNumberDefault = -246.9;
constexpr double kNumberMissing = -123.45;

// Returns the stored position, or -1 when the name is absent.
int IndexOf(const TKxCiIndex& index, QStringView key) {
    const auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
}

// Keys and values are single-line: a CR or LF would start a new key.
QString OneLine(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return s;
}

// std::to_chars writes the shortest text that reads back to the same double and never depends on
// the locale, so 0.5 becomes "0.5".
QString FormatNumber(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

enum class DateKind { Date, Time, DateTime };

QString FormatDays(double v, DateKind kind) {
    const QDateTime dt = ToQDateTime(v);
    if (!dt.isValid()) return FormatNumber(v);
    switch (kind) {
    case DateKind::Date:
        return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
    case DateKind::Time:
        return dt.time().toString(QStringLiteral("H:mm:ss"));
    case DateKind::DateTime:
        break;
    }
    return dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

// The text forms the program and its Windows ancestor wrote.
bool ParseDays(const QString& text, double* out) {
    // The patterns are tried in order and the first valid parse wins: full date-times first, then
    // dates at midnight, then times alone.
    static const char* const kDateTime[] = {"d.M.yyyy H:mm:ss", "d.M.yyyy H:mm",
                                            "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                                            "d/M/yyyy H:mm:ss"};
    static const char* const kDate[] = {"d.M.yyyy", "yyyy-MM-dd", "d/M/yyyy", "d.M.yy"};
    static const char* const kTime[] = {"H:mm:ss", "H:mm", "H:mm:ss.zzz"};
    for (const char* f : kDateTime) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid()) return *out = EncodeDateTime(dt.date(), dt.time()), true;
    }
    for (const char* f : kDate) {
        const QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid()) return *out = EncodeDateTime(d, QTime(0, 0)), true;
    }
    for (const char* f : kTime) {
        const QTime t = QTime::fromString(text, QLatin1String(f));
        // A time on its own has no day part, so "6:00" gives 0.25.
        if (t.isValid()) return *out = t.msecsSinceStartOfDay() / 86400000.0, true;
    }
    return false;
}

// Serialises writers of one folder's settings files across processes.
class FolderLock {
public:
    // Takes the lock on the file's directory, not on the file, because the file itself may be
    // replaced during a save. flock blocks until the lock is held. If the directory cannot be
    // opened, the write goes ahead without a lock.
    explicit FolderLock(const QString& file) {
        const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
        m_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd); // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

// The fields stay at -1 and 0 when stat fails, so a file that is still missing compares equal to
// its last stamp.
struct DiskStamp {
    qint64 size = -1, mtimeNs = -1;
    quint64 inode = 0;
};

DiskStamp Stamp(const QString& file) {
    struct stat st {};
    const QByteArray path = QFile::encodeName(file);
    if (::stat(path.constData(), &st) != 0) return {};
    return {static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec,
            static_cast<quint64>(st.st_ino)};
}

// Reads the whole file; false when it exists but cannot be read or is too large.
bool ReadDisk(const QString& file, QByteArray* out) {
    out->clear();
    QFile f(file);
    // A missing file counts as an empty one that was read, so a new settings file starts blank
    // rather than unreadable.
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.size() > kMaxIniBytes) return false;
    *out = f.readAll();
    return true;
}

} // namespace

// Keys that differ only in case hash alike: "Main" and "MAIN" fold to the same characters before
// the FNV-1a 64-bit mixing.
std::size_t TKxCiHash::operator()(QStringView s) const noexcept {
    // FNV-1a over case-folded characters; ASCII folds without a table.
    std::size_t h = 1469598103934665603ull;
    for (const QChar qc : s) {
        char16_t c = qc.unicode();
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
        } else {
            c = qc.toCaseFolded().unicode();
        }
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

TKXIniFile::TKXIniFile(const QString& fileName, QObject* parent)
    : QObject(parent), m_fileName(fileName) {
    // The file is read at construction; a read failure only marks the file unreadable, and no
    // write can replace it until it has been read.
    Load();
}

// Pending changes are flushed when the object goes away.
TKXIniFile::~TKXIniFile() {
    UpdateFile();
}

void TKXIniFile::Load() const {
    QByteArray bytes;
    if (!ReadDisk(m_fileName, &bytes)) {
        ErrorLog(QStringLiteral("TKXIniFile.Load: не могу прочитать файл ") + m_fileName);
        // This flag makes UpdateFile retry the read and refuse to write, so a partial view never
        // overwrites the real file.
        m_unreadable = true;
        return;
    }
    m_unreadable = false;
    const DiskStamp s = Stamp(m_fileName);
    m_diskSize = s.size;
    m_diskMtimeNs = s.mtimeNs;
    m_diskInode = s.inode;
    m_disk = bytes;
    Parse(bytes);
    // Recording the stamp and the check time here stops the next MaybeRefresh from re-reading what
    // was just parsed.
    m_lastCheck = std::chrono::steady_clock::now();
}

void TKXIniFile::Parse(const QByteArray& raw) const {
    m_sections.clear();
    m_sectionIndex.clear();
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // Bytes that are valid UTF-8 are read as UTF-8 and all others as CP1251; after the BOM is
    // dropped, Serialise writes the file back as UTF-8.
    const QString text = IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : Cp1251ToString(bytes);
    // A single CRLF anywhere makes every line be written back with CRLF.
    m_eol = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");

    // Lines before the first section are kept but never read.
    m_sections.push_back(Section{});
    // Section 0 holds the preamble and is never put into m_sectionIndex, because that index starts
    // at 1, so lookups never see it.
    m_sections.back().preamble = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Splitting on '\n' leaves an empty last piece after the final line end; skipping it keeps
        // the file from growing a blank line on each rewrite.
        if (i == lines.size() - 1 && line.isEmpty()) break; // the final line end
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.indexOf(QLatin1Char(']')) > 0) {
            Section s;
            // "[Main] ; note" gives the name "Main": everything after the first ']' is ignored.
            s.name = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            m_sections.push_back(std::move(s));
            continue;
        }
        Section& sec = m_sections.back();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        const int lineNo = static_cast<int>(i + 1);
        if (sec.preamble || key.isEmpty() || t.startsWith(QLatin1Char(';'))) {
            // Comments, preamble lines and lines without "key=" keep their whole text in value
            // with an empty key, and Serialise writes them back as they are.
            sec.entries.push_back(Entry{QString(), line, QString(), lineNo});
            continue;
        }
        sec.index.emplace(key, static_cast<int>(sec.entries.size())); // the first one wins
        // The trimmed value is what readers see, while the raw line is kept so an unchanged entry
        // is written back exactly as it was read.
        sec.entries.push_back(Entry{key, line.mid(eq + 1).trimmed(), line, lineNo});
    }
    // The first of duplicate sections wins.
    m_sectionIndex.clear();
    for (int i = 1; i < static_cast<int>(m_sections.size()); ++i) {
        m_sectionIndex.emplace(m_sections[i].name, i);
    }
}

// Entries with a null line were edited and are rebuilt as key=value; every line, the last
// included, ends with m_eol.
QByteArray TKXIniFile::Serialise() const {
    QString out;
    for (const Section& s : m_sections) {
        if (!s.preamble) out += QLatin1Char('[') + s.name + QLatin1Char(']') + m_eol;
        for (const Entry& e : s.entries) {
            if (e.key.isEmpty())
                out += e.value + m_eol;
            else if (!e.line.isNull())
                out += e.line + m_eol;
            else
                out += e.key + QLatin1Char('=') + e.value + m_eol;
        }
    }
    return out.toUtf8();
}

// Positions shift after an insert or erase, so the index is rebuilt; emplace keeps the first of
// duplicate keys.
void TKXIniFile::ReindexSection(Section& s) {
    s.index.clear();
    for (int i = 0; i < static_cast<int>(s.entries.size()); ++i) {
        const Entry& e = s.entries[i];
        if (e.key.isEmpty()) continue;
        s.index.emplace(e.key, i);
    }
}

void TKXIniFile::Apply(const Op& op) const {
    int sec = IndexOf(m_sectionIndex, op.section);
    switch (op.kind) {
    case OpKind::Write: {
        if (sec < 0) {
            // A blank line between sections, as the files have always looked.
            Section& last = m_sections.back();
            // A blank line goes before the new section unless the file holds only an empty
            // preamble or the last entry is already blank.
            if (!(last.preamble && last.entries.empty()) &&
                (last.entries.empty() || !last.entries.back().value.trimmed().isEmpty() ||
                 !last.entries.back().key.isEmpty()))
                last.entries.push_back(Entry{QString(), QString(), QString()});
            Section s;
            s.name = op.section;
            sec = static_cast<int>(m_sections.size());
            m_sectionIndex.emplace(op.section, sec);
            m_sections.push_back(std::move(s));
        }
        Section& s = m_sections[sec];
        const int k = IndexOf(s.index, op.key);
        if (k >= 0) {
            s.entries[k].value = op.value;
            // Nulling line makes Serialise rebuild this entry as key=value, so the old spacing and
            // any text after the value on that line are lost.
            s.entries[k].line = QString();
            return;
        }
        // New keys go before the section's trailing blank lines.
        std::size_t pos = s.entries.size();
        // With entries [a=1, "", ""], the new key goes in at position 1, ahead of the trailing
        // blanks.
        while (pos > 0 && s.entries[pos - 1].key.isEmpty() &&
               s.entries[pos - 1].value.trimmed().isEmpty())
            --pos;
        s.entries.insert(s.entries.begin() + static_cast<std::ptrdiff_t>(pos),
                         Entry{op.key, op.value, QString()});
        ReindexSection(s);
        return;
    }
    case OpKind::DeleteKey: {
        if (sec < 0) return;
        Section& s = m_sections[sec];
        const int k = IndexOf(s.index, op.key);
        if (k < 0) return;
        // Only the first of duplicate keys is removed; after reindexing, a later duplicate becomes
        // the one readers see.
        s.entries.erase(s.entries.begin() + k);
        ReindexSection(s);
        return;
    }
    case OpKind::EraseSection: {
        if (sec < 0) return;
        // Only the first of duplicate sections is erased, and the index is rebuilt from 1, so the
        // preamble stays out of it.
        m_sections.erase(m_sections.begin() + sec);
        m_sectionIndex.clear();
        for (int i = 1; i < static_cast<int>(m_sections.size()); ++i)
            m_sectionIndex.emplace(m_sections[i].name, i);
        return;
    }
    }
}

void TKXIniFile::Queue(Op op) {
    op.section = OneLine(op.section.trimmed());
    op.key = OneLine(op.key.trimmed());
    op.value = OneLine(op.value);
    // Operations with no section, or with no key for anything other than an erase, are dropped
    // before they reach the model or the queue.
    if (op.section.isEmpty() || (op.kind != OpKind::EraseSection && op.key.isEmpty())) return;
    // Refreshing first applies the edit on top of the current disk contents; the operation is kept
    // in m_pending so it can be replayed after later re-parses and written out.
    MaybeRefresh();
    Apply(op);
    m_pending.push_back(std::move(op));
    // Without a QCoreApplication there is no event loop to run a timer, so the change is written
    // at once.
    if (!QCoreApplication::instance()) {
        UpdateFile();
        return;
    }
    if (!m_flushQueued) {
        // One zero timer serves every change made in the same event-loop turn, so many writes
        // become one file save; using this as the context drops the timer if the object is
        // destroyed.
        m_flushQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_flushQueued = false;
            UpdateFile();
        });
    }
}

void TKXIniFile::MaybeRefresh() const {
    const auto now = std::chrono::steady_clock::now();
    // stat runs at most once a second; reads in between use the model as it is.
    if (now - m_lastCheck < std::chrono::seconds(1)) return;
    m_lastCheck = now;
    const DiskStamp s = Stamp(m_fileName);
    // The inode catches a file that was replaced by rename even when its size and time happen to
    // match.
    if (s.size == m_diskSize && s.mtimeNs == m_diskMtimeNs && s.inode == m_diskInode) return;
    Refresh();
}

void TKXIniFile::Refresh() const {
    QByteArray bytes;
    // On a read failure the current model stays as it is, and so does the unreadable flag.
    if (!ReadDisk(m_fileName, &bytes)) return;
    const DiskStamp s = Stamp(m_fileName);
    m_diskSize = s.size;
    m_diskMtimeNs = s.mtimeNs;
    m_diskInode = s.inode;
    m_lastCheck = std::chrono::steady_clock::now();
    // Identical bytes need no re-parse; after a re-parse, the pending operations are replayed so
    // unsaved edits survive another process's write.
    if (bytes == m_disk && !m_unreadable) return;
    m_unreadable = false;
    m_disk = bytes;
    Parse(bytes);
    for (const Op& op : m_pending)
        Apply(op);
}

bool TKXIniFile::UpdateFile() {
    if (m_pending.empty()) return true;
    if (m_unreadable) {
        // Never replace a file we could not read with our partial view of it.
        Refresh();
        if (m_unreadable) {
            ErrorLog(QStringLiteral("TKXIniFile.UpdateFile: файл не записан, он не прочитан ") +
                     m_fileName);
            return false;
        }
    }
    FolderLock lock(m_fileName);
    // Re-reading under the lock merges whatever another process wrote before the lock was taken,
    // so its changes are not overwritten.
    Refresh(); // another process may have written since we last looked
    const QByteArray bytes = Serialise();
    QString error;
    if (!KxSaveWhole(m_fileName, bytes, &error)) {
        // Changes stay pending and are tried again with the next write;
        // one error entry per failing spell, not one per setting.
        if (!m_writeFailed) ErrorLog(QStringLiteral("TKXIniFile.UpdateFile: ") + error);
        m_writeFailed = true;
        return false;
    }
    m_writeFailed = false;
    m_disk = bytes;
    // Recording the stamp of our own write keeps the next MaybeRefresh from re-reading it.
    const DiskStamp s = Stamp(m_fileName);
    m_diskSize = s.size;
    m_diskMtimeNs = s.mtimeNs;
    m_diskInode = s.inode;
    m_pending.clear();
    return true;
}

const TKXIniFile::Entry* TKXIniFile::Find(const QString& section, const QString& key) const {
    // Names are trimmed here as they are in Queue; with duplicates, the first section and the
    // first key win.
    const int sec = IndexOf(m_sectionIndex, QStringView(section).trimmed());
    if (sec < 0) return nullptr;
    const Section& s = m_sections[sec];
    const int k = IndexOf(s.index, QStringView(key).trimmed());
    return k < 0 ? nullptr : &s.entries[k];
}

QString TKXIniFile::ReadRaw(const QString& section, const QString& key, bool* found) const {
    MaybeRefresh();
    const Entry* e = Find(section, key);
    *found = e != nullptr;
    if (!e) return {};
    const QString& v = e->value;
    // Matching outer quotes are removed: "\"a b\"" and "'a b'" both read as a b, while a lone
    // quote character is left as it is.
    if (v.size() >= 2 && v.front() == v.back() &&
        (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')))
        return v.mid(1, v.size() - 2);
    return v;
}

QString TKXIniFile::ReadString(const QString& section, const QString& key,
                               const QString& def) const {
    bool found;
    QString v = ReadRaw(section, key, &found);
    return found ? v : def;
}

void TKXIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Queue(Op{OpKind::Write, section, key, value});
}

qint64 TKXIniFile::ReadInteger(const QString& section, const QString& key, qint64 def) const {
    bool found;
    const QString v = ReadRaw(section, key, &found).trimmed();
    if (!found || v.isEmpty()) return def;
    bool ok = false;
    qint64 r;
    // "$FF" and "0xFF" both give 255; trailing text makes the read fail and return def.
    if (v.startsWith(QLatin1Char('$')))
        r = v.mid(1).toLongLong(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        r = v.mid(2).toLongLong(&ok, 16);
    else
        r = v.toLongLong(&ok, 10);
    return ok ? r : def;
}

void TKXIniFile::WriteInteger(const QString& section, const QString& key, qint64 value) {
    WriteString(section, key, QString::number(value));
}

bool TKXIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    bool found;
    const QString v = ReadRaw(section, key, &found).trimmed();
    if (!found) return def;
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    // Words other than true and false are read as integers: "2" gives true, and "yes" fails to
    // parse and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TKXIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TKXIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    bool found;
    QString v = ReadRaw(section, key, &found).trimmed();
    if (!found || v.isEmpty()) return def;
    // A comma decimal is accepted, so "1,5" reads as 1.5; infinities and NaN give def.
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double r = v.toDouble(&ok);
    return ok && std::isfinite(r) ? r : def;
}

void TKXIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    WriteString(section, key, FormatNumber(value));
}

double TKXIniFile::ReadDays(const QString& section, const QString& key, double def) const {
    const double n = ReadFloat(section, key + QLatin1Char('f'), kNumberDefault);
    // Any stored number at or above the threshold is used as it is; otherwise the text form is
    // parsed, and if that fails def is returned.
    if (n >= kNumberMissing) return n;
    bool found;
    const QString text = ReadRaw(section, key, &found).trimmed();
    double v;
    return found && ParseDays(text, &v) ? v : def;
}

double TKXIniFile::ReadDate(const QString& section, const QString& key, double def) const {
    return ReadDays(section, key, def);
}
double TKXIniFile::ReadTime(const QString& section, const QString& key, double def) const {
    return ReadDays(section, key, def);
}
double TKXIniFile::ReadDateTime(const QString& section, const QString& key, double def) const {
    return ReadDays(section, key, def);
}

void TKXIniFile::WriteDate(const QString& section, const QString& key, double value) {
    // WriteTime with key "T" and value 0.25 writes "Tf=0.25" and "T=6:00:00"; readers prefer the
    // numeric key.
    WriteFloat(section, key + QLatin1Char('f'), value);
    WriteString(section, key, FormatDays(value, DateKind::Date));
}
void TKXIniFile::WriteTime(const QString& section, const QString& key, double value) {
    WriteFloat(section, key + QLatin1Char('f'), value);
    WriteString(section, key, FormatDays(value, DateKind::Time));
}
void TKXIniFile::WriteDateTime(const QString& section, const QString& key, double value) {
    WriteFloat(section, key + QLatin1Char('f'), value);
    WriteString(section, key, FormatDays(value, DateKind::DateTime));
}

bool TKXIniFile::SectionExists(const QString& section) const {
    MaybeRefresh();
    return IndexOf(m_sectionIndex, QStringView(section).trimmed()) >= 0;
}

bool TKXIniFile::ValueExists(const QString& section, const QString& key) const {
    MaybeRefresh();
    return Find(section, key) != nullptr;
}

QStringList TKXIniFile::ReadSections() const {
    MaybeRefresh();
    QStringList out;
    // A duplicate section is listed only once, at the position the index points to, which is its
    // first occurrence.
    for (std::size_t i = 1; i < m_sections.size(); ++i)
        if (IndexOf(m_sectionIndex, m_sections[i].name) == static_cast<int>(i))
            out << m_sections[i].name;
    return out;
}

QStringList TKXIniFile::ReadSection(const QString& section) const {
    MaybeRefresh();
    QStringList out;
    const int sec = IndexOf(m_sectionIndex, QStringView(section).trimmed());
    if (sec < 0) return out;
    const Section& s = m_sections[sec];
    for (int i = 0; i < static_cast<int>(s.entries.size()); ++i)
        if (!s.entries[i].key.isEmpty() && IndexOf(s.index, s.entries[i].key) == i)
            out << s.entries[i].key;
    return out;
}

QList<TKXIniFile::TLine> TKXIniFile::SectionLines(const QString& section) const {
    MaybeRefresh();
    QList<TLine> out;
    const int sec = IndexOf(m_sectionIndex, QStringView(section).trimmed());
    if (sec < 0) return out;
    const Section& s = m_sections[sec];
    for (int i = 0; i < static_cast<int>(s.entries.size()); ++i) {
        const Entry& e = s.entries[i];
        TLine l;
        l.number = e.lineNo;
        l.key = e.key;
        l.text = e.key.isEmpty() ? e.value : (e.line.isNull() ? e.key + u'=' + e.value : e.line);
        // duplicate marks a later repeat of a key, which the read methods never see.
        l.duplicate = !e.key.isEmpty() && IndexOf(s.index, e.key) != i;
        out << l;
    }
    return out;
}

QStringList TKXIniFile::ReadSectionValues(const QString& section) const {
    QStringList out;
    // Each value goes through ReadString, so quotes are stripped as they are for any other read.
    for (const QString& k : ReadSection(section))
        out << k + QLatin1Char('=') + ReadString(section, k, QString());
    return out;
}

void TKXIniFile::EraseSection(const QString& section) {
    Queue(Op{OpKind::EraseSection, section, {}, {}});
}

void TKXIniFile::DeleteKey(const QString& section, const QString& key) {
    Queue(Op{OpKind::DeleteKey, section, key, {}});
}

} // namespace kx
