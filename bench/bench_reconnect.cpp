// How often the internet client comes back to a server that answers every
// login with something it cannot decode: the local feed server plays a
// script (login answer, then a bad packet header) on every connection and
// the client runs on the real clocks, its watchdog ticking each second, for
// the given time. Prints the connections the server took (when each came,
// in seconds from the start), the rate per minute and the process's CPU
// share over the run.
//
//   bench_reconnect [SECONDS] [HEX]
// defaults: 60 seconds, "ffffff7f0700" (a length of 0x7FFFFFFF); e.g.
// "000000000700" (length 0), "f6ffffff0700" (negative), "474554202f20" (text).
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

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kx;

// User and system CPU time of the process, in seconds.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? std::max(1, args[1].toInt()) : 60;
    const QString hex = args.size() > 2 ? args[2] : QStringLiteral("ffffff7f0700");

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
    ctx.InWeek = ctx.NearWeek = true; // the watchdog's checks run whatever the day
    KxContextScope scope(ctx);
    KxSecrets secrets(std::make_unique<TFakeSecretBackend>());
    KxSecretsScope secretsScope(secrets);

    TKxPortfolio portfolio;
    bench::AddMajors(portfolio);

    TFeedScript script;
    QString error;
    if (!TFeedScript::Parse(QStringLiteral("expect comLogin\nsend comLogin b:0 b:2\nraw ") + hex +
                                QStringLiteral("\n"),
                            script, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer clock;
    std::vector<double> connections; // seconds from the start
    TKxFeedServer server;
    server.SetScript(script);
    server.Log = [&](const QString& line) {
        if (line.contains(QLatin1String("connected from")))
            connections.push_back(clock.nsecsElapsed() / 1e9);
    };
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TKXIniFile& ini = *ctx.Ini;
    const QString section = QStringLiteral("Service_1");
    ini.WriteString(section, QStringLiteral("Name"), QStringLiteral("Net"));
    ini.WriteString(section, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    ini.WriteString(section, QStringLiteral("Port"), QString::number(server.Port()));
    ini.WriteString(section, QStringLiteral("AutoScan"), QStringLiteral("0"));

    TsrNetClientFX client(1);
    const double cpuStart = CpuSeconds();
    clock.start();
    client.Start(TStartSource::FromCode(3));
    QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    app.exec();
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double cpu = CpuSeconds() - cpuStart;
    client.Stop();
    server.Close();

    const auto firstMinute =
        std::count_if(connections.begin(), connections.end(), [](double t) { return t < 60; });
    std::printf("broken server (raw %s after the login answer), %.1f s: %zu connections, "
                "%lld in the first minute, %.1f a minute; CPU %.1f %%\n",
                qPrintable(hex), elapsed, connections.size(), static_cast<long long>(firstMinute),
                connections.size() * 60.0 / elapsed, 100.0 * cpu / elapsed);
    std::printf("connections at (s):");
    for (double t : connections)
        std::printf(" %.1f", t);
    std::printf("\n");
    return connections.empty() ? 1 : 0;
}
