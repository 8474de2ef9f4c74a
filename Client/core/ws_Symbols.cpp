/*
 * Loads, keeps and stores a portfolio of trading symbols and of synonyms, which are alternative
 * names that map onto symbols. The data lives in an ini-style sym file, where each entry is a set
 * of fields joined by Kx().FieldSeparator. TKxPortfolio::Load runs three steps in order.
 * SymTransfer copies the sections once from the main ini file. InitSynonym loads the synonyms
 * before the symbols, because symbol entries refer to synonym IDs. LoadPortfolio then builds the
 * symbols and fills the symbol table. Two in-memory tables mirror this data for editing: their
 * hooks check rows, take new IDs from GetID and write entries back, and a delete only prefixes the
 * entry with '*'. Quotes update each symbol's daily open, high and low, and the free functions at
 * the end forward to Kx().Portfolio when one is set.
 */
#include "ws_Symbols.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "ws_Catalogue.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QFileInfo>
#include <QLatin1String>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kx {

namespace {

const QString kMain = QStringLiteral("Main");
const QString kSymbolSection = QStringLiteral("Symbol");
const QString kSynonymSection = QStringLiteral("Synonym");
const QString kDayData = QStringLiteral("DayData");
const QString kSymbolID = QStringLiteral("SymbolID");
const QString kSynonymID = QStringLiteral("SynonymID");
// Key in Main that TSymbolBasic::Load sets once it has written the catalogue rounding back into a
// CADJPY entry, so the rewrite runs only until the flag is stored.
const QString kCadJpyFlag = QStringLiteral("CADJPYRoundCorrected");
const QString kGalvorin = QStringLiteral("GALVORIN");
const QString kSignal = QStringLiteral("SIGNAL");

// Field names of the two tables.
const QString fID = QStringLiteral("ID");
const QString fName = QStringLiteral("Name");
const QString fObject = QStringLiteral("Object");
const QString fRound = QStringLiteral("Round");
const QString fComment = QStringLiteral("Comment");
const QString fValue = QStringLiteral("Value");
const QString fLink = QStringLiteral("Link");
const QString fCanDelete = QStringLiteral("CanDelete");

// Upper-case hex of a pointer, padded to at least 8 digits. rightJustified never truncates, so a
// 64-bit address keeps all of its digits.
QString Hex8(const void* p) {
    return QString::number(reinterpret_cast<quintptr>(p), 16).toUpper().rightJustified(8, u'0');
}

// Returns 0 for any text that does not parse, the empty string included, so a missing optional
// field reads as 0.
int IntOrZero(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// Unlike IntOrZero, this throws on empty or malformed text. Used for field 4 of a symbol and field
// 3 of a synonym, so a bad value there makes the whole entry fail and be logged.
int StrictInt(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw TKxException(QLatin1Char('\'') + text +
                           QStringLiteral("' is not a valid integer value"));
    return v;
}

// The shortest text that reads back as the same 4-byte float.
QString FloatText(float v) {
    // to_chars with no format gives the shortest round-trip form, for example 1.1f becomes "1.1"
    // rather than "1.10000002". 48 chars is well above the longest float that form can produce.
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// n when text is n written in decimal without decoration, else 0.
qint64 CanonicalNumber(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Worked cases: "12" gives 12, while "012", "+12", "0" and "-3" give 0, because the round trip
    // through QString::number must reproduce the key exactly.
    return ok && n > 0 && QString::number(n) == text ? n : 0;
}

// The numbered keys 1..max of a section, ascending. Walking the keys that
// exist instead of every number up to the counter keeps a damaged counter
// from costing billions of lookups.
std::vector<int> NumberedKeys(const TKXIniFile& ini, const QString& section, qint64 max) {
    std::vector<int> ids;
    QSet<qint64> seen;
    for (const QString& key : ini.ReadSection(section)) {
        const qint64 n = CanonicalNumber(key);
        // Drops keys that are not canonical numbers, keys past the counter, keys that do not fit
        // an int, and any repeat of a number already taken, so each ID is returned once.
        if (n < 1 || n > max || n > std::numeric_limits<int>::max() || seen.contains(n)) continue;
        seen.insert(n);
        ids.push_back(static_cast<int>(n));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Names in the log each line of a numbered section that loading skips:
// no "=", a key that is no ID, an ID past the counter, or a repeated ID.
void ReportIgnoredLines(const TKXIniFile& ini, const QString& section, qint64 max,
                        const QString& counter) {
    // The common prefix of each log line; the line number and the reason are appended per line
    // below.
    const QString head = QStringLiteral("Portfolio: ") + QFileInfo(ini.FileName()).fileName() +
                         QStringLiteral(", [") + section + QStringLiteral("], строка ");
    for (const TKXIniFile::TLine& l : ini.SectionLines(section)) {
        if (l.number <= 0) continue;
        const QString t = l.text.trimmed();
        if (t.isEmpty() || t.startsWith(u';')) continue;
        QString why;
        const qint64 n = CanonicalNumber(l.key);
        // The reasons are tested in this order, so with counter 5 the line "07=x" is reported as
        // not a number and "7=x" as past the counter. A repeated key is reported as a repeat
        // before its size is checked.
        if (l.key.isEmpty())
            why = QStringLiteral("нет \"=\"");
        else if (n < 1 || n > std::numeric_limits<int>::max())
            why = QStringLiteral("ключ не является номером");
        else if (l.duplicate)
            why = QStringLiteral("номер ") + l.key + QStringLiteral(" повторяется");
        else if (n > max)
            why = QStringLiteral("номер ") + l.key + QStringLiteral(" больше счётчика ") + counter +
                  QStringLiteral(" (") + QString::number(max) + QLatin1Char(')');
        if (!why.isEmpty())
            LogMain(head + QString::number(l.number) + QStringLiteral(" пропущена: ") + why +
                        QStringLiteral(": ") + t,
                    true, false);
    }
}

// True when the text holds the field separator (only if one is set), CR or LF, or '=' when
// equalSign is set. Any of these would split the joined entry or the ini line that stores it.
bool HasBreakingChar(const QString& text, bool equalSign) {
    const QString& sep = Kx().FieldSeparator;
    return (!sep.isEmpty() && text.contains(sep)) || text.contains(u'\r') || text.contains(u'\n') ||
           (equalSign && text.contains(u'='));
}

// A single place for refusals: a warning box with only an OK button.
void Refuse(const QString& message) {
    MessageDlg2(message, TMsgDlgType::Warning, mbOK);
}

} // namespace

// Every stored UpperName and every index key passes through here, so lookups must upper-case their
// input the same way to match.
QString KxUpperName(const QString& name) {
    return name.toUpper();
}

std::size_t TKxNameHash::operator()(const QString& s) const noexcept {
    // FNV-1a over the UTF-16 units, then a final mix: names are short.
    quint64 h = 14695981039346656037ull;
    const QChar* p = s.constData();
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        h ^= p[i].unicode();
        h *= 1099511628211ull;
    }
    // Folds the high half into the low half, so the bits from the multiply also reach a 32-bit
    // size_t.
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

// ---- TAr ----

TAr::~TAr() {
    delete[] m_items;
}

// Frees only the slot array; the pointers stored in it are not owned, and their objects stay
// alive.
void TAr::Clear() {
    delete[] m_items;
    m_items = nullptr;
    m_base = 0;
    m_count = 0;
}

void TAr::Put(int index, void* p) {
    try {
        // A negative index is silently ignored. Anything thrown inside, an allocation failure
        // included, leaves as a TKxException that names the index and the pointer in hex.
        if (index < 0) return;
        if (index > kMaxIndex)
            throw TKxException(QStringLiteral("TAR.PUT: Index=") + QString::number(index) +
                               QStringLiteral(" memory limit"));
        // The first store allocates a single slot whose base is the index itself, so Put(5) covers
        // only index 5.
        if (!m_items) {
            m_items = new void*[1];
            m_base = index;
            m_count = index + 1;
        } else if (index >= m_count) {
            // Growing upward keeps the base. With base 5, Put(8) makes a zero-filled block of
            // 8+1-5 = 4 slots, copies the old slots to its front and leaves the gap slots null.
            const int size = index + 1 - m_base;
            void** block = new void*[static_cast<size_t>(size)]();
            std::memcpy(block, m_items, static_cast<size_t>(Allocated()) * sizeof(void*));
            delete[] m_items;
            m_items = block;
            m_count = index + 1;
        } else if (index < m_base) {
            // Growing downward keeps the end. With base 5 and count 9, Put(3) makes 9-3 = 6 slots
            // and copies the old four to offset 5-3 = 2.
            const int size = m_count - index;
            void** block = new void*[static_cast<size_t>(size)]();
            std::memcpy(block + (m_base - index), m_items,
                        static_cast<size_t>(Allocated()) * sizeof(void*));
            delete[] m_items;
            m_items = block;
            m_base = index;
        }
        m_items[index - m_base] = p;
    } catch (const std::exception& e) {
        throw TKxException(QStringLiteral("TAR.PUT: ") + ExceptionText(e) +
                           QStringLiteral("/Index=") + QString::number(index) +
                           QStringLiteral(" @") + Hex8(p));
    }
}

// ---- TSymbolBasic ----

TSymbolBasic::TSymbolBasic() = default;
TSymbolBasic::~TSymbolBasic() = default;

// Sets Round, DisplayFormat and Point together so they always agree. A zero or negative digit
// count means whole numbers with a step of 1.
void TSymbolBasic::SetRound(int digits) {
    // A 4-byte float carries about seven digits; the cap keeps a damaged
    // entry from building an enormous format.
    if (digits > kMaxRound) digits = kMaxRound;
    Round = digits;
    if (digits <= 0) {
        DisplayFormat = QStringLiteral("#,##0");
        Point = 1;
        return;
    }
    // Example: 2 digits gives "#,##0.00", and Point becomes 1 divided by 10 twice, about 0.01 as a
    // float.
    DisplayFormat = QStringLiteral("#,##0.") + QString(digits, u'0');
    float p = 1;
    for (int i = 0; i < digits; ++i)
        p /= 10;
    Point = p;
}

// The only path that keeps UpperName in step with Name. It also marks the owner's name index
// dirty, so the next FindSymbol rebuilds it.
void TSymbolBasic::SetName(const QString& name) {
    Name = name;
    UpperName = KxUpperName(name);
    if (Owner) Owner->InvalidateIndex();
}

// Reads this symbol's entry by ID from Source(), which is the main ini while SymTransfer has
// chosen to read it in place. Field layout: 1 name, 2 and 3 reserved, 4 a strict integer, 5
// comment, 6 round, then pairs of synonym ID and link name from field 11. Any exception is logged
// and makes the result false.
bool TSymbolBasic::Load(TKxPortfolio* portfolio) {
    try {
        TKxPortfolio* p = portfolio ? portfolio : Kx().Portfolio;
        if (!p) throw TKxException(QStringLiteral("no portfolio"));
        TKXIniFile* src = p->Source();
        if (!src) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        const QString key = QString::number(ID);
        const QString entry = src->ReadString(kSymbolSection, key, QString());
        SetName(GIP(entry, 1));
        Comment = GIP(entry, 5);
        Reserved1 = IntOrZero(GIP(entry, 2));
        Reserved2 = IntOrZero(GIP(entry, 3));
        // A malformed field 4 throws here, after the name has been set but before the round and
        // the links are read.
        Reserved3 = StrictInt(GIP(entry, 4));
        SetRound(IntOrZero(GIP(entry, 6)));

        // A CADJPY entry whose correction flag is unset takes its rounding from the catalogue. The
        // corrected entry is written to Sym() even when it was read from the main ini.
        if (UpperName == QLatin1String("CADJPY") && !src->ReadBool(kMain, kCadJpyFlag, false)) {
            if (const TCatalogueEntry* c = CatalogueEntry(CatalogueIndexOf(UpperName))) {
                SetRound(c->Round);
                if (!p->ReadOnly) {
                    // The entry first, then the flag: a run that stops in
                    // between corrects it again rather than never.
                    TKXIniFile* sym = p->Sym();
                    const QString& sep = Kx().FieldSeparator;
                    QStringList fields = entry.split(sep);
                    // Pads the split entry so that fields[5] (field 6, the round) exists before it
                    // is overwritten; the other fields are written back unchanged.
                    while (fields.size() < 6)
                        fields.append(QString());
                    fields[5] = QString::number(Round);
                    sym->WriteString(kSymbolSection, key, fields.join(sep));
                    sym->WriteBool(kMain, kCadJpyFlag, true);
                }
            }
        }

        // Walks the pairs until it meets an empty ID field, so pairs after a blank ID are never
        // read. A pair whose ID is not canonical or names no loaded synonym is skipped, and the
        // walk goes on.
        for (int k = 11;; k += 2) {
            const QString idText = GIP(entry, k);
            if (idText.isEmpty()) break;
            const qint64 synonymId = CanonicalNumber(idText);
            TSynonym* synonym = nullptr;
            if (synonymId <= 0 || synonymId > std::numeric_limits<int>::max() ||
                !p->FindSynonym(static_cast<int>(synonymId), synonym))
                continue;
            const QString name = GIP(entry, k + 1);
            if (name.isEmpty()) continue; // an empty name would match empty quote names
            TSymLink* link = synonym->AddLink(name, this);
            // When several pairs point at the kGalvorin synonym, the last one read sets
            // GalvorinName.
            if (synonym->UpperName == kGalvorin) GalvorinName = link->UpperName;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSymbolBasic.Load: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TSymbolBasic.Load: ") + UnknownExceptionText());
    }
    return false;
}

// Rebuilds the whole entry from the current symbol row and from every row of the synonym table. It
// relies on RefillSynonymValues having loaded the Value column for this symbol. Name and Round are
// taken into the object here; Comment is not, and SaveSymbolRow copies it beforehand.
bool TSymbolBasic::Save(TKxPortfolio* portfolio) {
    try {
        TKxPortfolio* p = portfolio ? portfolio : Kx().Portfolio;
        if (!p) throw TKxException(QStringLiteral("no portfolio"));
        if (p->ReadOnly) throw TKxException(QStringLiteral("the portfolio is read-only"));
        TKXIniFile* sym = p->Sym();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        TKxMemTable& st = p->m_symbolTable;
        TKxMemTable& yt = p->m_synonymTable;
        // A negative RecNo means there is no current row to take the values from.
        if (st.RecNo() < 0) throw TKxException(QStringLiteral("no current Symbol row"));

        SetName(st.AsString(fName));
        Reserved1 = 0;
        Reserved2 = 0;
        SetRound(static_cast<int>(st.AsInteger(fRound)));

        const QString& sep = Kx().FieldSeparator;
        // Written fields: name, 0, 0, 1, comment, round, 0, 0, 0, then an empty field 10. Each
        // pair below adds a separator first, so the first synonym ID lands in field 11 and its
        // name in field 12, matching the k = 11 walk in Load.
        QString text = Name + sep + QStringLiteral("0") + sep + QStringLiteral("0") + sep +
                       QStringLiteral("1") + sep + st.AsString(fComment) + sep +
                       QString::number(Round) + sep + QStringLiteral("0") + sep +
                       QStringLiteral("0") + sep + QStringLiteral("0") + sep;
        const int vField = yt.FieldIndex(fValue);
        const int idField = yt.FieldIndex(fID);
        for (int r = 0; r < yt.rowCount(); ++r) {
            // A synonym row still being inserted has not been posted yet, so it is left out of the
            // entry.
            if (yt.State() == TKxMemTable::TState::Insert && r == yt.RecNo()) continue;
            const QString value = yt.RowValue(r, vField).toString();
            if (value.isEmpty()) continue;
            text += sep + QString::number(yt.RowValue(r, idField).toLongLong()) + sep + value;
        }
        // The key comes from the row's ID column, not from this object's ID.
        sym->WriteString(kSymbolSection, QString::number(st.AsInteger(fID)), text);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSymbolBasic.Save: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TSymbolBasic.Save: ") + UnknownExceptionText());
    }
    return false;
}

// Appends one row that carries the ID, the name, the object pointer, the round and the comment.
bool TSymbolBasic::Show(TKxPortfolio* portfolio) {
    try {
        TKxPortfolio* p = portfolio ? portfolio : Kx().Portfolio;
        if (!p) throw TKxException(QStringLiteral("no portfolio"));
        TKxMemTable& st = p->m_symbolTable;
        // The row is added under DisableHooks, so it does not go through SymbolBeforePost and
        // SymbolAfterPost, which would write the symbol back to the file while it is being loaded.
        TKxMemTable::DisableHooks quiet(st);
        if (!st.Append()) throw TKxException(QStringLiteral("cannot append a row"));
        st.SetValue(fID, ID);
        st.SetValue(fName, Name);
        st.SetValue(fObject, TKxMemTable::PointerValue(this));
        st.SetValue(fRound, Round);
        st.SetValue(fComment, Comment);
        if (!st.Post()) throw TKxException(QStringLiteral("cannot post the row"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSymbolBasic.Show: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TSymbolBasic.Show: ") + UnknownExceptionText());
    }
    return false;
}

// ---- TSynonym ----

TSynonym::~TSynonym() {
    // A synonym owns its links; the symbols they point at are owned by the portfolio.
    qDeleteAll(Links);
}

// Links may repeat a name; the lookup index keeps only the first link for each upper-cased name.
TSymLink* TSynonym::AddLink(const QString& name, TSymbolBasic* symbol) {
    auto* link = new TSymLink;
    link->Name = name;
    link->UpperName = KxUpperName(name);
    link->Symbol = symbol;
    Links.append(link);
    m_indexDirty = true;
    return link;
}

// Deletes the link only if it was in this synonym's list. The index is marked dirty either way.
void TSynonym::RemoveLink(TSymLink* link) {
    if (Links.removeOne(link)) delete link;
    m_indexDirty = true;
}

void TSynonym::SetLinkName(TSymLink* link, const QString& name) {
    if (!link) return;
    link->Name = name;
    link->UpperName = KxUpperName(name);
    m_indexDirty = true;
}

// The caller passes an already upper-cased name, since the index is keyed by UpperName. The
// mutable index is rebuilt lazily from Links after any AddLink, RemoveLink or SetLinkName.
TSymbolBasic* TSynonym::FindLink(const QString& upperName) const {
    if (m_indexDirty) {
        m_index.clear();
        m_index.reserve(static_cast<size_t>(Links.size()));
        for (const TSymLink* link : Links)
            m_index.emplace(link->UpperName, link->Symbol); // keeps the first
        m_indexDirty = false;
    }
    // Example: links "eurusd" then "EURUSD" both index under "EURUSD", and the first link's symbol
    // is returned.
    const auto it = m_index.find(upperName);
    return it == m_index.end() ? nullptr : it->second;
}

TSymLink* TSynonym::LinkTo(const TSymbolBasic* symbol) const {
    for (TSymLink* link : Links)
        if (link->Symbol == symbol) return link;
    return nullptr;
}

TSymLink* TSynonym::LinkToID(qint32 symbolId) const {
    for (TSymLink* link : Links)
        if (link->Symbol && link->Symbol->ID == symbolId) return link;
    return nullptr;
}

// ---- TQuote ----

TQuote::TQuote() : Time(LocalToGmt(EncodeDateTime(Kx().LocalNow()))) {}

// Splits "stream<sep>expire" into Stream and Expire. Text without the separator becomes the whole
// Stream, and Expire keeps its old value.
void TQuote::SetStream(const QString& text) {
    const QString& sep = Kx().FieldSeparator;
    if (!sep.isEmpty() && text.contains(sep)) {
        Stream = GIP(text, 1);
        Expire = GIP(text, 2);
    } else {
        Stream = text;
    }
}

// ---- TKxPortfolio ----

TKxPortfolio::TKxPortfolio(QObject* parent) : QObject(parent), m_ctx(&Kx()) {
    // The first portfolio built becomes Kx().Portfolio; later ones do not replace it.
    SetupTables();
    if (!m_ctx->Portfolio) m_ctx->Portfolio = this;
}

// Clears the global pointer only if it still points here.
TKxPortfolio::~TKxPortfolio() {
    if (m_ctx->Portfolio == this) m_ctx->Portfolio = nullptr;
    // The hooks capture this object, so they are detached before the tables are cleared, and no
    // hook can reach the object while it is being torn down.
    m_symbolTable.BeforePost = nullptr;
    m_symbolTable.AfterPost = nullptr;
    m_symbolTable.BeforeDelete = nullptr;
    m_symbolTable.AfterDelete = nullptr;
    m_symbolTable.BeforeScroll = nullptr;
    m_symbolTable.AfterScroll = nullptr;
    m_synonymTable.BeforePost = nullptr;
    m_synonymTable.AfterPost = nullptr;
    m_synonymTable.BeforeDelete = nullptr;
    m_synonymTable.AfterDelete = nullptr;
    m_symbolTable.Clear();
    m_synonymTable.Clear();
    // Synonyms go first, freeing their links, which point into the symbols deleted next.
    qDeleteAll(m_synonyms);
    qDeleteAll(m_symbols);
}

TKXIniFile* TKxPortfolio::Sym() const {
    return Kx().Sym.get();
}

TKXIniFile* TKxPortfolio::Source() const {
    // Reads the main ini only while SymTransfer has set m_readFromIni for a read-only portfolio;
    // otherwise reads the sym file.
    if (m_readFromIni && Kx().Ini) return Kx().Ini.get();
    return Sym();
}

void TKxPortfolio::SetupTables() {
    using F = TKxFieldType;
    const QVariant zero(qint64(0));
    TKxMemTable& st = m_symbolTable;
    st.AddField({fID, F::Integer, 0, QString(), false, true, zero});
    st.AddField({fName, F::String, 32, QStringLiteral("Символ"), true, false, QString()});
    st.AddField({fObject, F::Pointer, 0, QString(), false, true, zero});
    st.AddField({fRound, F::Integer, 0, QStringLiteral("Окр."), true, false, QVariant(qint64(4)),
                 Qt::AlignCenter});
    st.AddField({fComment, F::String, 80, QStringLiteral("Описание"), true, false, QString()});

    TKxMemTable& yt = m_synonymTable;
    yt.AddField({fID, F::Integer, 0, QString(), false, true, zero});
    yt.AddField({fName, F::String, 32, QStringLiteral("Синоним"), true, false, QString()});
    yt.AddField({fComment, F::String, 80, QStringLiteral("Описание"), false, false, QString()});
    yt.AddField({fValue, F::String, 32, QStringLiteral("Символ"), true, false, QString()});
    yt.AddField({fObject, F::Pointer, 0, QString(), false, true, zero});
    yt.AddField({fLink, F::Pointer, 0, QString(), false, true, zero});
    yt.AddField({fCanDelete, F::Integer, 0, QString(), false, true, QVariant(qint64(1))});

    st.BeforePost = [this](TKxMemTable&) { return SymbolBeforePost(); };
    st.AfterPost = [this](TKxMemTable&) { SymbolAfterPost(); };
    // A row can be deleted only while writable; synonym rows also need CanDelete equal to 1, which
    // the standard synonyms never have.
    st.BeforeDelete = [this](TKxMemTable&) { return !ReadOnly; };
    st.AfterDelete = [this](TKxMemTable&, const TKxMemTable::TRow& row) { DeleteSymbol(row); };
    // A pending synonym edit belongs to the symbol being left.
    st.BeforeScroll = [this](TKxMemTable&) {
        return !m_synonymTable.Editing() || m_synonymTable.Post();
    };
    // After each move, the synonym table's Value and Link columns are rebuilt for the symbol now
    // current.
    st.AfterScroll = [this](TKxMemTable&) { RefillSynonymValues(); };

    yt.BeforePost = [this](TKxMemTable&) { return SynonymBeforePost(); };
    yt.AfterPost = [this](TKxMemTable&) { SynonymAfterPost(); };
    yt.BeforeDelete = [this](TKxMemTable& t) { return !ReadOnly && t.AsInteger(fCanDelete) == 1; };
    yt.AfterDelete = [this](TKxMemTable&, const TKxMemTable::TRow& row) { DeleteSynonym(row); };
}

// The current row's Object column holds the symbol pointer; it is null when there is no row or the
// row is still unsaved.
TSymbolBasic* TKxPortfolio::CurrentSymbol() const {
    return m_symbolTable.AsPointer<TSymbolBasic>(fObject);
}

bool TKxPortfolio::AddSymbol(TSymbolBasic* symbol, const QString& errorPrefix) {
    // Takes ownership at once. If m_byId.Put throws, for example for an ID past kMaxIndex, the
    // unique_ptr frees the symbol, so on a false result the pointer passed in is already gone.
    std::unique_ptr<TSymbolBasic> owned(symbol);
    try {
        if (!symbol) return false;
        m_byId.Put(symbol->ID, symbol);
        symbol->Owner = this;
        m_symbols.append(owned.release());
        InvalidateIndex();
        return true;
    } catch (const std::exception& e) {
        ErrorLog(errorPrefix + ExceptionText(e));
    } catch (...) {
        ErrorLog(errorPrefix + UnknownExceptionText());
    }
    return false;
}

void TKxPortfolio::AddSynonym(TSynonym* synonym) {
    if (!synonym) return;
    // Keeps m_synonyms sorted by ID; upper_bound puts an equal ID after the ones already present.
    // The list owns the synonyms.
    const auto at = std::upper_bound(m_synonyms.begin(), m_synonyms.end(), synonym->ID,
                                     [](int id, const TSynonym* s) { return id < s->ID; });
    m_synonyms.insert(at, synonym);
}

void TKxPortfolio::RebuildIndex() const {
    m_index.clear();
    m_index.reserve(static_cast<size_t>(m_symbols.size()));
    // Deleted symbols are indexed too. For a repeated upper name, the earlier entry in m_symbols
    // wins, which after LoadPortfolio favours catalogue symbols.
    for (TSymbolBasic* s : m_symbols)
        m_index.emplace(s->UpperName, s); // keeps the first
    m_indexDirty = false;
}

// ---- Lookups ----

bool TKxPortfolio::FindSymbol(const TSynonym* synonym, const QString& name,
                              TSymbolBasic*& symbol) const {
    symbol = nullptr;
    try {
        // With a synonym, only its links are searched and plain symbol names are not tried. The
        // name must already be upper case, as in the index.
        if (synonym) {
            symbol = synonym->FindLink(name);
        } else {
            if (m_indexDirty) RebuildIndex();
            const auto it = m_index.find(name);
            if (it != m_index.end()) symbol = it->second;
        }
        return symbol != nullptr;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FindSymbol: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("FindSymbol: ") + UnknownExceptionText());
    }
    return false;
}

bool TKxPortfolio::FindSynonym(int id, TSynonym*& synonym) const {
    synonym = nullptr;
    try {
        // A linear scan; the list's ID order is not used here.
        for (TSynonym* s : m_synonyms) {
            if (s->ID == id) {
                synonym = s;
                return true;
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FindSynonym: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("FindSynonym: ") + UnknownExceptionText());
    }
    return false;
}

QString TKxPortfolio::GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol) const {
    try {
        // Without a synonym this is the symbol's own upper name. With one, it is the link's upper
        // name, or empty when the synonym has no link to the symbol.
        if (!symbol) return {};
        if (!synonym) return symbol->UpperName;
        const TSymLink* link = synonym->LinkTo(symbol);
        return link ? link->UpperName : QString();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetSymbolName: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetSymbolName: ") + UnknownExceptionText());
    }
    return {};
}

bool TKxPortfolio::CatalogueSymbolID(int index, int& id) const {
    id = -1;
    const TCatalogueEntry* entry = CatalogueEntry(index);
    if (!entry) return false;
    const QLatin1String name(entry->Name);
    // Returns the first symbol that is not deleted and whose upper name equals the catalogue name
    // exactly; id stays -1 when there is none.
    for (const TSymbolBasic* s : m_symbols) {
        if (!s->Deleted && s->UpperName == name) {
            id = s->ID;
            return true;
        }
    }
    return false;
}

// ---- Load and store ----

void TKxPortfolio::SymTransfer() {
    try {
        m_readFromIni = false;
        TKXIniFile* sym = Sym();
        TKXIniFile* ini = Kx().Ini.get();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        // Nothing to move once the sym file has a SymbolID counter, or when there is no main ini
        // to copy from.
        if (!sym->ReadString(kMain, kSymbolID, QString()).isEmpty() || !ini) return;
        if (ReadOnly) {
            // Read the old place instead of moving it.
            m_readFromIni = true;
            return;
        }
        // The counters are copied first. The loops below copy only the keys up to them, and a
        // counter that is not a number parses as 0, so then nothing is copied.
        const QString symbols = ini->ReadString(kMain, kSymbolID, QStringLiteral("0"));
        const QString synonyms = ini->ReadString(kMain, kSynonymID, QStringLiteral("0"));
        sym->WriteString(kMain, kSymbolID, symbols);
        sym->WriteString(kMain, kSynonymID, synonyms);
        const qint64 symbolCount = symbols.toLongLong();
        const qint64 synonymCount = synonyms.toLongLong();
        QSet<QString> done;
        for (const QString& key : ini->ReadSection(kSymbolSection)) {
            // Symbol keys may carry an F prefix: with counter 20, both "12" and "F12" are copied,
            // and "f12" after "F12" is dropped as a repeat of the same upper-cased key.
            const bool f = key.startsWith(u'F', Qt::CaseInsensitive);
            const qint64 n = CanonicalNumber(f ? key.mid(1) : key);
            if (n < 1 || n > symbolCount || done.contains(key.toUpper())) continue;
            done.insert(key.toUpper());
            sym->WriteString(kSymbolSection, key, ini->ReadString(kSymbolSection, key, QString()));
        }
        // Synonym keys are copied only in plain numbered form.
        for (int n : NumberedKeys(*ini, kSynonymSection, synonymCount)) {
            const QString key = QString::number(n);
            sym->WriteString(kSynonymSection, key,
                             ini->ReadString(kSynonymSection, key, QString()));
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.SymTransfer ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Main.SymTransfer ") + UnknownExceptionText());
    }
}

void TKxPortfolio::AppendSynonymRow(TSynonym* synonym, const QString& comment) {
    TKxMemTable& yt = m_synonymTable;
    // Throws on failure; InitSynonym's outer handler logs it.
    if (!yt.Append()) throw TKxException(QStringLiteral("cannot append a synonym row"));
    yt.SetValue(fID, synonym->ID);
    yt.SetValue(fName, synonym->Name);
    yt.SetValue(fComment, comment);
    yt.SetValue(fObject, TKxMemTable::PointerValue(synonym));
    yt.SetValue(fCanDelete, synonym->CanDelete);
    if (!yt.Post()) throw TKxException(QStringLiteral("cannot post a synonym row"));
}

// Must run before LoadPortfolio, because TSymbolBasic::Load resolves synonym IDs through
// FindSynonym. An entry starting with '*' was deleted and is skipped. Fields: 1 name, 2 comment, 3
// CanDelete as a strict integer.
void TKxPortfolio::InitSynonym() {
    try {
        if (Progress) Progress(T(QStringLiteral("Загрузка синонимов")));
        TKXIniFile* src = Source();
        if (!src) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        struct Loaded {
            std::unique_ptr<TSynonym> synonym;
            QString comment;
        };
        std::vector<Loaded> loaded;
        bool have1 = false, have2 = false;
        const qint64 count = src->ReadInteger(kMain, kSynonymID, 0);
        ReportIgnoredLines(*src, kSynonymSection, count, kSynonymID);
        for (int n : NumberedKeys(*src, kSynonymSection, count)) {
            const QString entry = src->ReadString(kSynonymSection, QString::number(n), QString());
            if (entry.isEmpty() || entry.startsWith(u'*')) continue;
            try {
                // A bad CanDelete field drops only this synonym, with a log line; the loop goes
                // on.
                const int canDelete = StrictInt(GIP(entry, 3));
                auto synonym = std::make_unique<TSynonym>();
                synonym->ID = n;
                // The two standard synonyms keep their names and stay.
                synonym->Name = n == 1 ? kGalvorin : n == 2 ? kSignal : GIP(entry, 1);
                synonym->UpperName = KxUpperName(synonym->Name);
                // IDs 1 and 2 are forced to CanDelete 0 whatever the file says.
                synonym->CanDelete = n <= 2 ? 0 : canDelete;
                loaded.push_back({std::move(synonym), GIP(entry, 2)});
                have1 = have1 || n == 1;
                have2 = have2 || n == 2;
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("Main.Synonym ") + ExceptionText(e) + QLatin1Char(' ') +
                         entry);
            }
        }
        auto standard = [&](int id, const QString& name, const QString& comment) {
            auto synonym = std::make_unique<TSynonym>();
            synonym->ID = id;
            synonym->Name = name;
            synonym->UpperName = name;
            synonym->CanDelete = 0;
            loaded.push_back({std::move(synonym), comment});
        };
        if (!have1) standard(1, kGalvorin, QStringLiteral("Galvorin"));
        if (!have2) standard(2, kSignal, QStringLiteral("Signal"));
        // Sorted so that the standard synonyms added at the end take their place by ID, and the
        // table rows appear in ID order.
        std::sort(loaded.begin(), loaded.end(),
                  [](const Loaded& a, const Loaded& b) { return a.synonym->ID < b.synonym->ID; });

        // The rows are added under DisableHooks, so the post hooks do not write each synonym back
        // while loading.
        TKxMemTable::DisableHooks quiet(m_synonymTable);
        for (Loaded& l : loaded) {
            TSynonym* synonym = l.synonym.release();
            AddSynonym(synonym);
            AppendSynonymRow(synonym, l.comment);
        }
        // The standard synonyms live in memory only; their IDs must still
        // never go to a synonym of the user's.
        if ((!have1 || !have2) && !ReadOnly) {
            if (TKXIniFile* sym = Sym(); sym && sym->ReadInteger(kMain, kSynonymID, 0) < 2)
                sym->WriteInteger(kMain, kSynonymID, 2);
        }
        m_synonymTable.First();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InitSynonym ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("InitSynonym ") + UnknownExceptionText());
    }
}

// Builds every symbol that is not deleted, puts catalogue symbols first, shows them all in the
// symbol table and then fills the synonym columns for the first row.
void TKxPortfolio::LoadPortfolio() {
    try {
        if (Progress) Progress(T(QStringLiteral("Загрузка символов")));
        TKXIniFile* src = Source();
        if (!src) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        const qint64 count = src->ReadInteger(kMain, kSymbolID, 0);
        ReportIgnoredLines(*src, kSymbolSection, count, kSymbolID);
        for (int n : NumberedKeys(*src, kSymbolSection, count)) {
            const QString entry = src->ReadString(kSymbolSection, QString::number(n), QString());
            // Empty entries and entries marked with '*' by DeleteSymbol are not loaded.
            if (entry.isEmpty() || entry.startsWith(u'*')) continue;
            try {
                auto symbol = std::make_unique<TSymbol>();
                symbol->ID = n;
                // Registered before loading, so a failing Put leaves no link
                // pointing at a freed symbol.
                m_byId.Put(n, symbol.get());
                symbol->Owner = this;
                TSymbolBasic* s = symbol.release();
                m_symbols.append(s);
                // A Load failure is logged inside Load, and the symbol stays in the list with
                // whatever fields it reached.
                s->Load(this);
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("Portfolio: ") + ExceptionText(e) + QLatin1Char(' ') +
                         entry);
            }
        }

        // Reorders so that, for each catalogue index 1..kCatalogueCount in turn, the first unmoved
        // symbol with that name comes next; the rest keep file order. Example: with catalogue A, B
        // and file order C, B, A, the result is A, B, C. Relies on CatalogueEntry returning an
        // entry for every index in that range.
        QList<TSymbolBasic*> ordered;
        ordered.reserve(m_symbols.size());
        std::vector<bool> moved(static_cast<size_t>(m_symbols.size()), false);
        for (int c = 1; c <= kCatalogueCount; ++c) {
            const QLatin1String name(CatalogueEntry(c)->Name);
            for (qsizetype j = 0; j < m_symbols.size(); ++j) {
                if (!moved[static_cast<size_t>(j)] && m_symbols[j]->UpperName == name) {
                    moved[static_cast<size_t>(j)] = true;
                    ordered.append(m_symbols[j]);
                    break;
                }
            }
        }
        for (qsizetype j = 0; j < m_symbols.size(); ++j)
            if (!moved[static_cast<size_t>(j)]) ordered.append(m_symbols[j]);
        m_symbols = ordered;
        InvalidateIndex();

        {
            // Show logs its own failures and returns false, so this handler only catches errors
            // outside it; First still runs afterwards.
            TKxMemTable::DisableHooks quiet(m_symbolTable);
            try {
                for (TSymbolBasic* s : m_symbols)
                    s->Show(this);
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("Portfolio1 ") + ExceptionText(e));
            }
            m_symbolTable.First();
        }
        // Run by hand because the scroll hooks were held off while the rows were added.
        RefillSynonymValues();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Portfolio ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Main.Portfolio ") + UnknownExceptionText());
    }
}

// The order matters: the transfer decides which file Source() returns, and synonyms must exist
// before symbols link to them.
void TKxPortfolio::Load() {
    SymTransfer();
    InitSynonym();
    LoadPortfolio();
}

void TKxPortfolio::LoadDayData() {
    try {
        TKXIniFile* sym = Sym();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        for (TSymbolBasic* s : m_symbols) {
            const QString& n = s->Name;
            s->Bid = static_cast<float>(sym->ReadFloat(kDayData, n + QStringLiteral("_Bid"), 0));
            s->Ask = static_cast<float>(sym->ReadFloat(kDayData, n + QStringLiteral("_Ask"), 0));
            s->DayOpen =
                static_cast<float>(sym->ReadFloat(kDayData, n + QStringLiteral("_Open"), 0));
            s->DayHigh =
                static_cast<float>(sym->ReadFloat(kDayData, n + QStringLiteral("_High"), 0));
            s->DayLow = static_cast<float>(sym->ReadFloat(kDayData, n + QStringLiteral("_Low"), 0));
            s->LastTime = sym->ReadDateTime(kDayData, n + QStringLiteral("_DTime"), 0);
            // LastTime is local, so it goes through LocalToGmt1. QouteProcess puts GMT quote times
            // through GmtToGmt1, and both day numbers are then on the same scale.
            s->LastDay = DayNumber(LocalToGmt1(s->LastTime));
        }
        Q_EMIT dayDataLoaded();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("LoadDayData: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("LoadDayData: ") + UnknownExceptionText());
    }
}

// Writes one key per value under DayData, such as "<Name>_Bid", which LoadDayData reads back by
// the same names.
void TKxPortfolio::SaveDayData() {
    if (ReadOnly) return;
    try {
        TKXIniFile* sym = Sym();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        for (const TSymbolBasic* s : m_symbols) {
            // A deleted symbol would overwrite a live one of the same name; a
            // name with "=" cannot be a key.
            if (s->Deleted || s->Name.isEmpty() || s->Name.contains(u'=')) continue;
            const QString& n = s->Name;
            // FloatText writes the shortest text that reads back as the same float, so a save and
            // a load keep the value unchanged.
            sym->WriteString(kDayData, n + QStringLiteral("_Bid"), FloatText(s->Bid));
            sym->WriteString(kDayData, n + QStringLiteral("_Ask"), FloatText(s->Ask));
            sym->WriteString(kDayData, n + QStringLiteral("_Open"), FloatText(s->DayOpen));
            sym->WriteString(kDayData, n + QStringLiteral("_High"), FloatText(s->DayHigh));
            sym->WriteString(kDayData, n + QStringLiteral("_Low"), FloatText(s->DayLow));
            sym->WriteDateTime(kDayData, n + QStringLiteral("_DTime"), s->LastTime);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SaveDayData: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SaveDayData: ") + UnknownExceptionText());
    }
}

// Replaces the comment of each catalogue symbol with the catalogue text for the language, in
// memory and in its table row. Nothing is written to the file here.
void TKxPortfolio::SetPotfolioLang(int language) {
    try {
        const int objectField = m_symbolTable.FieldIndex(fObject);
        const int commentField = m_symbolTable.FieldIndex(fComment);
        for (TSymbolBasic* s : m_symbols) {
            const int c = CatalogueIndexOf(s->UpperName);
            if (c < 1) continue;
            s->Comment = CatalogueDescription(c, language);
            // Rows are matched by their Object pointer value; this is a full scan of the table for
            // every catalogue symbol.
            for (int r = 0; r < m_symbolTable.rowCount(); ++r) {
                if (m_symbolTable.RowValue(r, objectField).toLongLong() ==
                    TKxMemTable::PointerValue(s).toLongLong())
                    m_symbolTable.SetRowValue(r, commentField, s->Comment);
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SetPotfolioLang: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SetPotfolioLang: ") + UnknownExceptionText());
    }
}

// ---- Quotes ----

void TKxPortfolio::QouteProcess(const TQuote& quote, const QString& serviceName) {
    // Quotes for IDs the portfolio does not know are dropped without a log.
    try {
        TSymbolBasic* s = GetSymbolByID(quote.SymbolID);
        if (!s) return;
        const int day = DayNumber(GmtToGmt1(quote.Time));
        const float bid = quote.Bid;
        // A quote on any other day than LastDay, earlier or later, restarts open, high and low at
        // this bid. Example: LastDay 100 and a quote on day 101 at 1.25 set all three to 1.25.
        if (day != s->LastDay) {
            s->DayOpen = s->DayHigh = s->DayLow = bid;
            s->LastDay = day;
        } else {
            if (bid > s->DayHigh) s->DayHigh = bid;
            // A zero bid means "no price": it fills an empty low but never
            // replaces a real one.
            if (bid != 0 && (s->DayLow == 0 || std::isnan(s->DayLow) || bid < s->DayLow))
                s->DayLow = bid;
            if (s->DayOpen == 0) s->DayOpen = bid;
        }
        // The previous bid and ask are kept before they are overwritten.
        s->PrevBid = s->Bid;
        s->PrevAsk = s->Ask;
        s->Bid = bid;
        s->Ask = quote.Ask;
        s->LastTime = GmtToLocal(quote.Time);
        s->LastStream = quote.Stream;
        s->TickMark = 3;
        s->TickMark2 = 3;
        // The source name is looked up only when the service changes or none is known yet. With no
        // ServiceName callback set, it stays empty.
        if (quote.ServiceID != s->LastServiceID || s->LastSource.isEmpty()) {
            s->LastServiceID = quote.ServiceID;
            s->LastSource = ServiceName ? ServiceName(quote.ServiceID) : QString();
        }
        Q_EMIT symbolQuoted(s);
    } catch (const std::exception& e) {
        ErrorLog(serviceName + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(serviceName + QStringLiteral(".QouteProcess: ") + UnknownExceptionText());
    }
}

// ---- Edits ----

bool TKxPortfolio::CheckSymbolRow() {
    // A symbol name also may not hold '=', since it becomes part of DayData keys; a comment is
    // checked only for the separator and line breaks.
    if (HasBreakingChar(m_symbolTable.AsString(fName), true)) {
        Refuse(
            T(QStringLiteral("Имя символа не может содержать знаки «^», «=» и перевод строки.")));
        return false;
    }
    if (HasBreakingChar(m_symbolTable.AsString(fComment), false)) {
        Refuse(T(QStringLiteral("Описание не может содержать знак «^» и перевод строки.")));
        return false;
    }
    return true;
}

bool TKxPortfolio::CheckSynonymRow() {
    // All three synonym fields go into joined entries, so none of them may hold the separator or a
    // line break.
    if (HasBreakingChar(m_synonymTable.AsString(fName), false)) {
        Refuse(T(QStringLiteral("Имя синонима не может содержать знак «^» и перевод строки.")));
        return false;
    }
    if (HasBreakingChar(m_synonymTable.AsString(fComment), false)) {
        Refuse(T(QStringLiteral("Описание не может содержать знак «^» и перевод строки.")));
        return false;
    }
    if (HasBreakingChar(m_synonymTable.AsString(fValue), false)) {
        Refuse(T(QStringLiteral(
            "Имя символа в синониме не может содержать знак «^» и перевод строки.")));
        return false;
    }
    return true;
}

// Returning false stops the post.
bool TKxPortfolio::SymbolBeforePost() {
    if (ReadOnly) return false;
    if (!CheckSymbolRow()) return false;
    // Reset on every post, so a flag left from a failed earlier post cannot mark this save as new.
    m_postingNewSymbol = false;
    // A row whose Object column is 0 has no symbol yet. NewSymbol creates one, and the flag
    // carries that into SymbolAfterPost.
    if (m_symbolTable.AsInteger(fObject) == 0) {
        if (!NewSymbol()) return false;
        m_postingNewSymbol = true;
    }
    return true;
}

// Only rows that have an ID are saved; the flag decides whether newSymbolSaved is emitted.
void TKxPortfolio::SymbolAfterPost() {
    const bool isNew = m_postingNewSymbol;
    m_postingNewSymbol = false;
    if (m_symbolTable.AsInteger(fID) > 0) SaveSymbolRow(isNew);
}

bool TKxPortfolio::NewSymbol() {
    try {
        TKXIniFile* sym = Sym();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        // The ID comes from GetID against the SymbolID counter; a result of 0 or less is treated
        // as a failure.
        const int id = GetID(*sym, kSymbolID);
        if (id <= 0) throw TKxException(QStringLiteral("no symbol ID"));
        auto* symbol = new TSymbol;
        symbol->ID = id;
        // When AddSymbol fails it has already freed the symbol, and the row keeps Object 0.
        if (!AddSymbol(symbol, QStringLiteral("SymbolBeforePost "))) return false;
        m_symbolTable.SetValue(fID, id);
        m_symbolTable.SetValue(fObject, TKxMemTable::PointerValue(symbol));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SymbolBeforePost ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SymbolBeforePost ") + UnknownExceptionText());
    }
    return false;
}

// Copies the comment first, because Save takes the name and round from the row itself but not the
// comment. The signals go out only after a successful Save.
void TKxPortfolio::SaveSymbolRow(bool isNew) {
    try {
        TSymbolBasic* symbol = CurrentSymbol();
        if (!symbol) throw TKxException(QStringLiteral("the row has no symbol"));
        // The comment in the row is the one saved.
        symbol->Comment = m_symbolTable.AsString(fComment);
        if (!symbol->Save(this)) return;
        Q_EMIT symbolsChanged();
        if (isNew) Q_EMIT newSymbolSaved(symbol);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Symbol.AfterPost: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Symbol.AfterPost: ") + UnknownExceptionText());
    }
}

// Runs after the table has removed the row, so the ID and the pointer are read from the removed
// row's values.
void TKxPortfolio::DeleteSymbol(const TKxMemTable::TRow& row) {
    try {
        const qint64 id = row.value(m_symbolTable.FieldIndex(fID)).toLongLong();
        auto* symbol = reinterpret_cast<TSymbolBasic*>(
            static_cast<quintptr>(row.value(m_symbolTable.FieldIndex(fObject)).toLongLong()));
        TKXIniFile* sym = Sym();
        // The entry is kept but marked with '*', so loading skips it and its ID stays taken. An
        // entry already marked is not marked again.
        if (id > 0 && sym && !ReadOnly) {
            const QString key = QString::number(id);
            const QString old = sym->ReadString(kSymbolSection, key, QString());
            if (!old.startsWith(u'*'))
                sym->WriteString(kSymbolSection, key, QLatin1Char('*') + old);
        }
        // The object stays in m_symbols and is not freed, so pointers held elsewhere remain valid;
        // Deleted hides it from CatalogueSymbolID and SaveDayData.
        if (symbol) symbol->Deleted = true;
        Q_EMIT symbolsChanged();
        if (symbol) Q_EMIT symbolDeleted(symbol);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Symbol.AfterDelete ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Symbol.AfterDelete ") + UnknownExceptionText());
    }
}

// Saving happens before the post completes, and a failed save returns false and stops the post.
bool TKxPortfolio::SynonymBeforePost() {
    if (ReadOnly) return false;
    if (!CheckSynonymRow()) return false;
    if (m_synonymTable.AsInteger(fID) == 0 && !NewSynonym()) return false;
    // A row with ID 0 first gets a new synonym through NewSynonym and then is saved like any
    // other.
    return SaveSynonymRow();
}

void TKxPortfolio::SynonymAfterPost() {
    // The link reaches Kestrelix.sym at once, unless a symbol edit is
    // pending (its own post saves it).
    if (!m_symbolTable.Editing() && m_symbolTable.RecNo() >= 0 && m_symbolTable.AsInteger(fID) > 0)
        SaveSymbolRow(false);
}

// Builds the synonym object from the row and registers it; SaveSynonymRow then writes the entry
// and the link.
bool TKxPortfolio::NewSynonym() {
    try {
        TKXIniFile* sym = Sym();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        // IDs 1 and 2 belong to the standard synonyms even when they were
        // never written.
        if (sym->ReadInteger(kMain, kSynonymID, 0) < 2) sym->WriteInteger(kMain, kSynonymID, 2);
        const int id = GetID(*sym, kSynonymID);
        if (id <= 0) throw TKxException(QStringLiteral("no synonym ID"));
        auto* synonym = new TSynonym;
        synonym->ID = id;
        synonym->Name = m_synonymTable.AsString(fName);
        synonym->UpperName = KxUpperName(synonym->Name);
        synonym->CanDelete = static_cast<qint32>(m_synonymTable.AsInteger(fCanDelete));
        AddSynonym(synonym);
        m_synonymTable.SetValue(fID, id);
        m_synonymTable.SetValue(fObject, TKxMemTable::PointerValue(synonym));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Symbol.BeforePost ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Symbol.BeforePost ") + UnknownExceptionText());
    }
    return false;
}

// Writes the synonym entry as name, comment and CanDelete, the layout InitSynonym reads. It then
// updates the in-memory link from the row's Value to the current symbol. That link reaches the
// file only when the symbol's entry is saved, which SynonymAfterPost does.
bool TKxPortfolio::SaveSynonymRow() {
    try {
        TKxMemTable& yt = m_synonymTable;
        TKXIniFile* sym = Sym();
        if (!sym) throw TKxException(QStringLiteral("Kestrelix.sym is not open"));
        const qint64 id = yt.AsInteger(fID);
        auto* synonym = yt.AsPointer<TSynonym>(fObject);
        if (id <= 0 || !synonym) throw TKxException(QStringLiteral("the row has no synonym"));
        // Whatever the user typed, rows 1 and 2 are put back to the standard name and CanDelete 0
        // before saving.
        if (id <= 2) {
            // The standard synonyms keep their names and cannot be deleted.
            yt.SetValue(fName, id == 1 ? kGalvorin : kSignal);
            yt.SetValue(fCanDelete, 0);
        }
        const QString name = yt.AsString(fName);
        synonym->Name = name;
        synonym->UpperName = KxUpperName(name);
        synonym->CanDelete = static_cast<qint32>(yt.AsInteger(fCanDelete));
        const QString& sep = Kx().FieldSeparator;
        sym->WriteString(kSynonymSection, QString::number(id),
                         name + sep + yt.AsString(fComment) + sep +
                             QString::number(synonym->CanDelete));

        TSymbolBasic* current = CurrentSymbol();
        QString value = yt.AsString(fValue);
        // A single space in Value stands for the current symbol's own name: on a symbol named
        // EURUSD, " " is stored as EURUSD.
        if (value == QLatin1String(" ")) {
            value = current ? current->Name : QString();
            yt.SetValue(fValue, value);
        }
        // With no current symbol the synonym entry is saved but no link is touched.
        if (!current) return true;
        auto* link = yt.AsPointer<TSymLink>(fLink);
        // A non-empty value creates the link or renames it and points it at the current symbol.
        if (!value.isEmpty()) {
            if (!link) {
                link = synonym->AddLink(value, current);
                yt.SetValue(fLink, TKxMemTable::PointerValue(link));
            } else {
                synonym->SetLinkName(link, value);
                link->Symbol = current;
            }
        } else if (link) {
            // An empty value removes this row's link, and the Link column goes back to 0.
            synonym->RemoveLink(link);
            yt.SetValue(fLink, 0);
        }
        // A change to the kGalvorin synonym also refreshes the current symbol's GalvorinName.
        if (synonym->UpperName == kGalvorin) RefreshGalvorinName(current);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Symbol.BeforePost ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Symbol.BeforePost ") + UnknownExceptionText());
    }
    return false;
}

// Returns false for a synonym that cannot be deleted, has no ID, or belongs to a read-only
// portfolio. Otherwise the entry is marked with '*', the same way DeleteSymbol does. Symbol
// entries still list the ID, but after the next load FindSynonym no longer finds it, so those
// pairs are skipped.
bool TKxPortfolio::DeleteSynonym(const TKxMemTable::TRow& row) {
    try {
        if (row.value(m_synonymTable.FieldIndex(fCanDelete)).toLongLong() != 1) return false;
        const qint64 id = row.value(m_synonymTable.FieldIndex(fID)).toLongLong();
        TKXIniFile* sym = Sym();
        if (id <= 0 || !sym || ReadOnly) return false;
        const QString key = QString::number(id);
        const QString old = sym->ReadString(kSynonymSection, key, QString());
        if (!old.startsWith(u'*')) sym->WriteString(kSynonymSection, key, QLatin1Char('*') + old);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Synonym.AfterDelete ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Synonym.AfterDelete ") + UnknownExceptionText());
    }
    return false;
}

// Takes the link name from the first kGalvorin synonym that links to the symbol; when there is no
// such link, the name is cleared.
void TKxPortfolio::RefreshGalvorinName(TSymbolBasic* symbol) {
    if (!symbol) return;
    for (const TSynonym* synonym : m_synonyms) {
        if (synonym->UpperName != kGalvorin) continue;
        if (const TSymLink* link = synonym->LinkTo(symbol)) {
            symbol->GalvorinName = link->UpperName;
            return;
        }
    }
    symbol->GalvorinName.clear();
}

void TKxPortfolio::RefillSynonymValues() {
    try {
        TKxMemTable& yt = m_synonymTable;
        TKxMemTable::DisableHooks quiet(yt);
        // Any edit still open is dropped; BeforeScroll has already tried to post it.
        if (yt.Editing()) yt.Cancel();
        const int valueField = yt.FieldIndex(fValue);
        const int linkField = yt.FieldIndex(fLink);
        // Every row's Value and Link columns are cleared first, so rows for synonyms without a
        // link to the new symbol stay empty.
        for (int r = 0; r < yt.rowCount(); ++r) {
            yt.SetRowValue(r, valueField, QString());
            yt.SetRowValue(r, linkField, 0);
        }
        const TSymbolBasic* current = CurrentSymbol();
        if (!current) return;
        // Rows are matched by synonym ID. LinkToID takes the first link to the current symbol's
        // ID, so only one name appears per synonym.
        for (const TSynonym* synonym : m_synonyms) {
            const int row = yt.Find(fID, synonym->ID);
            if (row < 0) continue;
            if (TSymLink* link = synonym->LinkToID(current->ID)) {
                yt.SetRowValue(row, valueField, link->Name);
                yt.SetRowValue(row, linkField, TKxMemTable::PointerValue(link));
            }
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Symbol.AfterScroll ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Symbol.AfterScroll ") + UnknownExceptionText());
    }
}

// ---- Over Kx().Portfolio ----

TSymbolBasic* GetSymbolByID(int id) {
    // Null when there is no global portfolio.
    const TKxPortfolio* p = Kx().Portfolio;
    return p ? p->GetSymbolByID(id) : nullptr;
}

bool FindSymbol(const TSynonym* synonym, const QString& name, TSymbolBasic*& symbol) {
    symbol = nullptr;
    if (const TKxPortfolio* p = Kx().Portfolio) return p->FindSymbol(synonym, name, symbol);
    // A synonym carries its own links, portfolio or not.
    if (synonym) symbol = synonym->FindLink(name);
    return symbol != nullptr;
}

bool FindSynonym(int id, TSynonym*& synonym) {
    synonym = nullptr;
    const TKxPortfolio* p = Kx().Portfolio;
    return p && p->FindSynonym(id, synonym);
}

// The same logic as the member version, but it needs no portfolio because the synonym carries its
// own links.
QString GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol) {
    if (!symbol) return {};
    if (!synonym) return symbol->UpperName;
    const TSymLink* link = synonym->LinkTo(symbol);
    return link ? link->UpperName : QString();
}

// Returns false, with symbol null, for an index outside the list or a null entry.
bool GetTListSymbolCheck(const QList<TSymbolBasic*>& list, int index, TSymbolBasic*& symbol) {
    symbol = nullptr;
    try {
        if (index < 0 || index >= list.size() || !list[index]) return false;
        symbol = list[index];
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetTListSymbolCheck: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetTListSymbolCheck: ") + UnknownExceptionText());
    }
    return false;
}

// -1 for a null symbol; otherwise whatever CatalogueIndexOf gives for its upper name.
int CatalogueIndex(const TSymbolBasic* symbol) {
    return symbol ? CatalogueIndexOf(symbol->UpperName) : -1;
}

bool CatalogueSymbolID(int index, int& id) {
    id = -1;
    const TKxPortfolio* p = Kx().Portfolio;
    return p && p->CatalogueSymbolID(index, id);
}

// These wrappers do nothing when Kx().Portfolio is null.
void SymTransfer() {
    if (TKxPortfolio* p = Kx().Portfolio) p->SymTransfer();
}

void InitSynonym() {
    if (TKxPortfolio* p = Kx().Portfolio) p->InitSynonym();
}

void LoadPortfolio() {
    if (TKxPortfolio* p = Kx().Portfolio) p->LoadPortfolio();
}

void LoadDayData() {
    if (TKxPortfolio* p = Kx().Portfolio) p->LoadDayData();
}

void SaveDayData() {
    if (TKxPortfolio* p = Kx().Portfolio) p->SaveDayData();
}

void QouteProcess(const TQuote& quote, const QString& serviceName) {
    if (TKxPortfolio* p = Kx().Portfolio) p->QouteProcess(quote, serviceName);
}

} // namespace kx
