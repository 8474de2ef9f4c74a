/*
 * Plays a scripted peer over one TCP connection. The constructor listens, adopts the first
 * connection and forwards its incoming bytes into m_in. Advance walks m_steps from m_next: an
 * Expect consumes bytes and records any mismatch, a Write sends, a Pause arms a timer, and a Close
 * disconnects. Advance runs again on each readyRead and when each pause ends; m_waiting keeps a
 * readyRead from running steps during a pause.
 */
#include "kx_ScriptedProxy.h"

#include <QTimer>

namespace kx::test {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TScriptedProxy::TScriptedProxy(const QHostAddress& at) {
    // Port 0 lets the system choose a free port, which Port() then reports.
    m_server.listen(at, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* c = m_server.nextPendingConnection();
        // Any connection after the first is aborted, so the script only ever talks to one client.
        if (m_conn) {
            c->abort();
            return;
        }
        m_conn = c;
        c->setParent(this);
        connect(c, &QTcpSocket::readyRead, this, [this] {
            m_in += m_conn->readAll();
            Advance();
        });
        Advance();
    });
}

void TScriptedProxy::Advance() {
    if (!m_conn || m_waiting) return;
    while (m_next < m_steps.size()) {
        const TStep& s = m_steps[m_next];
        switch (s.kind) {
        case TStep::Expect: {
            // Too few bytes have arrived yet. The step stays current until the next readyRead.
            if (m_in.size() < s.bytes.size()) return;
            const QByteArray got = m_in.left(s.bytes.size());
            m_in.remove(0, s.bytes.size());
            if (got != s.bytes)
                Mismatches << QStringLiteral("step %1: expected %2 got %3")
                                  .arg(m_next)
                                  .arg(QString::fromLatin1(s.bytes.toHex(' ')),
                                       QString::fromLatin1(got.toHex(' ')));
            break;
        }
        case TStep::Write:
            m_conn->write(s.bytes);
            m_conn->flush();
            break;
        case TStep::Pause:
            // m_next moves past the Pause here, because the return below skips the usual
            // increment.
            ++m_next;
            m_waiting = true;
            QTimer::singleShot(s.ms, this, [this] {
                m_waiting = false;
                Advance();
            });
            return;
        case TStep::Close:
            m_conn->disconnectFromHost();
            break;
        }
        ++m_next;
    }
    // The loop only reaches here once every step has run, so leftover bytes become Tail.
    Tail += m_in;
    m_in.clear();
}

} // namespace kx::test
