// KxSecrets: where the program keeps passwords (the SOCKS proxy's, the
// database's). Secrets go to the desktop keyring; without one (no secret
// service on the session bus, as on headless machines) a secret lives in
// this process's memory for the session only.
//
// Promises:
//  - A secret is never written to a file in clear and never logged; the
//    settings file keeps its key empty.
//  - Nothing waits on the keyring: every operation answers through its
//    callback, always from the event loop (never inside the call), even
//    when the answer is known at once.
//  - A secret stored or read during the run is remembered in memory, so
//    Cached() answers at once (the proxy handshake needs the password
//    without waiting).
//  - The first keyring failure switches to session-only mode and logs one
//    notice line; the keyring is not asked again in this run.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kx {

// How a store ended.
enum class TKxSecretResult {
    Stored,      // in the keyring (and in memory)
    SessionOnly, // in memory for this run only
    Failed       // not kept (empty service or key)
};

// The keyring as KxSecrets sees it. A backend answers each request once,
// through the callback, from the event loop.
class IKxSecretBackend {
public:
    enum class TStatus { Ok, NotFound, Unavailable };
    virtual ~IKxSecretBackend() = default;
    virtual void Write(const QString& service, const QString& key, const QString& secret,
                       std::function<void(TStatus)> done) = 0;
    virtual void Read(const QString& service, const QString& key,
                      std::function<void(TStatus, const QString&)> done) = 0;
    virtual void Remove(const QString& service, const QString& key,
                        std::function<void(TStatus)> done) = 0;
};

// The desktop keyring (QtKeychain), never with its plain-text fallback.
std::unique_ptr<IKxSecretBackend> MakeKeychainBackend();

// A keyring in memory for tests: available or not, counting its calls.
class TFakeSecretBackend : public IKxSecretBackend {
public:
    bool Available = true;
    int Calls = 0;
    QHash<QString, QString> Stored; // service + "/" + key -> secret

    void Write(const QString& service, const QString& key, const QString& secret,
               std::function<void(TStatus)> done) override;
    void Read(const QString& service, const QString& key,
              std::function<void(TStatus, const QString&)> done) override;
    void Remove(const QString& service, const QString& key,
                std::function<void(TStatus)> done) override;
};

class KxSecrets : public QObject {
    Q_OBJECT
public:
    // Null backend: the desktop keyring.
    explicit KxSecrets(std::unique_ptr<IKxSecretBackend> backend = nullptr,
                       QObject* parent = nullptr);
    ~KxSecrets() override;

    void Store(const QString& service, const QString& key, const QString& secret,
               std::function<void(TKxSecretResult)> done = {});
    // found is false when neither the keyring nor this session has it.
    void Read(const QString& service, const QString& key,
              std::function<void(bool found, const QString& secret)> done);
    void Remove(const QString& service, const QString& key, std::function<void()> done = {});

    // What this session knows of the secret, without asking the keyring.
    bool Cached(const QString& service, const QString& key, QString* secret) const;
    bool SessionOnly() const { return m_sessionOnly; }

private:
    static QString Slot(const QString& service, const QString& key);
    void KeyringFailed();

    std::unique_ptr<IKxSecretBackend> m_backend;
    QHash<QString, QString> m_memory;
    bool m_sessionOnly = false;
    // Answers still to be delivered refer to this; cleared on destruction.
    std::shared_ptr<bool> m_alive;
};

// The program's secrets (created with the desktop keyring on first use).
KxSecrets& KxSecretStore();

// Makes another store the program's for its lifetime (tests).
class KxSecretsScope {
public:
    explicit KxSecretsScope(KxSecrets& secrets);
    ~KxSecretsScope();
    KxSecretsScope(const KxSecretsScope&) = delete;
    KxSecretsScope& operator=(const KxSecretsScope&) = delete;

private:
    KxSecrets* m_previous;
};

} // namespace kx
