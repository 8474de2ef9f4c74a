/*
 * Registers the quote and web window kinds with their factories, and loads or saves the quote
 * windows' default configuration in the settings file, each step inside KxGuard.
 */
#include "ws_Windows.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "ws_Kinds.h"
#include "ws_Marrowind.h"
#include "ws_Quote.h"
#include "ws_QuoteData.h"
#include "ws_QuoteModel.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QObject>

namespace kx {

void RegisterWorkspaceWindows() {
    RegisterWsWindowKind(wkQuote, [] { return static_cast<TfrmMDI*>(new TfrmQuote); });
    RegisterWsWindowKind(wkWeb, [] { return static_cast<TfrmMDI*>(new TfrmMarrowind); });
}

void Main_LoadFromIniDefaultQuoteConfig() {
    KxGuard(QStringLiteral("Main_LoadFromIniDefaultQuoteConfig: "), [] {
        if (Kx().Ini) DefaultQuoteConfig().Load(*Kx().Ini);
    });
}

void Main_SaveToIniDefaultQuoteConfig() {
    KxGuard(QStringLiteral("Main_SaveToIniDefaultQuoteConfig: "), [] {
        // Without a settings file nothing is saved or flushed, and UpdateFile runs only after
        // Save.
        if (!Kx().Ini) return;
        DefaultQuoteConfig().Save(*Kx().Ini);
        Kx().Ini->UpdateFile();
    });
}

} // namespace kx
