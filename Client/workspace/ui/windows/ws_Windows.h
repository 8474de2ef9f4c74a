// The window kinds of this folder and their ties to the rest of the
// program: registering the quote window (kind 2) and the web page window
// (kind 4) with the workspace manager, wiring the quote grids' repaint
// operations to the portfolio and the main timer, and the quote windows'
// default settings in Kestrelix.ini (section "TfrmQuote").
#pragma once

class QObject;

namespace kx {

class TKxPortfolio;
class TKxProgram;

// Registers kinds 2 (TfrmQuote) and 4 (TfrmMarrowind). Safe to call again.
void RegisterWorkspaceWindows();

// A new quote moves its symbol's row in every quote grid, the main tick
// counts the change marks down, a deleted symbol leaves every grid. Either
// may be null. The connections end with the portfolio / program, or when
// the returned object is deleted (it is parented to neither).
QObject* ConnectQuotesOperations(TKxPortfolio* portfolio, TKxProgram* program);

// Reads / writes the quote windows' default settings from / to Kestrelix.ini
// (DefaultQuoteConfig()); nothing without a settings file.
void Main_LoadFromIniDefaultQuoteConfig();
void Main_SaveToIniDefaultQuoteConfig();

} // namespace kx
