// A scripted peer for socket tests: listens on a loopback address, takes one
// connection and plays its steps in order (expect exact bytes, write bytes,
// pause, close). Whatever arrives after the last step is kept in Tail.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace kx::test {

class TScriptedProxy : public QObject {
    Q_OBJECT
public:
    struct TStep {
        enum Kind { Expect, Write, Pause, Close } kind;
        QByteArray bytes = {};
        int ms = 0;
    };

    explicit TScriptedProxy(const QHostAddress& at = QHostAddress::LocalHost);

    TScriptedProxy& Expect(const QByteArray& bytes) { return Add({TStep::Expect, bytes, 0}); }
    TScriptedProxy& Write(const QByteArray& bytes) { return Add({TStep::Write, bytes, 0}); }
    TScriptedProxy& Pause(int ms) { return Add({TStep::Pause, {}, ms}); }
    TScriptedProxy& Close() { return Add({TStep::Close, {}, 0}); }

    quint16 Port() const { return m_server.serverPort(); }
    QString Address() const { return m_server.serverAddress().toString(); }
    bool Done() const { return m_next >= m_steps.size(); }
    // "step N: expected .. got .." for every Expect that did not match.
    QStringList Mismatches;
    QByteArray Tail;

private:
    TScriptedProxy& Add(TStep s) {
        m_steps.push_back(std::move(s));
        return *this;
    }
    void Advance();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_conn;
    QByteArray m_in;
    std::vector<TStep> m_steps;
    size_t m_next = 0;
    bool m_waiting = false;
};

// Bytes from a hex text ("05 01 00").
QByteArray Hex(const char* text);

} // namespace kx::test
