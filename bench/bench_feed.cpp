// Quotes per second from the socket to the consumer: the local feed server
// streams random-walk quotes at a high rate on loopback, the internet client
// decodes them and posts them (QuotePost), and a consumer service counts
// what its queue hands it. Logging stays at its default level (every quote
// is logged as "In: ..." into the service's log file, as in the program).
// Server and client share the one event loop, as they would share a core.
//
//   bench_feed [SECONDS] [RATE] [LOGMODE]
// defaults: 5 seconds, 1,000,000 quotes/s offered, LogMode 1 (the program's
// default); LogMode 0 shows the cost of the per-quote log.
#include "kx_BenchFeed.h"
#include "kx_Secrets.h"
#include "mn_Context.h"
#include "mn_IniFile.h"
#include "sr_FeedServer.h"
#include "sr_NetClient.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace kx;

// Counts the quotes its queue hands it.
class TCounter : public TService {
public:
    using TService::TService;
    QString ClassName() const override { return QStringLiteral("TSrODBC"); }
    void QuoteProcess(TQuote&) override { ++count; }
    qint64 count = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const double rate = args.size() > 2 ? std::max(1.0, args[2].toDouble()) : 1000000.0;
    const int logMode = args.size() > 3 ? std::clamp(args[3].toInt(), 0, 2) : 1;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    TKxContext ctx;
    ctx.ProgramDir = dir.path() + QStringLiteral("/");
    ctx.ExeDir = ctx.ProgramDir;
    ctx.Ini = std::make_unique<TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
    ctx.Sym = std::make_unique<TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.sym"));
    ctx.LogMode = logMode;
    KxContextScope scope(ctx);
    KxSecrets secrets(std::make_unique<TFakeSecretBackend>());
    KxSecretsScope secretsScope(secrets);

    TKxPortfolio portfolio;
    bench::AddMajors(portfolio);

    TKxFeedServer server;
    server.Options.Rate = rate;
    server.Options.ClientKind = 2;
    server.Options.Seed = 1;
    if (QString error; !server.Listen(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TKXIniFile& ini = *ctx.Ini;
    ini.WriteString(QStringLiteral("Service_1"), QStringLiteral("Name"), QStringLiteral("Net"));
    ini.WriteString(QStringLiteral("Service_1"), QStringLiteral("Host"),
                    QStringLiteral("127.0.0.1"));
    ini.WriteString(QStringLiteral("Service_1"), QStringLiteral("Port"),
                    QString::number(server.Port()));
    ini.WriteString(QStringLiteral("Service_2"), QStringLiteral("Name"), QStringLiteral("Count"));

    TsrNetClientFX client(1);
    TCounter counter(2);
    client.AddQuoteClient(&counter);
    counter.Start(TStartSource::FromCode(3));
    client.Start(TStartSource::FromCode(3));

    // One second to connect and settle, then the measured stretch.
    qint64 base = 0;
    qint64 serverBase = 0;
    QElapsedTimer clock;
    QTimer::singleShot(1000, &app, [&] {
        base = counter.count;
        serverBase = server.Counters().quotes;
        clock.start();
        QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    });
    app.exec();
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const qint64 got = counter.count - base;
    const qint64 sent = server.Counters().quotes - serverBase;
    client.Stop();
    counter.Stop();
    server.Close();

    std::printf("feed end to end: %.0f quotes/s reached the consumer over %.1f s "
                "(server sent %.0f quotes/s, dropped %lld for a lagging client; "
                "LogMode %d, per-quote log file %s)\n",
                got / elapsed, elapsed, sent / elapsed,
                static_cast<long long>(server.Counters().dropped), ctx.LogMode,
                ctx.LogSave ? "on" : "off");
    return got > 0 ? 0 : 1;
}
