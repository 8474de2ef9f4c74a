// libFuzzer entry for the internet client's message decoding: arbitrary
// bytes arrive at a logged-in client in chunks, its codec assembles and
// decompresses packets, and the client handles every message type (login
// answers, source lists, quotes, quick quotes, day statistics, server time,
// news, symbol maps, holidays, messages; sr_FeedFormat.h) exactly as from
// its socket. A failure restarts the client through a queued call; the next
// input gets a fresh client.
//
// Input: byte 0 flags, then chunks: a length byte and (length + 1) bytes.
// Flag bit 0 turns the delivery check on; bit 1 the server's time stamps
// (HostTime).
#include "kx_MemoryTransport.h"
#include "kx_Secrets.h"
#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_MessageDlg.h"
#include "sr_FeedFormat.h"
#include "sr_NetClient.h"
#include "ws_News.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace kx;

class TFuzzClient : public TsrNetClientFX {
public:
    using TsrNetClientFX::TsrNetClientFX;
    void Attach(IZizuvoTransport* transport) { UseTransport(transport); }
    void Received() { CliDataAvailable(); }
    // Quotes are dropped here: the queue would grow across inputs.
    void QuotePost(std::unique_ptr<TQuote>& quote) override { quote.reset(); }
};

// One program folder, context, portfolio and news store for the run.
struct TWorld {
    QTemporaryDir dir;
    TScriptedPrompter prompter;
    KxSecrets secrets{std::make_unique<TFakeSecretBackend>()};
    KxSecretsScope secretsScope{secrets};
    TKxContext ctx;
    std::unique_ptr<KxContextScope> scope;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TNewsStore> news;

    TWorld() {
        ctx.ProgramDir = dir.path() + QStringLiteral("/");
        ctx.ExeDir = ctx.ProgramDir;
        ctx.LogSave = false; // the lines are built, not written
        ctx.SetPrompter(&prompter);
        ctx.Ini = std::make_unique<TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
        ctx.Sym = std::make_unique<TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.sym"));
        scope = std::make_unique<KxContextScope>(ctx);
        portfolio = std::make_unique<TKxPortfolio>();
        const char* names[] = {"EURUSD", "GBPUSD", "USDJPY", "USDCHF", "EURJPY"};
        for (int i = 0; i < 5; ++i) {
            auto* s = new TSymbol;
            s->ID = i + 1;
            s->SetName(QString::fromLatin1(names[i]));
            s->SetRound(i == 2 || i == 4 ? 2 : 4);
            portfolio->AddSymbol(s);
        }
        news = std::make_unique<TNewsStore>();
        news->InitNews();
        ctx.Ini->WriteString(QStringLiteral("Service_1"), QStringLiteral("Name"),
                             QStringLiteral("Net"));
    }
};

TWorld& World() {
    static int argc = 1;
    static char name[] = "fuzz_netclient";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TWorld world;
    return world;
}

// Arrives the input's chunks one by one at a logged-in client.
void Feed(TFuzzClient& client, test::TMemoryTransport& transport, const uint8_t* data,
          size_t size) {
    client.Attach(&transport);
    client.State = 1; // logged in, as after a connect
    size_t at = 1;
    while (at < size) {
        const size_t chunk = std::min<size_t>(size_t(data[at]) + 1, size - at - 1);
        ++at;
        transport.Arrive(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(chunk)));
        at += chunk;
        client.Received();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TWorld& world = World();
    const uint8_t flags = data[0];
    {
        test::TMemoryTransport transport;
        TFuzzClient client(1);
        client.QTimeControl = (flags & 1) != 0;
        client.HostTime = (flags & 2) != 0;
        Feed(client, transport, data, size);
        world.prompter.asked.clear();
        client.State = 0;
    }
    // The run has no event loop: what waits for one (queued calls, settings
    // the client wrote) is dealt with now and then, and so are the news that
    // arrive with many inputs and are stored in files, so memory and the
    // folder stay bounded.
    static int inputs = 0;
    if (++inputs % 512 == 0) {
        QCoreApplication::processEvents();
        world.ctx.Ini->UpdateFile();
        world.ctx.Sym->UpdateFile();
        world.news.reset();
        QDir(world.ctx.ProgramDir + QStringLiteral("Database/News")).removeRecursively();
        world.news = std::make_unique<TNewsStore>();
        world.news->InitNews();
    }
    return 0;
}
