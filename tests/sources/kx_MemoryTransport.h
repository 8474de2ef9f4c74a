// A byte stream in memory for driving Zizuvo without a socket: incoming
// bytes arrive in the segments the test queues and are read like a
// socket's buffer (everything arrived so far), sent packets are kept whole. Used by the codec's
// tests, its benchmark and its fuzz target.
#pragma once

#include "sr_Zizuvo.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>

namespace kx::test {

class TMemoryTransport : public IZizuvoTransport {
public:
    bool connected = true;
    QList<QByteArray> sent;

    // Bytes that become readable, as one segment.
    void Arrive(const QByteArray& bytes) {
        if (!bytes.isEmpty()) m_segments.append(bytes);
    }
    qsizetype Pending() const {
        qsizetype n = 0;
        for (const QByteArray& s : m_segments)
            n += s.size();
        return n - m_offset;
    }
    void Clear() {
        m_segments.clear();
        m_offset = 0;
    }

    bool Connected() const override { return connected; }
    void Send(const char* data, int length) override { sent.append(QByteArray(data, length)); }
    // Like a socket read: at most n of the bytes arrived so far, across
    // segments.
    int Receive(char* into, int n) override {
        int got = 0;
        while (got < n && !m_segments.isEmpty()) {
            const QByteArray& front = m_segments.front();
            const int take =
                static_cast<int>(std::min<qsizetype>(n - got, front.size() - m_offset));
            std::memcpy(into + got, front.constData() + m_offset, static_cast<size_t>(take));
            got += take;
            m_offset += take;
            if (m_offset == front.size()) {
                m_segments.removeFirst();
                m_offset = 0;
            }
        }
        return got;
    }

private:
    QList<QByteArray> m_segments;
    qsizetype m_offset = 0;
};

} // namespace kx::test
