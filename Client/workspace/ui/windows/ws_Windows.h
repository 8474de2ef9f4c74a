// The window kinds of this folder and their ties to the rest of the
// program: registering the quote window (kind 2) and the web page window
// (kind 4) with the workspace manager, wiring the quote grids' repaint
// operations to the portfolio and the main timer (ws_QuoteModel.h), and the quote windows'
// default settings in Kestrelix.ini (section "TfrmQuote").
#pragma once

#include "ws_QuoteModel.h" // ConnectQuotesOperations, QuotesTick

#include <QObject>

namespace kx {

class TKxPortfolio;

// Registers kinds 2 (TfrmQuote) and 4 (TfrmMarrowind). Safe to call again.
void RegisterWorkspaceWindows();

// Reads / writes the quote windows' default settings from / to Kestrelix.ini
// (DefaultQuoteConfig()); nothing without a settings file.
void Main_LoadFromIniDefaultQuoteConfig();
void Main_SaveToIniDefaultQuoteConfig();

} // namespace kx
