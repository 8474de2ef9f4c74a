// Helpers of the socket tests: an event recorder and a wait that runs the
// event loop until a condition holds.
#pragma once

#include "kx_Socket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>

namespace kx::test {

// Runs the event loop until pred holds or ms pass; the final value of pred.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return pred();
}

// Records the socket's signals as "connected 0", "data", "closed 10054",
// "socks 10061", "dns 0"; reads all buffered bytes on each "data".
struct TSocketRecorder {
    QStringList events;
    QByteArray received;
    QStringList dnsAddresses;

    void Attach(TKxSocket& s) {
        QObject::connect(&s, &TKxSocket::sessionConnected, &s,
                         [this](int e) { events << QStringLiteral("connected %1").arg(e); });
        QObject::connect(&s, &TKxSocket::dataAvailable, &s, [this, &s] {
            events << QStringLiteral("data");
            char buf[7]; // small on purpose: Receive is called until it answers 0
            qint64 n;
            while ((n = s.Receive(buf, sizeof buf)) > 0)
                received.append(buf, n);
        });
        QObject::connect(&s, &TKxSocket::sessionClosed, &s,
                         [this](int e) { events << QStringLiteral("closed %1").arg(e); });
        QObject::connect(&s, &TKxSocket::socksError, &s,
                         [this](int e) { events << QStringLiteral("socks %1").arg(e); });
        QObject::connect(&s, &TKxSocket::dnsLookupDone, &s, [this](int e, const QStringList& a) {
            events << QStringLiteral("dns %1").arg(e);
            dnsAddresses = a;
        });
    }
    bool Has(const QString& e) const { return events.contains(e); }
    // The events other than "data", in order.
    QStringList Outcome() const {
        QStringList out;
        for (const QString& e : events)
            if (e != QLatin1String("data")) out << e;
        return out;
    }
};

} // namespace kx::test
