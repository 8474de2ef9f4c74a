// The window kinds of this folder and their ties to the rest of the
// program: registering the quote window (kind 2) and the web page window
// (kind 4) with the workspace manager, wiring the quote grids' repaint
// operations to the portfolio and the main timer, and the quote windows'
// default settings in Kestrelix.ini (section "TfrmQuote").
#pragma once

#include <QObject>

namespace kx {

class TKxPortfolio;

// Registers kinds 2 (TfrmQuote) and 4 (TfrmMarrowind). Safe to call again.
void RegisterWorkspaceWindows();

// A new quote moves its symbol's row in every quote grid and a deleted
// symbol leaves every grid. The portfolio may be null. The connections end
// with the portfolio, or when the returned object is deleted (it is
// parented to nothing).
QObject* ConnectQuotesOperations(TKxPortfolio* portfolio);
// One main tick: the quote grids count their change marks down.
void QuotesTick();
// The same, and every signal ticked of ticker (the program core's main
// tick; may be null) is a main tick, until ticker goes.
template <typename T>
QObject* ConnectQuotesOperations(TKxPortfolio* portfolio, T* ticker, void (T::*ticked)()) {
    QObject* link = ConnectQuotesOperations(portfolio);
    if (ticker) {
        QObject::connect(ticker, ticked, link, [] { QuotesTick(); });
        QObject::connect(ticker, &QObject::destroyed, link, [link] { delete link; });
    }
    return link;
}

// Reads / writes the quote windows' default settings from / to Kestrelix.ini
// (DefaultQuoteConfig()); nothing without a settings file.
void Main_LoadFromIniDefaultQuoteConfig();
void Main_SaveToIniDefaultQuoteConfig();

} // namespace kx
