/*
 * Keeps secrets in a keyring behind a pluggable backend and mirrors each one in a per-process map,
 * so Cached answers at once. KxSecrets writes the map first and then asks the backend. Backend
 * answers come back through callbacks that check a shared flag, so none reaches a destroyed store.
 * The first keyring failure switches the store to session-only, and from then on only the map is
 * used. Answers known at once are still delivered later through a queued call, and KxSecretStore
 * hands out either the default store or the one a KxSecretsScope made current.
 */
#include "kx_Secrets.h"

#include "mn_Log.h"

#include <QTimer>

#include <qt6keychain/keychain.h>

namespace kx {

namespace {

using TStatus = IKxSecretBackend::TStatus;

// Maps the job's error onto the three statuses; every error other than a missing entry counts as
// Unavailable.
TStatus StatusOf(const QKeychain::Job* job) {
    switch (job->error()) {
    case QKeychain::NoError:
        return TStatus::Ok;
    case QKeychain::EntryNotFound:
        return TStatus::NotFound;
    default:
        return TStatus::Unavailable;
    }
}

// Every job runs by itself and deletes itself; the plain-text fallback of
// the library stays off, so a missing keyring is an error, not a file.
template <class J> J* MakeJob(const QString& service, const QString& key) {
    auto* job = new J(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Each request makes a fresh self-deleting job, so requests do not share state; the answer arrives
// when that job emits finished.
class TKeychainBackend : public IKxSecretBackend {
public:
    void Write(const QString& service, const QString& key, const QString& secret,
               std::function<void(TStatus)> done) override {
        auto* job = MakeJob<QKeychain::WritePasswordJob>(service, key);
        job->setTextData(secret);
        QObject::connect(job, &QKeychain::Job::finished,
                         [done](QKeychain::Job* j) { done(StatusOf(j)); });
        job->start();
    }
    void Read(const QString& service, const QString& key,
              std::function<void(TStatus, const QString&)> done) override {
        auto* job = MakeJob<QKeychain::ReadPasswordJob>(service, key);
        // Only an Ok answer carries the stored text; NotFound and Unavailable hand back an empty
        // string.
        QObject::connect(job, &QKeychain::Job::finished, [done, job](QKeychain::Job* j) {
            const TStatus s = StatusOf(j);
            done(s, s == TStatus::Ok ? job->textData() : QString());
        });
        job->start();
    }
    void Remove(const QString& service, const QString& key,
                std::function<void(TStatus)> done) override {
        auto* job = MakeJob<QKeychain::DeletePasswordJob>(service, key);
        QObject::connect(job, &QKeychain::Job::finished,
                         [done](QKeychain::Job* j) { done(StatusOf(j)); });
        job->start();
    }
};

// Runs f from the event loop, unless ctx is gone by then.
void Later(QObject* ctx, std::function<void()> f) {
    QMetaObject::invokeMethod(ctx, std::move(f), Qt::QueuedConnection);
}

// The store made current by KxSecretsScope; null means the process-wide default from
// KxSecretStore.
KxSecrets* g_current = nullptr;

} // namespace

std::unique_ptr<IKxSecretBackend> MakeKeychainBackend() {
    return std::make_unique<TKeychainBackend>();
}

// ---- TFakeSecretBackend ----

void TFakeSecretBackend::Write(const QString& service, const QString& key, const QString& secret,
                               std::function<void(TStatus)> done) {
    // Calls counts every request, whether or not it succeeds, so a test can check that
    // session-only mode stops asking the keyring.
    ++Calls;
    const bool ok = Available;
    if (ok) Stored.insert(service + QLatin1Char('/') + key, secret);
    // The status is fixed now but delivered from a zero timer, so the fake never answers inside
    // the call.
    QTimer::singleShot(0, [done, ok] { done(ok ? TStatus::Ok : TStatus::Unavailable); });
}

void TFakeSecretBackend::Read(const QString& service, const QString& key,
                              std::function<void(TStatus, const QString&)> done) {
    ++Calls;
    TStatus s = TStatus::Unavailable;
    QString value;
    if (Available) {
        // The fake joins service and key with a slash: "proxy" and "user" become "proxy/user".
        const auto it = Stored.constFind(service + QLatin1Char('/') + key);
        s = it == Stored.constEnd() ? TStatus::NotFound : TStatus::Ok;
        if (s == TStatus::Ok) value = *it;
    }
    QTimer::singleShot(0, [done, s, value] { done(s, value); });
}

void TFakeSecretBackend::Remove(const QString& service, const QString& key,
                                std::function<void(TStatus)> done) {
    ++Calls;
    TStatus s = TStatus::Unavailable;
    if (Available)
        s = Stored.remove(service + QLatin1Char('/') + key) ? TStatus::Ok : TStatus::NotFound;
    QTimer::singleShot(0, [done, s] { done(s); });
}

// ---- KxSecrets ----

KxSecrets::KxSecrets(std::unique_ptr<IKxSecretBackend> backend, QObject* parent)
    : QObject(parent), m_backend(backend ? std::move(backend) : MakeKeychainBackend()),
      m_alive(std::make_shared<bool>(true)) {}

KxSecrets::~KxSecrets() {
    *m_alive = false;
}

// Joins the two names with a line feed, so "proxy" and "user" become "proxy\nuser".
QString KxSecrets::Slot(const QString& service, const QString& key) {
    return service + QLatin1Char('\n') + key;
}

// Called after any failure but acts only once: it sets m_sessionOnly, which makes Store, Read and
// Remove skip the backend, and it logs a single notice.
void KxSecrets::KeyringFailed() {
    if (m_sessionOnly) return;
    m_sessionOnly = true;
    LogMain(QStringLiteral("Хранилище паролей недоступно: пароли хранятся только до конца сеанса"),
            true, false);
}

void KxSecrets::Store(const QString& service, const QString& key, const QString& secret,
                      std::function<void(TKxSecretResult)> done) {
    // Results known at once go through Later, so the callback never runs inside Store.
    auto answer = [this, done](TKxSecretResult r) {
        if (done) Later(this, [done, r] { done(r); });
    };
    if (service.isEmpty() || key.isEmpty()) return answer(TKxSecretResult::Failed);
    // The secret enters memory before the keyring write starts, so Cached finds it at once and it
    // is still kept for the session if the write fails.
    m_memory.insert(Slot(service, key), secret);
    if (m_sessionOnly) return answer(TKxSecretResult::SessionOnly);
    std::weak_ptr<bool> alive = m_alive;
    // The callback holds only a weak copy of the flag; once the store is destroyed the flag is
    // false or gone, and the answer is dropped without touching this.
    m_backend->Write(service, key, secret, [this, alive, done](TStatus s) {
        const auto a = alive.lock();
        if (!a || !*a) return;
        // Any status other than Ok, NotFound included, switches to session-only; the caller then
        // gets SessionOnly, because the secret still lives in memory.
        if (s != TStatus::Ok) KeyringFailed();
        if (done) done(s == TStatus::Ok ? TKxSecretResult::Stored : TKxSecretResult::SessionOnly);
    });
}

void KxSecrets::Read(const QString& service, const QString& key,
                     std::function<void(bool, const QString&)> done) {
    QString known;
    // Memory answers when it already knows the secret, when the keyring has been given up, or when
    // a name is empty; found then reflects memory only.
    if (Cached(service, key, &known) || m_sessionOnly || service.isEmpty() || key.isEmpty()) {
        const bool found = Cached(service, key, nullptr);
        if (done) Later(this, [done, found, known] { done(found, known); });
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_backend->Read(service, key,
                    [this, alive, done, service, key](TStatus s, const QString& value) {
                        const auto a = alive.lock();
                        if (!a || !*a) return;
                        // Only Unavailable gives up the keyring, and NotFound simply answers
                        // false. An Ok value goes into memory so that later Cached calls need no
                        // keyring.
                        if (s == TStatus::Unavailable) KeyringFailed();
                        if (s == TStatus::Ok) m_memory.insert(Slot(service, key), value);
                        if (done) done(s == TStatus::Ok, value);
                    });
}

void KxSecrets::Remove(const QString& service, const QString& key, std::function<void()> done) {
    // Memory is cleared first and in every case, so the secret is gone for this session even if
    // the keyring removal fails.
    m_memory.remove(Slot(service, key));
    if (m_sessionOnly || service.isEmpty() || key.isEmpty()) {
        if (done) Later(this, done);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_backend->Remove(service, key, [this, alive, done](TStatus s) {
        const auto a = alive.lock();
        if (!a || !*a) return;
        // NotFound still counts as done; only Unavailable switches to session-only.
        if (s == TStatus::Unavailable) KeyringFailed();
        if (done) done();
    });
}

// Leaves secret untouched when the entry is absent; pass null to test presence only.
bool KxSecrets::Cached(const QString& service, const QString& key, QString* secret) const {
    const auto it = m_memory.constFind(Slot(service, key));
    if (it == m_memory.constEnd()) return false;
    if (secret) *secret = *it;
    return true;
}

// The default store is built on the first call with the desktop keyring backend; while a scope
// lives, its store is returned instead.
KxSecrets& KxSecretStore() {
    if (g_current) return *g_current;
    static KxSecrets program;
    return program;
}

// Scopes nest, and each one restores the store that was current when it was made, so they must end
// in reverse order.
KxSecretsScope::KxSecretsScope(KxSecrets& secrets) : m_previous(g_current) {
    g_current = &secrets;
}

KxSecretsScope::~KxSecretsScope() {
    g_current = m_previous;
}

} // namespace kx
