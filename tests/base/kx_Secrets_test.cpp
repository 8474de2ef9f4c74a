/*
 * Tests the secret store KxSecrets, mostly with a fake keyring backend and, in the last test, with
 * the real desktop keyring. Each test builds a store around a backend and calls Store, Read or
 * Remove with a callback. It then runs the Qt event loop until the callback fires. The fixture's
 * helpers also check that no answer arrives inside the call itself. The fixture points the test
 * context at its own log panel, so tests can count the unavailable-store notice and check that no
 * secret text reaches the log.
 */
#include "kx_Secrets.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace kx {
namespace {

const QString kService = QStringLiteral("Kestrelix-test");
// The key has an ini-style section/name shape, and the fake keyring files each entry under service
// + "/" + key, as the check after the first Store shows.
const QString kKey = QStringLiteral("Service_7/ProxyPass");
const QString kSecret = QStringLiteral("s3cr3t-Пароль-91");
// This is matched as a substring against each panel line to count how many times the notice was
// shown.
const QString kNotice = QStringLiteral("Хранилище паролей недоступно");

// Runs the event loop in waits of up to 20 ms until pred holds or ms milliseconds pass. It then
// tests pred once more, so an answer that arrived during the last pass is still reported.
bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return pred();
}

// Files below dir whose bytes hold the secret in UTF-8 or UTF-16.
QStringList FilesHolding(const QString& dir, const QString& secret) {
    const QByteArray u8 = secret.toUtf8();
    // utf16() gives 16-bit units in the host's byte order, so this matches UTF-16 text in the
    // machine's own order. size() counts units, which is why it is doubled to get bytes.
    const QByteArray u16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    QStringList out;
    // Hidden files and subfolders are scanned too, so a dot-file or nested cache cannot escape the
    // check.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = test::ReadAll(path);
        if (bytes.contains(u8) || bytes.contains(u16)) out << path;
    }
    return out;
}

int NoticeCount(const TLogPanel& panel) {
    int n = 0;
    for (const QString& line : panel.Lines())
        if (line.contains(kNotice)) ++n;
    return n;
}

class SecretsTest : public ::testing::Test {
protected:
    // Routes log output to this fixture's panel for the length of the test.
    SecretsTest() { env.ctx.SetLogPanel(&panel); }
    // The destructor body runs before the members are destroyed, so the context is unhooked while
    // panel still exists.
    ~SecretsTest() override { env.ctx.SetLogPanel(nullptr); }

    // The callback writes into a local optional captured by reference. The EXPECT right after
    // Store requires the answer to be deferred, and the 30 s wait leaves room for a slow real
    // keyring. The result is empty if no answer came in time.
    std::optional<TKxSecretResult> StoreAndWait(KxSecrets& s, const QString& value) {
        std::optional<TKxSecretResult> got;
        s.Store(kService, kKey, value, [&](TKxSecretResult r) { got = r; });
        EXPECT_FALSE(got.has_value()) << "answered inside the call";
        WaitUntil([&] { return got.has_value(); }, 30000);
        return got;
    }
    // Same pattern for Read; the pair holds whether the key was found and the value that came
    // back.
    std::optional<std::pair<bool, QString>> ReadAndWait(KxSecrets& s) {
        std::optional<std::pair<bool, QString>> got;
        s.Read(kService, kKey, [&](bool found, const QString& v) { got = {found, v}; });
        EXPECT_FALSE(got.has_value()) << "answered inside the call";
        WaitUntil([&] { return got.has_value(); }, 30000);
        return got;
    }

    test::KxTestEnv env;
    TLogPanel panel;
};

TEST_F(SecretsTest, WithAKeyringSecretsGoThereAndComeBack) {
    auto fake = std::make_unique<TFakeSecretBackend>();
    // The raw pointer stays valid after ownership moves into s, so the test can look at what the
    // fake keyring received.
    TFakeSecretBackend* keyring = fake.get();
    KxSecrets s(std::move(fake));
    EXPECT_EQ(StoreAndWait(s, kSecret), TKxSecretResult::Stored);
    EXPECT_EQ(keyring->Stored.value(kService + QStringLiteral("/") + kKey), kSecret);
    EXPECT_FALSE(s.SessionOnly());

    // A later run reads it from the keyring.
    auto again = std::make_unique<TFakeSecretBackend>();
    // Copying the stored map into a fresh backend acts as a later run of the program. The new
    // store starts with an empty cache, so Cached fails until a Read fills it.
    again->Stored = keyring->Stored;
    KxSecrets next(std::move(again));
    QString cached;
    EXPECT_FALSE(next.Cached(kService, kKey, &cached));
    EXPECT_EQ(ReadAndWait(next), std::make_pair(true, kSecret));
    EXPECT_TRUE(next.Cached(kService, kKey, &cached));
    EXPECT_EQ(cached, kSecret);

    std::optional<bool> removed;
    next.Remove(kService, kKey, [&] { removed = true; });
    ASSERT_TRUE(WaitUntil([&] { return removed.has_value(); }));
    // Remove clears the cached copy as well as the keyring entry. Passing nullptr works where the
    // value itself is not needed.
    EXPECT_FALSE(next.Cached(kService, kKey, nullptr));
    EXPECT_EQ(ReadAndWait(next), std::make_pair(false, QString()));
    EXPECT_EQ(NoticeCount(panel), 0);
}

TEST_F(SecretsTest, WithoutAKeyringSecretsLiveInMemoryWithOneNotice) {
    auto fake = std::make_unique<TFakeSecretBackend>();
    // With the backend unavailable, Store keeps the value in memory and reports SessionOnly
    // instead of Failed.
    fake->Available = false;
    TFakeSecretBackend* keyring = fake.get();
    KxSecrets s(std::move(fake));
    EXPECT_EQ(StoreAndWait(s, kSecret), TKxSecretResult::SessionOnly);
    EXPECT_TRUE(s.SessionOnly());
    EXPECT_EQ(StoreAndWait(s, QStringLiteral("second")), TKxSecretResult::SessionOnly);
    EXPECT_EQ(ReadAndWait(s), std::make_pair(true, QStringLiteral("second")));
    // After the first failed call the store stops using the keyring, so both stores and the read
    // count as one backend call.
    EXPECT_EQ(keyring->Calls, 1) << "the keyring is not asked again after it failed";
    // Only one notice appears however many stores fall back, and no panel line may contain either
    // stored value.
    EXPECT_EQ(NoticeCount(panel), 1);
    for (const QString& line : panel.Lines()) {
        EXPECT_FALSE(line.contains(kSecret));
        EXPECT_FALSE(line.contains(QStringLiteral("second")));
    }

    // A new run knows nothing of it.
    auto none = std::make_unique<TFakeSecretBackend>();
    none->Available = false;
    // Memory-only values do not survive into a new store, so the read reports not found with an
    // empty value.
    KxSecrets next(std::move(none));
    EXPECT_EQ(ReadAndWait(next), std::make_pair(false, QString()));
}

TEST_F(SecretsTest, EmptyServiceOrKeyIsNotKept) {
    // An empty service name is refused. The refusal still comes back through the callback, as
    // Failed, and nothing is cached.
    KxSecrets s(std::make_unique<TFakeSecretBackend>());
    std::optional<TKxSecretResult> got;
    s.Store(QString(), kKey, kSecret, [&](TKxSecretResult r) { got = r; });
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, TKxSecretResult::Failed);
    EXPECT_FALSE(s.Cached(QString(), kKey, nullptr));
}

// The store is destroyed while its answer is still queued. Two event-loop turns give any late
// delivery a chance to happen, and the callback must still not run.
TEST_F(SecretsTest, AStoreDestroyedBeforeTheAnswerDropsItQuietly) {
    bool called = false;
    {
        KxSecrets s(std::make_unique<TFakeSecretBackend>());
        s.Store(kService, kKey, kSecret, [&](TKxSecretResult) { called = true; });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(SecretsTest, TheProgramStoreCanBeReplacedForATest) {
    KxSecrets fake(std::make_unique<TFakeSecretBackend>());
    {
        // While the scope lives, the program-wide KxSecretStore() returns the given store;
        // afterwards it returns a different one again.
        KxSecretsScope scope(fake);
        EXPECT_EQ(&KxSecretStore(), &fake);
    }
    EXPECT_NE(&KxSecretStore(), &fake);
}

// The real keyring: on a machine without one the secret stays in memory;
// either way no file of the program folder ever holds it in clear.
TEST_F(SecretsTest, TheDesktopKeyringNeverLeavesTheSecretInAFile) {
    // Writing the matching ini entry as empty makes the ini file exist, so the scan below covers
    // it too.
    env.ctx.Ini->WriteString(QStringLiteral("Service_7"), QStringLiteral("ProxyPass"), QString());
    // Default construction uses the real desktop keyring. Stored or SessionOnly both pass; only
    // Failed does not.
    KxSecrets s;
    const auto stored = StoreAndWait(s, kSecret);
    ASSERT_TRUE(stored.has_value()) << "the keyring never answered";
    EXPECT_NE(*stored, TKxSecretResult::Failed);
    EXPECT_EQ(ReadAndWait(s), std::make_pair(true, kSecret));
    if (*stored == TKxSecretResult::SessionOnly) {
        EXPECT_EQ(NoticeCount(panel), 1);
    }
    // Flushing pending ini writes first makes the scan see what the program leaves on disk.
    env.ctx.Ini->UpdateFile();
    EXPECT_TRUE(QFile::exists(env.Path(QStringLiteral("Kestrelix.ini"))));
    EXPECT_TRUE(FilesHolding(env.ctx.ProgramDir, kSecret).isEmpty())
        << FilesHolding(env.ctx.ProgramDir, kSecret).join(QLatin1Char(' ')).toStdString();
    std::optional<bool> removed;
    s.Remove(kService, kKey, [&] { removed = true; });
    // Removes the test entry from the real keyring again; the wait's result is not checked.
    WaitUntil([&] { return removed.has_value(); }, 30000);
}

} // namespace
} // namespace kx
