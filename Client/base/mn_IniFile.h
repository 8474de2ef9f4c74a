// TKXIniFile: the program's settings file with the profile semantics the
// settings were written with on Windows:
//  - sections and keys are case-insensitive; the first of duplicate keys
//    (or sections) wins; keys and values are trimmed, and one pair of
//    enclosing quotes around a value is dropped;
//  - dates and times are stored twice: key + "f" holds the plain number of
//    days since 1899-12-30 ("." always), key holds the text form; reading
//    takes the number unless it is below -123.45 (the default of the number
//    is -246.9), then the text;
//  - files that are not valid UTF-8 are read as Windows-1251; writing is
//    UTF-8, through a temporary file and rename;
//  - writes are coalesced: the file is written once per turn of the event
//    loop (or on UpdateFile / destruction); before writing, a file that
//    another process changed is read again and our pending changes are
//    applied on top of it, under an advisory lock on the folder, so two
//    instances sharing the file lose neither's keys. Reads see changes of
//    other processes within a second.
// Lines that are not "key=value" (comments, blank lines) are kept as they are.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <unordered_map>
#include <vector>

namespace kx {

// Case-insensitive index keys, looked up without allocating.
struct TKxCiHash {
    using is_transparent = void;
    std::size_t operator()(QStringView s) const noexcept;
};
struct TKxCiEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
};
using TKxCiIndex = std::unordered_map<QString, int, TKxCiHash, TKxCiEqual>;

class TKXIniFile : public QObject {
    Q_OBJECT
public:
    explicit TKXIniFile(const QString& fileName, QObject* parent = nullptr);
    ~TKXIniFile() override; // writes pending changes

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Decimal, or hexadecimal with "$" or "0x"; def when missing or not a number.
    qint64 ReadInteger(const QString& section, const QString& key, qint64 def) const;
    void WriteInteger(const QString& section, const QString& key, qint64 value);
    // A number (non-zero is true), or "true"/"false"; written as "1"/"0".
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    void WriteBool(const QString& section, const QString& key, bool value);
    // "." or "," as the decimal separator; written with ".", shortest exact form.
    double ReadFloat(const QString& section, const QString& key, double def) const;
    void WriteFloat(const QString& section, const QString& key, double value);

    // Day counts since 1899-12-30 in the two-key form.
    double ReadDate(const QString& section, const QString& key, double def) const;
    double ReadTime(const QString& section, const QString& key, double def) const;
    double ReadDateTime(const QString& section, const QString& key, double def) const;
    void WriteDate(const QString& section, const QString& key, double value);
    void WriteTime(const QString& section, const QString& key, double value);
    void WriteDateTime(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;       // keys, in file order
    QStringList ReadSectionValues(const QString& section) const; // "key=value" lines
    // A section's lines as the file holds them, for naming the lines a
    // reader ignores: line number (1-based; 0 for entries written since),
    // key (empty for a line without "="), the text, and whether an earlier
    // line of the section has the same key (the first one wins).
    struct TLine {
        int number = 0;
        QString key;
        QString text;
        bool duplicate = false;
    };
    QList<TLine> SectionLines(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // Writes pending changes now. False (and logged) when the file cannot be written.
    bool UpdateFile();
    bool HasPendingChanges() const { return !m_pending.empty(); }
    // Reads the file again when another process changed it.
    void Refresh() const;

private:
    struct Entry {
        QString key;   // as written; empty for a raw line
        QString value; // the value, or the raw line
        QString line;  // the line as read, kept until the entry changes
        int lineNo = 0; // in the file as read; 0 for an entry written since
    };
    struct Section {
        QString name;
        bool preamble = false; // lines before the first section
        std::vector<Entry> entries;
        TKxCiIndex index; // key -> first entry
    };
    enum class OpKind { Write, DeleteKey, EraseSection };
    struct Op {
        OpKind kind;
        QString section, key, value;
    };

    void Load() const;
    void Parse(const QByteArray& bytes) const;
    QByteArray Serialise() const;
    void Apply(const Op& op) const;
    void Queue(Op op);
    const Entry* Find(const QString& section, const QString& key) const;
    void MaybeRefresh() const;
    QString ReadRaw(const QString& section, const QString& key, bool* found) const;
    double ReadDays(const QString& section, const QString& key, double def) const;
    static void ReindexSection(Section& s);

    QString m_fileName;
    // The parsed file is a cache of the disk plus our pending changes, so it
    // may be rebuilt from const readers.
    mutable std::vector<Section> m_sections;
    mutable TKxCiIndex m_sectionIndex; // name -> first section
    mutable QByteArray m_disk;         // bytes as last read or written
    mutable QString m_eol = QStringLiteral("\n");
    mutable std::chrono::steady_clock::time_point m_lastCheck{};
    mutable qint64 m_diskSize = -1;
    mutable qint64 m_diskMtimeNs = -1;
    mutable quint64 m_diskInode = 0;
    mutable bool m_unreadable = false; // the file exists but could not be read
    std::vector<Op> m_pending;
    bool m_flushQueued = false;
    bool m_writeFailed = false;
};

} // namespace kx
