// Symbols for tests: one call adds a named symbol with its rounding to a
// portfolio. Header-only, so that only tests that link the core include it.
#pragma once

#include "ws_Symbols.h"

#include <QString>

namespace kx::test {

// A negative round leaves the symbol's rounding unset.
inline constexpr int kRoundUnset = -1;

// Adds a symbol; nullptr when the portfolio refuses it (the id or name is
// taken).
inline TSymbolBasic* AddSymbol(TKxPortfolio& portfolio, int id, const QString& name,
                               int round = 4) {
    auto* s = new TSymbol;
    s->ID = id;
    s->SetName(name);
    if (round >= 0) s->SetRound(round);
    return portfolio.AddSymbol(s) ? s : nullptr;
}

inline TSymbolBasic* AddSymbol(TKxPortfolio& portfolio, int id, const char* name, int round = 4) {
    return AddSymbol(portfolio, id, QString::fromLatin1(name), round);
}

} // namespace kx::test
