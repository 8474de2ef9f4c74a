// TfrmQuote: the quote window of a workspace (kind 2, caption "Котировки").
// One quote grid over the window's own list of symbols, its columns, hidden
// widths and font kept in the workspace file, and the grid's pop-up menu
// (symbols, columns, font) with the window's items to save or load the
// default settings.
//
// Promises: SaveWS writes the window's block whole; LoadWS takes only what
// it read completely (IDs with no symbol dropped) and otherwise raises
// EfrmMDILoadWSException so that the workspace drops just this window.
// Every user change marks the workspace modified.
#pragma once

#include "ws_MDI.h"
#include "ws_QuoteData.h"

#include <QList>

class QAction;
class QMenu;

namespace kx {

class TQuoteGrid;
class TSymbolBasic;

class TfrmQuote : public TfrmMDI {
    Q_OBJECT
public:
    explicit TfrmQuote(QWidget* parent = nullptr);
    ~TfrmQuote() override;

    TQuoteGrid* Grid() const { return m_grid; }
    const QList<TSymbolBasic*>& Symbols() const;
    void SetSymbols(const QList<TSymbolBasic*>& symbols);

    // A new window: every symbol that is not deleted, by ascending ID, and
    // the default settings.
    void InitNew() override;
    void SaveWS() override;
    void LoadWS() override;

    // The window's block as it would be written, and taking one as read.
    TQuoteWindowData BlockData() const;
    void ApplyBlockData(const TQuoteWindowData& data);

    // Column widths, hidden widths and font from DefaultQuoteConfig();
    // UpdateDefaultQuoteConfig stores the window's into it and the settings.
    void ApplyDefaultQuoteConfig();
    void UpdateDefaultQuoteConfig();

    // The pop-up menu's commands.
    void mnuSymbolsClick();
    void mnuColumnSelectClick();
    void mnuFontClick();
    // The grid's menu with the window's own items below.
    QMenu* PopupMenu() const;

    void Retranslate();

private:
    TQuoteGrid* m_grid = nullptr;
    QAction* m_mnuSaveDef = nullptr;
    QAction* m_mnuLoadDef = nullptr;
};

} // namespace kx
