// Symbols, synonyms and quotes: the records every part of the program
// trades in, the growable pointer array TAr, and the portfolio
// (TKxPortfolio) that owns the registries SymbolList, SymbolByID and
// SynonymList, the two portfolio tables Symbol and Synonym, and reads and
// writes Kestrelix.sym.
//
// Promises:
//  - The portfolio owns every symbol and synonym it loaded or created until
//    it is destroyed; a deleted symbol stays in memory with Deleted set.
//  - The free lookups and routines use Kx().Portfolio and are nil-safe: with
//    no portfolio they give nil, false or an empty text.
//  - Every operation catches its own failures and writes them once to the
//    error log with its prefix; only TAr::Put throws (TKxException).
//  - FindSymbol is a hash lookup; the first match in list order wins. The
//    index follows the portfolio's own changes; code that changes a symbol's
//    UpperName or a synonym's Links directly calls InvalidateIndex or
//    TSynonym::LinksChanged.
//  - QouteProcess allocates nothing on its path (the service name is looked
//    up only when a symbol's quotes come from another service).
#pragma once

#include "ws_MemTable.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <unordered_map>

namespace kx {

class TKXIniFile;
class TKxContext;
class TKxPortfolio;
class TSymbolBasic;

// The one upper-casing of symbol and link names (Unicode, so Cyrillic
// names stay findable).
QString KxUpperName(const QString& name);

// Name index of the lookups: exact, case-sensitive, found without allocating.
struct TKxNameHash {
    std::size_t operator()(const QString& s) const noexcept;
};
using TKxNameIndex = std::unordered_map<QString, TSymbolBasic*, TKxNameHash>;

// ---- TAr ----

// A growable array of untyped pointers indexed by a non-negative integer;
// unset slots are nil. Only the slots from the lowest index ever put up to
// Count - 1 are allocated, so an array indexed by day numbers costs one
// slot per day it covers. The block never has spare slots. Destruction
// frees the block, not what the slots point to.
class TAr {
public:
    static constexpr int kMaxIndex = 4000000;

    TAr() = default;
    ~TAr();
    TAr(const TAr&) = delete;
    TAr& operator=(const TAr&) = delete;

    // The slot, or nil when index < 0 or index >= Count.
    void* Get(int index) const noexcept {
        return index >= m_base && index < m_count ? m_items[index - m_base] : nullptr;
    }
    // Stores p at index; a negative index does nothing. Throws TKxException
    // "TAR.PUT: " + cause + "/Index=" + index + " @" + p in hex; an index
    // above kMaxIndex has the cause "TAR.PUT: Index=" + index + " memory limit".
    void Put(int index, void* p);
    // One more than the highest index put (0 when empty).
    int Count() const noexcept { return m_count; }
    // The lowest allocated index (0 when empty).
    int Base() const noexcept { return m_base; }
    // Allocated slots: Count - Base.
    int Allocated() const noexcept { return m_count - m_base; }
    void Clear();

private:
    void** m_items = nullptr;
    int m_base = 0;
    int m_count = 0;
};

// ---- Records ----

class TIDObject {
public:
    virtual ~TIDObject() = default;
    qint32 ID = 0;
};

class TSymbolBasic : public TIDObject {
public:
    TSymbolBasic();
    ~TSymbolBasic() override;
    TSymbolBasic(const TSymbolBasic&) = delete;
    TSymbolBasic& operator=(const TSymbolBasic&) = delete;

    // Each works on the given portfolio, or Kx().Portfolio when nil, and
    // returns false after logging a failure.
    // Reads the entry under ID from section "Symbol" of Kestrelix.sym.
    virtual bool Load(TKxPortfolio* portfolio = nullptr);
    // Writes the entry from the current Symbol row and the Synonym rows.
    virtual bool Save(TKxPortfolio* portfolio = nullptr);
    // Appends and posts this symbol's row of the Symbol table.
    virtual bool Show(TKxPortfolio* portfolio = nullptr);

    // Round, DisplayFormat and Point from a number of decimal digits
    // (more than kMaxRound count as kMaxRound).
    void SetRound(int digits);
    static constexpr int kMaxRound = 10;
    // Name and UpperName together; the owner's name index follows.
    void SetName(const QString& name);

    QString Name;
    QString UpperName;
    QString Comment;
    QString GalvorinName;
    qint32 Reserved1 = 0, Reserved2 = 0, Reserved3 = 0;
    qint32 Round = 0;
    QString DisplayFormat;
    float Point = 0;
    qint32 HistFirstDay = 0, HistLastDay = 0;
    TAr DayIndex;
    float Bid = 0, Ask = 0;
    float PrevBid = 0, PrevAsk = 0;
    float DayOpen = 0, DayHigh = 0, DayLow = 0;
    double LastTime = 0; // local
    double LastDay = 0;  // server day of the last quote
    QString LastStream;
    QString LastSource;
    qint32 TickMark = 0, TickMark2 = 0;
    qint32 FlySeries = 0;
    bool Deleted = false;

    // The portfolio that owns the symbol (nil for a free-standing one).
    TKxPortfolio* Owner = nullptr;
    // The service LastSource was looked up for; -1 = none yet.
    qint32 LastServiceID = -1;
};

class TSymbol : public TSymbolBasic {};

class TSymLink {
public:
    QString Name;
    QString UpperName;
    TSymbolBasic* Symbol = nullptr; // not owned
};

class TSynonym : public TIDObject {
public:
    TSynonym() = default;
    ~TSynonym() override; // frees the links
    TSynonym(const TSynonym&) = delete;
    TSynonym& operator=(const TSynonym&) = delete;

    QString UpperName;
    QString Name;
    qint32 CanDelete = 1;
    QList<TSymLink*> Links; // owned

    // Appends a link (name upper-cased) and returns it.
    TSymLink* AddLink(const QString& name, TSymbolBasic* symbol);
    // Removes the link from Links and frees it.
    void RemoveLink(TSymLink* link);
    // Renames a link.
    void SetLinkName(TSymLink* link, const QString& name);
    // After Links or a link's UpperName changed other than through the above.
    void LinksChanged() { m_indexDirty = true; }
    // The symbol of the first link named upperName, nil when none.
    TSymbolBasic* FindLink(const QString& upperName) const;
    // The first link to the symbol, nil when none.
    TSymLink* LinkTo(const TSymbolBasic* symbol) const;
    // The first link to a symbol with that ID, nil when none.
    TSymLink* LinkToID(qint32 symbolId) const;

private:
    mutable TKxNameIndex m_index;
    mutable bool m_indexDirty = true;
};

class TQuote {
public:
    // Time = local now in GMT, Flags = 1, the rest empty.
    TQuote();

    TSymbolBasic* Symbol = nullptr; // not owned
    QString Name;
    qint32 SymbolID = 0;
    qint32 ServiceID = 0;
    double Time = 0; // GMT
    quint8 Flags = 1;
    float Bid = 0, Ask = 0;
    QString Stream;
    QString Expire, Expire2;
    double ExpireDT = 0;

    // "stream^expire" splits into Stream and Expire; else all is Stream.
    void SetStream(const QString& text);
};

// ---- The portfolio ----

class TKxPortfolio : public QObject {
    Q_OBJECT
public:
    // Becomes Kx().Portfolio when the context has none, and leaves it again
    // on destruction.
    explicit TKxPortfolio(QObject* parent = nullptr);
    ~TKxPortfolio() override;

    // No writes to Kestrelix.sym at all (tools that only read): the load
    // steps keep their corrections in memory, a portfolio still held in the
    // old place of Kestrelix.ini is read from there, and edits are refused.
    bool ReadOnly = false;

    // Hooks. The name of the service with that ID, for LastSource.
    std::function<QString(int serviceId)> ServiceName;
    // Progress texts of the load steps (translated).
    std::function<void(const QString& text)> Progress;

    // ---- Registries ----
    const QList<TSymbolBasic*>& SymbolList() const { return m_symbols; }
    const TAr& SymbolByID() const { return m_byId; }
    const QList<TSynonym*>& SynonymList() const { return m_synonyms; }
    // Takes the symbol (ID set) into SymbolList and SymbolByID; on failure
    // (logged with prefix) the symbol is freed and false returned.
    bool AddSymbol(TSymbolBasic* symbol,
                   const QString& errorPrefix = QStringLiteral("AddSymbol: "));
    // Takes the synonym into SynonymList (at its place in ID order).
    void AddSynonym(TSynonym* synonym);
    void InvalidateIndex() { m_indexDirty = true; }

    // ---- Tables ----
    // Symbol: ID, Name (32, "Символ"), Object, Round ("Окр.", new rows 4),
    // Comment (80, "Описание"); shown: Name, Round, Comment.
    TKxMemTable& SymbolTable() { return m_symbolTable; }
    // Synonym: ID, Name (32, "Синоним"), Comment (80, "Описание"), Value (32,
    // "Символ"), Object, Link, CanDelete (new rows 1); shown: Name, Value.
    TKxMemTable& SynonymTable() { return m_synonymTable; }
    // The symbol of the current Symbol row (its edit buffer while editing).
    TSymbolBasic* CurrentSymbol() const;

    // ---- Lookups ----
    TSymbolBasic* GetSymbolByID(int id) const { return static_cast<TSymbolBasic*>(m_byId.Get(id)); }
    bool FindSymbol(const TSynonym* synonym, const QString& name, TSymbolBasic*& symbol) const;
    bool FindSynonym(int id, TSynonym*& synonym) const;
    QString GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol) const;
    bool CatalogueSymbolID(int index, int& id) const;

    // ---- Load and store ----
    // Each load step runs once, on a new portfolio, in this order.
    void SymTransfer();
    void InitSynonym();
    void LoadPortfolio();
    // SymTransfer, InitSynonym, LoadPortfolio.
    void Load();
    void LoadDayData();
    void SaveDayData();
    // The Comment of every symbol named like a catalogue entry becomes the
    // entry's description in the language, in memory and in the table.
    void SetPotfolioLang(int language);

    // ---- Quotes ----
    // Applies a resolved quote to its symbol; serviceName names the caller in
    // the error log.
    void QouteProcess(const TQuote& quote, const QString& serviceName);

    // ---- Edits ----
    // Run by the table events: a post of Symbol or Synonym stores the row in
    // Kestrelix.sym (a refused post leaves the row in edit, to be corrected
    // or cancelled), a delete marks the entry with "*". Callable directly
    // with the tables positioned as the events have them.
    bool NewSymbol();
    void SaveSymbolRow(bool isNew);
    void DeleteSymbol(const TKxMemTable::TRow& row);
    bool NewSynonym();
    bool SaveSynonymRow();
    bool DeleteSynonym(const TKxMemTable::TRow& row);
    // Value and Link of every Synonym row for the current symbol.
    void RefillSynonymValues();

Q_SIGNALS:
    // For the quote views: the symbol has a new quote; the symbol was deleted.
    void symbolQuoted(kx::TSymbolBasic* symbol);
    void symbolDeleted(kx::TSymbolBasic* symbol);
    // For the chart tools panel: symbols were edited or deleted.
    void symbolsChanged();
    // For restarting the internet source: a new symbol was saved.
    void newSymbolSaved(kx::TSymbolBasic* symbol);
    // For the quote views: the day values were read.
    void dayDataLoaded();

private:
    friend class TSymbolBasic;

    TKXIniFile* Sym() const;
    // Where the load steps read the portfolio: Kestrelix.sym, or in a
    // read-only portfolio not yet moved, Kestrelix.ini.
    TKXIniFile* Source() const;
    void SetupTables();
    bool SymbolBeforePost();
    void SymbolAfterPost();
    bool SynonymBeforePost();
    void SynonymAfterPost();
    // Refuses names that would break the entry; tells the user.
    bool CheckSymbolRow();
    bool CheckSynonymRow();
    void RefreshGalvorinName(TSymbolBasic* symbol);
    void AppendSynonymRow(TSynonym* synonym, const QString& comment);
    void RebuildIndex() const;

    TKxContext* m_ctx;
    QList<TSymbolBasic*> m_symbols;
    TAr m_byId;
    QList<TSynonym*> m_synonyms;
    TKxMemTable m_symbolTable;
    TKxMemTable m_synonymTable;
    bool m_readFromIni = false;
    bool m_postingNewSymbol = false;
    mutable TKxNameIndex m_index;
    mutable bool m_indexDirty = true;
};

// ---- Lookups over Kx().Portfolio ----

TSymbolBasic* GetSymbolByID(int id);
bool FindSymbol(const TSynonym* synonym, const QString& name, TSymbolBasic*& symbol);
bool FindSynonym(int id, TSynonym*& synonym);
QString GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol);
bool GetTListSymbolCheck(const QList<TSymbolBasic*>& list, int index, TSymbolBasic*& symbol);
// 1..54 for a symbol named like a catalogue entry, else -1.
int CatalogueIndex(const TSymbolBasic* symbol);
bool CatalogueSymbolID(int index, int& id);

void SymTransfer();
void InitSynonym();
void LoadPortfolio();
void LoadDayData();
void SaveDayData();
void QouteProcess(const TQuote& quote, const QString& serviceName);

} // namespace kx
