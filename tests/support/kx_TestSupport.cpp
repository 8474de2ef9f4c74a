/*
 * Builds a test context over a temporary program folder and makes it current until the environment
 * is destroyed, with a clock read from the environment's `now`, a UTC local zone and a scripted
 * prompter. Helpers beside it read and write whole files and pick a log panel's error lines.
 */
#include "kx_TestSupport.h"

#include "mn_IniFile.h"

#include <QFile>

namespace kx::test {

KxTestEnv::KxTestEnv(bool openIni) {
    ctx.ProgramDir = dir.path() + QStringLiteral("/");
    ctx.ExeDir = ctx.ProgramDir;
    ctx.Version = {QStringLiteral("1.0.0.1000"), QStringLiteral("1.00"),
                   QStringLiteral("build 1000")};
    // The lambda captures `this`, so a test that changes `env.now` moves the context's clock
    // without touching `ctx`.
    ctx.UtcNow = [this] { return now; };
    ctx.LocalZone = QTimeZone::utc();
    ctx.SetPrompter(&prompter);
    if (openIni) {
        ctx.Ini = std::make_unique<TKXIniFile>(Path(QStringLiteral("Kestrelix.ini")));
        ctx.Sym = std::make_unique<TKXIniFile>(Path(QStringLiteral("Kestrelix.sym")));
    }
    m_scope = std::make_unique<KxContextScope>(ctx);
}

// The context scope is released before the prompter is detached, undoing the constructor's steps
// in reverse order.
KxTestEnv::~KxTestEnv() {
    m_scope.reset();
    ctx.SetPrompter(nullptr);
}

// A line counts as an error when it contains "ERROR" anywhere in it.
QStringList ErrorLines(const TLogPanel& panel) {
    QStringList out;
    for (const QString& line : panel.Lines())
        if (line.contains(QLatin1String("ERROR"))) out << line;
    return out;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // An unreadable or missing file gives an empty array rather than a failure.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

} // namespace kx::test
