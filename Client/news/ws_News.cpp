/*
 * Keeps news groups and their items in memory, backed by one index file per group and one text
 * file per item under the program's news folder. A TNewsStore registers itself in the context, and
 * InitNews builds the built-in groups and those listed in the settings; each group reads its index
 * in LoadNews, which drops expired items and, unless the store is read-only, deletes their texts.
 * InsertNews finds or creates the group and the item, writes the item's text and marks it unread.
 * Unread counters are kept per group and in total through SetUnread and AdjustUnread, and every
 * change reaches the registered views through NewsOperations. The free functions at the end
 * forward to the context's store when there is one.
 */
#include "ws_News.h"

#include "kx_Cp1251.h"
#include "kx_SaveFile.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_FileUtils.h"
#include "ws_Utils.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx {

namespace {

// Relative to the program folder; NewsDirOf finds it on disk whatever the case of its letters.
const QString kNewsFolder = QStringLiteral("Database/News/");

// 8 decimals leave up to 5e-9 days of rounding in a stored time; an item
// exactly at the keep limit must not fall out for that.
constexpr double kExpirySlack = 1e-8;

QString Section() {
    return QString::fromLatin1(kNewsSection);
}

// Index and text files of older versions may be Windows-1251. Each line
// is decoded on its own, so one stray byte costs its line, not the file.
QString DecodeNewsFile(const QByteArray& bytes) {
    // A leading UTF-8 byte order mark is skipped. A file that is valid UTF-8 as a whole is decoded
    // in one step; only otherwise is it split and judged line by line.
    const char* p = bytes.constData();
    qsizetype n = bytes.size();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        p += 3;
        n -= 3;
    }
    if (IsValidUtf8(p, n)) return QString::fromUtf8(p, n);
    QString out;
    out.reserve(n);
    qsizetype start = 0;
    while (start < n) {
        // Each piece runs to the end of its run of CR and LF characters, so "a\r\n\r\nb" gives
        // "a\r\n\r\n" and then "b". The line ends stay in the output, and TextLines splits them
        // later.
        qsizetype end = start;
        while (end < n && p[end] != '\n' && p[end] != '\r')
            ++end;
        while (end < n && (p[end] == '\n' || p[end] == '\r'))
            ++end;
        const qsizetype len = end - start;
        out += IsValidUtf8(p + start, len) ? QString::fromUtf8(p + start, len)
                                           : Cp1251ToString(p + start, len);
        start = end;
    }
    return out;
}

// Lines of a file's text: CRLF, LF or CR ends; no extra line after a final end.
QList<QStringView> TextLines(const QString& text) {
    // For example, "a\r\nb\rc\n" gives "a", "b", "c", and "a\n\nb" gives "a", "", "b"; a CR
    // directly followed by LF counts as one end.
    QList<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    const qsizetype n = all.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = all[i];
        if (c != u'\n' && c != u'\r') continue;
        lines << all.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && all[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << all.mid(start);
    return lines;
}

// A missing file is not an error: it gives empty bytes and sets *exists to false. A file that
// exists but cannot be opened throws with the path and the reason.
QByteArray ReadFileBytes(const QString& path, bool* exists) {
    QFile f(path);
    *exists = f.exists();
    if (!*exists) return {};
    if (!f.open(QIODevice::ReadOnly))
        throw TKxException(path + QStringLiteral(": ") + f.errorString());
    return f.readAll();
}

// Writes a file whole through a temporary file; throws TKxException.
void WriteWhole(const QString& path, const QByteArray& bytes) {
    // A failed save throws with the error text that KxSaveWhole reports; the write is not synced
    // to disk.
    CheckDir(path, 0, false);
    QString error;
    if (!KxSaveWhole(path, bytes, &error, TKxSaveFile::Sync::No)) throw TKxException(error);
}

// Surrounding spaces are ignored; an empty or non-numeric field reads as 0.
qint32 ToInt32(QStringView field) {
    bool ok = false;
    const qint32 v = field.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString NewsDirOf(const TKxContext& ctx) {
    // An older folder may be spelled differently; use it as it is spelled.
    return FindPathIgnoringCase(ctx.ProgramDir, kNewsFolder);
}

} // namespace

// ---- TNews ----

QString TNews::TextFileName() const {
    // An item without a group uses the global context. The ID is written as unsigned hexadecimal,
    // padded to 8 digits, so ID 26 gives "0000001A.txt" and a negative ID still gives 8 digits.
    const TKxContext& ctx = Group ? Group->Store().Context() : Kx();
    return NewsDirOf(ctx) +
           QString::number(static_cast<quint32>(ID), 16).toUpper().rightJustified(8, u'0') +
           QStringLiteral(".txt");
}

// ---- TNewsGroup ----

TNewsGroup::TNewsGroup(TNewsStore& store, qint32 id, const QString& name)
    : Name(name), m_store(&store) {
    ID = id;
}

// Takes the group's unread count out of the store's total and deletes the items the group owns.
TNewsGroup::~TNewsGroup() {
    try {
        m_store->m_unreadTotal -= m_unread;
        m_unread = 0;
        qDeleteAll(m_items);
        m_items.clear();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewsGroup.Destroy: ") + ExceptionText(e));
    }
}

// For example, group 3 reads and writes "NewsList3.txt".
QString TNewsGroup::IndexFileName() const {
    return NewsDirOf(m_store->Context()) + QStringLiteral("NewsList") + QString::number(ID) +
           QStringLiteral(".txt");
}

// A missing index leaves the group as it is. Each line reads as
// ID^SourceID^KeepDays^NewsTime^Unread^Title; "7^12^3^45000.5^1^Rate cut" gives ID 7, source 12, 3
// days, time 45000.5 and unread. Only five separators are looked for, so a title may hold '^'.
// Failures are logged, not thrown.
void TNewsGroup::LoadNews(double keepLimit) {
    try {
        const QString path = IndexFileName();
        bool exists = false;
        const QByteArray bytes = ReadFileBytes(path, &exists);
        if (!exists) return;
        const QString text = DecodeNewsFile(bytes);
        const double now = EncodeDateTime(m_store->Context().LocalNow());
        const bool deleteExpired = !m_store->ReadOnly;
        int bad = 0;
        QString firstBad;
        int lineNo = 0;
        int unread = 0;
        for (QStringView raw : TextLines(text)) {
            ++lineNo;
            const QStringView line = raw.trimmed();
            if (line.isEmpty()) continue;
            // ID^SourceID^KeepDays^NewsTime^Unread^Title: the title is the rest.
            QStringView f[6];
            qsizetype from = 0;
            int n = 0;
            // A line with fewer fields leaves the rest empty; an empty time field makes the line
            // unreadable, and empty numeric fields read as 0.
            for (; n < 5; ++n) {
                const qsizetype at = line.indexOf(u'^', from);
                if (at < 0) break;
                f[n] = line.mid(from, at - from);
                from = at + 1;
            }
            f[n++] = line.mid(from);
            const QStringView timeField = f[3].trimmed();
            bool ok = !timeField.isEmpty();
            double time = 0;
            if (ok) {
                // A comma is taken as the decimal point, and the time must also split into valid
                // date parts.
                time = timeField.toString().replace(u',', u'.').toDouble(&ok);
                TKxDateParts parts;
                ok = ok && SplitDateTime(time, &parts);
            }
            if (!ok) {
                // Only the first unreadable line is quoted in the log; the rest are only counted.
                if (bad++ == 0)
                    firstBad = QStringLiteral("line %1: \"%2\" is not a valid time")
                                   .arg(lineNo)
                                   .arg(timeField.toString());
                continue;
            }
            const qint32 id = ToInt32(f[0]);
            // Times are in days, so keepLimit is a number of days. An expired item is not listed,
            // and its text file is removed unless the store is read-only.
            if (now - time > keepLimit + kExpirySlack) {
                if (deleteExpired) {
                    TNews gone;
                    gone.ID = id;
                    gone.Group = this;
                    DeleteFileCheck(gone.TextFileName(), false);
                }
                continue;
            }
            auto* item = new TNews;
            item->ID = id;
            item->NewsTime = time;
            item->KeepDays = ToInt32(f[2]);
            item->SourceID = ToInt32(f[1]);
            item->Unread = f[4].trimmed() == QLatin1String("1");
            item->Title = f[5].toString();
            item->Group = this;
            if (item->Unread) ++unread;
            InsertByTime(item);
            m_store->NoteItemID(id);
        }
        // The delta makes the group's counter equal to the unread lines counted here and moves the
        // store's total by the same amount.
        m_store->AdjustUnread(this, unread - m_unread);
        if (bad > 0) {
            QString message = GetFileName(path) + QStringLiteral(", ") + firstBad;
            if (bad > 1) message += QStringLiteral("; %1 unreadable lines skipped").arg(bad);
            ErrorLog(QStringLiteral("NewsGroup.LoadNews: ") + message);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewsGroup.LoadNews: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("NewsGroup.LoadNews: ") + UnknownExceptionText());
    }
}

// Writes the format LoadNews reads: 8 decimals of time, which the slack in the expiry check allows
// for, CRLF ends, a cleaned title kept on one line, and UTF-8 without a byte order mark.
QByteArray TNewsGroup::IndexText() const {
    QString text;
    text.reserve(m_items.size() * 64);
    const QChar sep = u'^';
    for (const TNews* item : m_items) {
        text += QString::number(item->ID);
        text += sep;
        text += QString::number(item->SourceID);
        text += sep;
        text += QString::number(item->KeepDays);
        text += sep;
        text += QString::number(item->NewsTime, 'f', 8);
        text += sep;
        text += item->Unread ? u'1' : u'0';
        text += sep;
        text += CleanNewsTitle(item->Title);
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

// A read-only store writes nothing and still reports success; false means the write failed and was
// logged.
bool TNewsGroup::SaveNews() {
    try {
        if (m_store->ReadOnly) return true;
        WriteWhole(IndexFileName(), IndexText());
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewsGroup.SaveNews: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("NewsGroup.SaveNews: ") + UnknownExceptionText());
    }
    return false;
}

// upper_bound places a new item after every item of the same time: with times 5, 3, 1, a new 3
// goes between the old 3 and the 1.
void TNewsGroup::InsertByTime(TNews* item) {
    // Newest first; the first item older than this one is where it goes.
    const auto at =
        std::upper_bound(m_items.begin(), m_items.end(), item->NewsTime,
                         [](double time, const TNews* other) { return other->NewsTime < time; });
    m_items.insert(at, item);
}

// Linear search; the first match in list order wins.
TNews* TNewsGroup::FindBySourceID(qint32 sourceId) const {
    for (TNews* item : m_items)
        if (item->SourceID == sourceId) return item;
    return nullptr;
}

TNews* TNewsGroup::FindByID(qint32 id) const {
    for (TNews* item : m_items)
        if (item->ID == id) return item;
    return nullptr;
}

// Only unlinks the item: it is neither deleted nor counted out of the unread counters, and the
// caller owns it afterwards.
bool TNewsGroup::Take(TNews* item) {
    const qsizetype at = m_items.indexOf(item);
    if (at < 0) return false;
    m_items.removeAt(at);
    return true;
}

// ---- TNewsStore ----

TNewsStore::TNewsStore() : m_ctx(&Kx()) {
    // Only the first store becomes the context's News; later ones do not replace it.
    if (!m_ctx->News) m_ctx->News = this;
}

// The context's pointer is cleared only when it still names this store.
TNewsStore::~TNewsStore() {
    FreeGroups();
    if (m_ctx->News == this) m_ctx->News = nullptr;
}

// Groups in ID order, skipping empty slots of the table.
QList<TNewsGroup*> TNewsStore::Groups() const {
    QList<TNewsGroup*> out;
    for (int id = m_byId.Base(); id < m_byId.Count(); ++id)
        if (auto* g = GroupByID(id)) out << g;
    return out;
}

// The highest item ID seen, which InsertNews keeps new IDs above.
void TNewsStore::NoteItemID(qint32 id) {
    m_maxItemId = std::max(m_maxItemId, id);
}

// A taken ID throws. If storing the group throws, it is deleted before the exception goes on. The
// index is loaded before views hear of the group; the views are walked over a copy and checked
// again, since one may unregister another.
TNewsGroup* TNewsStore::AddGroup(qint32 id, const QString& name, double keepLimit) {
    if (GroupByID(id)) throw TKxException(QStringLiteral("group %1 exists already").arg(id));
    auto* group = new TNewsGroup(*this, id, name);
    try {
        m_byId.Put(id, group);
    } catch (...) {
        delete group;
        throw;
    }
    group->LoadNews(keepLimit);
    for (INewsView* view : QList<INewsView*>(m_views))
        if (m_views.contains(view))
            KxGuard(QStringLiteral("NewsGroup.Create: "), [&] { view->NewsGroupAdded(group); });
    return group;
}

// Built-in groups take IDs 1 upwards and the NewsLive setting as their keep limit. Each AddGroup
// is guarded, so one failing group does not stop the others.
void TNewsStore::InitNews() {
    try {
        if (m_byId.Count() > 0) return; // once a store
        if (Progress) Progress(T(QStringLiteral("Загрузка новостей")));
        TKXIniFile* ini = m_ctx->Ini.get();
        const double live =
            ini ? static_cast<double>(ini->ReadInteger(
                      QStringLiteral("Main"), QStringLiteral("NewsLive"), kNewsLiveDefault))
                : kNewsLiveDefault;
        const char* const builtIn[kNewsBuiltInGroups] = {"Forex", "Kestrelix", "Marrowind",
                                                         "Galvorin"};
        for (int i = 0; i < kNewsBuiltInGroups; ++i)
            KxGuard(QStringLiteral("InitNews: "),
                    [&] { AddGroup(i + 1, QString::fromLatin1(builtIn[i]), live); });
        if (ini) {
            const qint64 count =
                ini->ReadInteger(Section(), QStringLiteral("Count"), kNewsBuiltInGroups);
            // Only the keys that exist: a damaged Count must not make us walk
            // millions of empty IDs.
            QList<qint64> ids;
            // Keys are filtered to IDs above the built-in ones and no higher than Count, then
            // sorted and deduplicated: the keys "5" and "05" both give 5, and the name is read
            // from the key "5".
            for (const QString& key : ini->ReadSection(Section())) {
                bool ok = false;
                const qint64 id = key.toLongLong(&ok);
                if (ok && id > kNewsBuiltInGroups && id <= count && id <= TAr::kMaxIndex) ids << id;
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            for (const qint64 id : ids) {
                const QString name =
                    CleanNewsGroupName(ini->ReadString(Section(), QString::number(id), QString()));
                // A group whose cleaned name is empty is not created.
                if (name.isEmpty()) continue;
                KxGuard(QStringLiteral("InitNews: "),
                        [&] { AddGroup(static_cast<qint32>(id), name, live); });
            }
        }
        RefreshCaption();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InitNews: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("InitNews: ") + UnknownExceptionText());
    }
}

TNewsGroup* TNewsStore::FindNG(const QString& name) const {
    try {
        // Case is ignored; the lowest matching ID wins.
        for (int id = m_byId.Base(); id < m_byId.Count(); ++id) {
            auto* g = GroupByID(id);
            if (g && g->Name.compare(name, Qt::CaseInsensitive) == 0) return g;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FindNG: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("FindNG: ") + UnknownExceptionText());
    }
    return nullptr;
}

TNews* TNewsStore::InsertNews(const QString& groupName, const QString& title, qint32 sourceId,
                              const QStringList& lines, qint32 keepDays, double time) {
    try {
        // With a null ini the counters are not written, so a read-only store changes no settings.
        TKXIniFile* ini = ReadOnly ? nullptr : m_ctx->Ini.get();
        QString name = CleanNewsGroupName(groupName);
        // The feed files nameless news under Forex.
        if (name.isEmpty()) name = QStringLiteral("Forex");
        TNewsGroup* group = FindNG(name);
        if (!group) {
            // Past the counter and past every group in use, so a damaged
            // counter never makes a new group take an old one's ID.
            qint64 id = m_ctx->Ini ? m_ctx->Ini->ReadInteger(Section(), QStringLiteral("Count"),
                                                             kNewsBuiltInGroups)
                                   : kNewsBuiltInGroups;
            // For example, Count 6 with table slots up to 9 gives ID 10. A new group takes this
            // item's keepDays as its keep limit.
            id = std::max<qint64>({id, kNewsBuiltInGroups, m_byId.Count() - 1}) + 1;
            if (id > TAr::kMaxIndex) throw TKxException(QStringLiteral("no free news group ID"));
            if (ini) {
                ini->WriteInteger(Section(), QStringLiteral("Count"), id);
                ini->WriteString(Section(), QString::number(id), name);
            }
            group = AddGroup(static_cast<qint32>(id), name, keepDays);
        }
        TNews* item = group->FindBySourceID(sourceId);
        if (!item) {
            // Past the counter and past every item loaded, so a lost counter
            // never makes a new item overwrite a stored item's text.
            qint64 id =
                m_ctx->Ini ? m_ctx->Ini->ReadInteger(Section(), QStringLiteral("ID"), 0) : 0;
            // The next ID after the stored counter and the highest loaded item; going past the
            // qint32 range throws instead of wrapping.
            id = std::max<qint64>(id, m_maxItemId) + 1;
            if (id <= 0 || id > std::numeric_limits<qint32>::max())
                throw TKxException(QStringLiteral("no free news ID"));
            if (ini) ini->WriteInteger(Section(), QStringLiteral("ID"), id);
            item = new TNews;
            item->ID = static_cast<qint32>(id);
            item->Unread = false; // becomes unread below, counted once
            item->NewsTime = time;
            item->Group = group;
            group->InsertByTime(item);
            NoteItemID(item->ID);
        } else if (item->NewsTime != time) {
            // A new time moves the item to its place in the list.
            group->Take(item);
            item->NewsTime = time;
            group->InsertByTime(item);
        }
        item->NewsTime = time;
        item->SourceID = sourceId;
        item->KeepDays = keepDays;
        item->Title = CleanNewsTitle(title);
        // Each line gets a CRLF end; a read-only store writes no text file.
        if (!ReadOnly) {
            QString text;
            for (const QString& line : lines) {
                text += line;
                text += QLatin1String("\r\n");
            }
            try {
                WriteWhole(item->TextFileName(), text.toUtf8());
            } catch (const std::exception& e) {
                // The item stays listed; selecting it later drops it.
                ErrorLog(QStringLiteral("InsertNews: ") + ExceptionText(e));
            }
        }
        // An item that is already unread is not counted again, but views still repaint with the
        // arrival flag set.
        noMarkAsUnRead_Repaint(item, true);
        return item;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InsertNews: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("InsertNews: ") + UnknownExceptionText());
    }
    return nullptr;
}

bool TNewsStore::SaveNews(TNewsGroup* group) {
    // A null group reports failure.
    return group ? group->SaveNews() : false;
}

bool TNewsStore::SaveAllNews() {
    bool all = true;
    for (TNewsGroup* g : Groups())
        all = g->SaveNews() && all;
    return all;
}

void TNewsStore::SaveAllNGAndFree() {
    try {
        // Views clear first, so none keeps a pointer to a group deleted below.
        for (INewsView* view : QList<INewsView*>(m_views))
            if (m_views.contains(view))
                KxGuard(QStringLiteral("SaveAllNGAndFree: "), [&] { view->NewsCleared(); });
        const QList<TNewsGroup*> groups = Groups();
        for (qsizetype i = 0; i < groups.size(); ++i) {
            TNewsGroup* g = groups[i];
            // The group's index in the list goes into the log prefix; each group is guarded, so
            // one failure does not stop the others.
            KxGuard(QStringLiteral("SaveAllNGAndFree[ ") + QString::number(i) +
                        QStringLiteral(" ] : "),
                    [&] {
                        g->SaveNews();
                        m_byId.Put(g->ID, nullptr);
                        delete g;
                    });
        }
        // The groups' destructors already take their counts out of the total; setting it to zero
        // also clears anything left over.
        m_byId.Clear();
        m_unreadTotal = 0;
        RefreshCaption();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SaveAllNGAndFree: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SaveAllNGAndFree: ") + UnknownExceptionText());
    }
}

// Like SaveAllNGAndFree but writes nothing and leaves the caption alone; with no groups nothing
// happens.
void TNewsStore::FreeGroups() {
    try {
        if (m_byId.Count() == 0) return;
        for (INewsView* view : QList<INewsView*>(m_views))
            if (m_views.contains(view))
                KxGuard(QStringLiteral("NewsGroup.Destroy: "), [&] { view->NewsCleared(); });
        for (TNewsGroup* g : Groups())
            KxGuard(QStringLiteral("NewsGroup.Destroy: "), [&] { delete g; });
        m_byId.Clear();
        m_unreadTotal = 0;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewsGroup.Destroy: ") + ExceptionText(e));
    }
}

// ---- Read state ----

void TNewsStore::AdjustUnread(TNewsGroup* group, int delta) {
    // The group's counter and the total always change by the same delta.
    group->m_unread += delta;
    m_unreadTotal += delta;
}

void TNewsStore::SetUnread(TNews* item, bool unread) {
    // An unchanged state changes no counters, so an item is counted at most once. An item without
    // a group only has its flag changed.
    if (item->Unread == unread) return;
    item->Unread = unread;
    if (item->Group) AdjustUnread(item->Group, unread ? 1 : -1);
}

void TNewsStore::noMarkAsRead(TNews* item) {
    KxGuard(QStringLiteral("noMarkAsRead: "), [&] {
        if (!item) return;
        SetUnread(item, false);
        NewsOperations(otReassign, nullptr, item);
    });
}

void TNewsStore::noMarkAsUnRead(TNews* item) {
    KxGuard(QStringLiteral("noMarkAsUnRead: "), [&] {
        if (!item) return;
        SetUnread(item, true);
        NewsOperations(otReassign, nullptr, item);
    });
}

void TNewsStore::noMarkAsUnRead_Repaint(TNews* item, bool arrival) {
    KxGuard(QStringLiteral("noMarkAsUnRead_Repaint: "), [&] {
        if (!item) return;
        SetUnread(item, true);
        NewsOperations(otRepaint, nullptr, item, arrival);
    });
}

// Every item is marked first, then one repaint is sent for the group.
void TNewsStore::noMarkAllAsRead_Repaint(TNewsGroup* group) {
    KxGuard(QStringLiteral("noMarkAllAsRead_Repaint: "), [&] {
        if (!group) return;
        for (TNews* item : group->m_items)
            SetUnread(item, false);
        NewsOperations(otRepaint, group);
    });
}

void TNewsStore::noMarkAllAsUnRead_Repaint(TNewsGroup* group) {
    KxGuard(QStringLiteral("noMarkAllAsUnRead_Repaint: "), [&] {
        if (!group) return;
        for (TNews* item : group->m_items)
            SetUnread(item, true);
        NewsOperations(otRepaint, group);
    });
}

void TNewsStore::noDelete(TNews* item) {
    KxGuard(QStringLiteral("noDelete: "), [&] {
        if (!item) return;
        TNewsGroup* group = item->Group;
        // The unread flag is cleared before the item leaves its group, so the counters drop. Views
        // hear of the deletion before the item is deleted; callers must drop the pointer
        // afterwards.
        SetUnread(item, false);
        if (group) group->Take(item);
        NewsOperations(otDeleteItem, nullptr, item);
        // Left behind, the text would stay on disk for ever: no index names it.
        const QString text = item->TextFileName();
        if (!ReadOnly && QFile::exists(text)) DeleteFileCheck(text, true);
        delete item;
    });
}

void TNewsStore::noSwitchToLast(const QString& groupName, bool showNewest, bool bringUp,
                                bool& shown) {
    KxGuard(QStringLiteral("noSwitchToLast: "), [&] {
        TNewsGroup* group = FindNG(CleanNewsGroupName(groupName));
        if (!group) return;
        // shown carries state from call to call: the first call with showNewest shows the newest
        // item and sets shown, and later calls show it again only with bringUp.
        if (showNewest && (bringUp || !shown)) {
            if (ShowNewest) ShowNewest(group);
            shown = true;
        }
        if (bringUp && BringUp) BringUp();
        // With neither flag, only views that have this group selected repaint it, with the arrival
        // flag set.
        if (!showNewest && !bringUp) {
            for (INewsView* view : QList<INewsView*>(m_views))
                if (m_views.contains(view) && view->NewsSelectedGroup() == group)
                    view->NewsRepaint(group, true);
        }
    });
}

// ---- Views ----

void TNewsStore::AddView(INewsView* view) {
    // A null view and a view already registered are ignored.
    if (view && !m_views.contains(view)) m_views << view;
}

void TNewsStore::RemoveView(INewsView* view) {
    m_views.removeAll(view);
}

void TNewsStore::RefreshCaption() {
    // Does nothing when no caption callback is set.
    if (ButtonCaption) ButtonCaption(NewsButtonCaption(m_unreadTotal));
}

void TNewsStore::NewsOperations(TNewsOperation op, TNewsGroup* group, TNews* item, bool arrival) {
    try {
        // An item's own group replaces the group argument; with neither, nothing is sent.
        if (item) group = item->Group;
        if (!group) return;
        RefreshCaption();
        // A view may go away while another one is told.
        for (INewsView* view : QList<INewsView*>(m_views)) {
            // Views with no selected group get nothing; every other view refreshes its counters,
            // and only the view showing the changed group gets the operation itself.
            if (!m_views.contains(view)) continue;
            TNewsGroup* selected = view->NewsSelectedGroup();
            if (!selected) continue;
            KxGuard(QStringLiteral("RefreshNGCounters: "), [&] { view->RefreshNGCounters(group); });
            if (selected != group) continue;
            switch (op) {
            case otRepaint:
                KxGuard(QStringLiteral("otRepaint: "), [&] { view->NewsRepaint(group, arrival); });
                break;
            case otReassign:
                if (item)
                    KxGuard(QStringLiteral("otReassign: "), [&] { view->NewsReassign(item); });
                break;
            case otDeleteItem:
                if (item)
                    KxGuard(QStringLiteral("otDeleteItem: "), [&] { view->NewsDeleteItem(item); });
                break;
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewsOperations: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("NewsOperations: ") + UnknownExceptionText());
    }
}

// ---- Texts ----

QString NewsButtonCaption(int unreadTotal) {
    const QString caption = T(QStringLiteral("Новости"));
    // For example, 3 unread gives the translated caption followed by " (3)"; with none there is no
    // count.
    return unreadTotal > 0
               ? caption + QStringLiteral(" (") + QString::number(unreadTotal) + QLatin1Char(')')
               : caption;
}

QString NewsGroupRowText(const TNewsGroup& group) {
    // For example, "Forex (2/15)": unread count, then all items.
    return group.Name + QStringLiteral(" (") + QString::number(group.UnreadCount()) +
           QLatin1Char('/') + QString::number(group.NewsItems().size()) + QLatin1Char(')');
}

QString NewsTimeText(double time) {
    return ToQDateTime(time).toString(QStringLiteral("dd.MM.yy HH:mm"));
}

QString NewsItemRowText(const TNews& item) {
    const QDateTime dt = ToQDateTime(item.NewsTime);
    // Date, time and title separated by semicolons.
    return dt.toString(QStringLiteral("dd.MM.yy")) + QLatin1Char(';') +
           dt.toString(QStringLiteral("HH:mm")) + QLatin1Char(';') + item.Title;
}

bool NewsTextIsTable(const QString& title) {
    // Titles the feed gives its tables; matched, never shown.
    return title.contains(QStringLiteral("Курсы валют при закрытии торгового дня")) ||
           title.contains(QStringLiteral("Календарь на неделю"));
}

QStringList ReadNewsText(const TNews& item) {
    QStringList out;
    try {
        bool exists = false;
        const QByteArray bytes = ReadFileBytes(item.TextFileName(), &exists);
        // A missing text file gives an empty list; a read error is logged and also gives an empty
        // list.
        if (!exists) return out;
        const QString text = DecodeNewsFile(bytes);
        // The CRLF that InsertNews puts after the last line adds no empty line here.
        for (QStringView line : TextLines(text))
            out << line.toString();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("News.Text: ") + ExceptionText(e));
    }
    return out;
}

QString CleanNewsGroupName(const QString& name) {
    QString out;
    out.reserve(name.size());
    // Control characters and Unicode line and paragraph separators are dropped before trimming.
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator &&
            c != QChar::ParagraphSeparator)
            out += c;
    out = out.trimmed();
    // The settings file drops a pair of enclosing quotes when it reads a
    // value; without them here, the name read back would find no group.
    while (out.size() >= 2 && out.front() == out.back() &&
           (out.front() == u'"' || out.front() == u'\''))
        out = out.mid(1, out.size() - 2).trimmed();
    return out;
}

QString CleanNewsTitle(const QString& title) {
    // A title with no CR or LF is returned unchanged; otherwise each one becomes a space, so CRLF
    // becomes two spaces.
    if (!title.contains(u'\r') && !title.contains(u'\n')) return title;
    QString out = title;
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

// ---- Over Kx().News ----

TNewsGroup* FindNG(const QString& name) {
    // Each of these wrappers returns null, false or nothing when the context has no store.
    return Kx().News ? Kx().News->FindNG(name) : nullptr;
}

TNews* InsertNews(const QString& groupName, const QString& title, qint32 sourceId,
                  const QStringList& lines, qint32 keepDays, double time) {
    return Kx().News ? Kx().News->InsertNews(groupName, title, sourceId, lines, keepDays, time)
                     : nullptr;
}

bool SaveNews(TNewsGroup* group) {
    return Kx().News ? Kx().News->SaveNews(group) : false;
}

void noSwitchToLast(const QString& groupName, bool showNewest, bool bringUp, bool& shown) {
    if (Kx().News) Kx().News->noSwitchToLast(groupName, showNewest, bringUp, shown);
}

} // namespace kx
