// What the feed benchmarks share: the local feed server's majors as the
// portfolio, so the client resolves every symbol the server sends.
#pragma once

#include "sr_FeedServer.h"
#include "ws_Symbols.h"

namespace kx::bench {

inline void AddMajors(TKxPortfolio& portfolio) {
    for (const TFeedSymbol& m : TKxFeedServer::Majors()) {
        auto* s = new TSymbol;
        s->ID = m.ID;
        s->SetName(m.Name);
        s->SetRound(m.Digits);
        portfolio.AddSymbol(s);
    }
}

} // namespace kx::bench
