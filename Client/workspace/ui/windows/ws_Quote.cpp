/*
 * Runs the quote window. One TQuoteGrid holds the symbols, column widths, hidden widths and font;
 * the window adds workspace saving, default settings and the pop-up commands around it. The block
 * goes out through BlockData and SaveBlock and comes back through LoadBlock and ApplyBlockData,
 * always after the base record. User changes in the grid arrive as userChanged and mark the
 * workspace modified, as do the menu commands and applying the defaults.
 */
#include "ws_Quote.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_QuoteGrid.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <array>

namespace kx {

namespace {

TQuoteColumns ColumnsOf(const std::array<qint32, QuoteColumnCount>& widths,
                        const std::array<qint32, QuoteColumnCount>& hided) {
    TQuoteColumns c;
    for (int i = 0; i < QuoteColumnCount; ++i) {
        // Negative values from the defaults are clamped to 0; for example, -5 becomes 0.
        c.Widths[i] = std::max<qint32>(widths[i], 0);
        c.Hided[i] = std::max<qint32>(hided[i], 0);
    }
    return c;
}

} // namespace

TfrmQuote::TfrmQuote(QWidget* parent) : TfrmMDI(parent) {
    KxGuard(QStringLiteral("TfrmQuote.FormCreate: "), [&] {
        WinType = wkQuote;
        setObjectName(QStringLiteral("frmQuote"));
        m_grid = new TQuoteGrid(qgkWindow);
        m_grid->setObjectName(QStringLiteral("qGrid"));
        setWidget(m_grid);
        connect(m_grid->SymbolsAction(), &QAction::triggered, this, [this] { mnuSymbolsClick(); });
        connect(m_grid->ColumnsAction(), &QAction::triggered, this,
                [this] { mnuColumnSelectClick(); });
        connect(m_grid->FontAction(), &QAction::triggered, this, [this] { mnuFontClick(); });
        QMenu* popup = m_grid->PopupMenu();
        // These items go below the grid's own commands and separator, in the menu the grid pops
        // up.
        m_mnuSaveDef = popup->addAction(QString(), this, [this] { UpdateDefaultQuoteConfig(); });
        m_mnuLoadDef = popup->addAction(QString(), this, [this] { ApplyDefaultQuoteConfig(); });
        connect(m_grid, &TQuoteGrid::userChanged, this, [this] { SetWorkspaceModified(); });
        connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
        Retranslate();
    });
}

TfrmQuote::~TfrmQuote() = default;

QMenu* TfrmQuote::PopupMenu() const {
    return m_grid->PopupMenu();
}

void TfrmQuote::Retranslate() {
    setWindowTitle(T(QStringLiteral("Котировки")));
    m_mnuSaveDef->setText(T(QStringLiteral("Сохранить настройки по умолчанию")));
    m_mnuLoadDef->setText(T(QStringLiteral("Загрузить настройки по умолчанию")));
    m_grid->Retranslate();
}

const QList<TSymbolBasic*>& TfrmQuote::Symbols() const {
    return m_grid->Model()->Symbols();
}

void TfrmQuote::SetSymbols(const QList<TSymbolBasic*>& symbols) {
    m_grid->Model()->SetSymbols(symbols);
}

void TfrmQuote::InitNew() {
    KxGuard(QStringLiteral("TfrmQuote.InitNew: "), [&] {
        QList<TSymbolBasic*> list;
        // Without a portfolio the window starts empty. Null and deleted symbols are skipped, and
        // the stable sort orders the rest by ID: IDs 7, 3, 5 become 3, 5, 7.
        if (const TKxPortfolio* portfolio = Kx().Portfolio)
            for (TSymbolBasic* s : portfolio->SymbolList())
                if (s && !s->Deleted) list.append(s);
        std::stable_sort(
            list.begin(), list.end(),
            [](const TSymbolBasic* a, const TSymbolBasic* b) { return a->ID < b->ID; });
        SetSymbols(list);
    });
    // Called outside the guard, so a new window gets the default columns and font even when
    // gathering the symbols failed.
    ApplyDefaultQuoteConfig();
}

TQuoteWindowData TfrmQuote::BlockData() const {
    TQuoteWindowData d;
    for (const TSymbolBasic* s : Symbols())
        d.symbolIds.append(s->ID);
    // colCount is written as the full column count, so a block saved here restores every width on
    // load.
    d.colCount = QuoteColumnCount;
    const TQuoteColumns& c = m_grid->Columns();
    for (int i = 0; i < QuoteColumnCount; ++i) {
        d.colWidths.append(c.Widths[i]);
        d.hidedColWidths[i] = c.Hided[i];
    }
    d.font = m_grid->QuoteFont();
    return d;
}

void TfrmQuote::ApplyBlockData(const TQuoteWindowData& data) {
    QList<TSymbolBasic*> list;
    // IDs are looked up one by one, so an ID with no symbol is dropped and the order of the rest
    // is kept.
    for (const qint32 id : data.symbolIds) {
        TSymbolBasic* s = GetSymbolByID(id);
        // A symbol deleted since the file was written is not shown either.
        if (s && !s->Deleted) list.append(s);
    }
    SetSymbols(list);
    // The grid always has its ten columns; a shorter list sets the first ones.
    TQuoteColumns c = m_grid->Columns();
    for (int i = 0; i < QuoteColumnCount; ++i) {
        // Widths beyond colCount, or past the end of the list, keep the grid's current values; a
        // block with colCount 6 sets only columns 0 to 5. Hidden widths are taken for every
        // column.
        if (i < data.colCount && i < data.colWidths.size())
            c.Widths[i] = std::max<qint32>(data.colWidths[i], 0);
        c.Hided[i] = std::max<qint32>(data.hidedColWidths[i], 0);
    }
    m_grid->SetColumns(c);
    m_grid->SetQuoteFont(data.font);
}

void TfrmQuote::SaveWS() {
    TfrmMDI::SaveWS();
    KxGuard(QStringLiteral("TfrmQuote.SaveWS: "), [&] { BlockData().SaveBlock(*this); });
}

void TfrmQuote::LoadWS() {
    TfrmMDI::LoadWS();
    try {
        TQuoteWindowData d;
        if (d.LoadBlock(*this)) ApplyBlockData(d);
    } catch (const EfrmMDILoadWSException&) {
        throw; // logged where it happened
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmQuote.LoadWS: ") + ExceptionText(e));
        throw EfrmMDILoadWSException(ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TfrmQuote.LoadWS: ") + UnknownExceptionText());
        throw EfrmMDILoadWSException(UnknownExceptionText());
    }
}

void TfrmQuote::ApplyDefaultQuoteConfig() {
    KxGuard(QStringLiteral("TfrmQuote.ApplyDefaultQuoteConfig: "), [&] {
        const TQuoteConfig& def = DefaultQuoteConfig();
        m_grid->SetColumns(ColumnsOf(def.Column, def.HidedColumn));
        m_grid->SetQuoteFont(def.Font);
        SetWorkspaceModified();
    });
}

void TfrmQuote::UpdateDefaultQuoteConfig() {
    KxGuard(QStringLiteral("TfrmQuote.UpdateDefaultQuoteConfig: "), [&] {
        TQuoteConfig& def = DefaultQuoteConfig();
        const TQuoteColumns& c = m_grid->Columns();
        // This changes the shared defaults that any window's ApplyDefaultQuoteConfig later uses.
        // Without a settings file they last only for this run.
        def.Column = c.Widths;
        def.HidedColumn = c.Hided;
        def.Font = m_grid->QuoteFont();
        if (Kx().Ini) {
            def.Save(*Kx().Ini);
            Kx().Ini->UpdateFile();
        }
    });
}

void TfrmQuote::mnuSymbolsClick() {
    KxGuard(QStringLiteral("TfrmQuote.mnuSymbolsClick: "), [&] {
        if (!m_grid->ChooseSymbols(this)) return;
        SetWorkspaceModified();
    });
}

void TfrmQuote::mnuColumnSelectClick() {
    KxGuard(QStringLiteral("TfrmQuote.mnuColumnSelectClick: "), [&] {
        std::array<bool, QuoteDataColumns> shown{};
        // The grid fills shown from its current columns; cancelling leaves the grid unchanged.
        if (!m_grid->ChooseColumns(this, shown)) return;
        m_grid->ApplyColumnChecks(shown);
        SetWorkspaceModified();
    });
}

void TfrmQuote::mnuFontClick() {
    KxGuard(QStringLiteral("TfrmQuote.mnuFontClick: "), [&] {
        if (!m_grid->ChooseFont(this)) return;
        SetWorkspaceModified();
    });
}

} // namespace kx
