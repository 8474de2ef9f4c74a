// A byte stream in memory for driving Zizuvo without a socket: incoming
// bytes arrive in the chunks the test queues (one chunk is what one socket
// read could return), sent packets are kept whole. Used by the codec's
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
    // Like a socket read: at most n bytes, never across the end of a segment.
    int Receive(char* into, int n) override {
        if (m_segments.isEmpty() || n <= 0) return 0;
        const QByteArray& front = m_segments.front();
        const int take = static_cast<int>(std::min<qsizetype>(n, front.size() - m_offset));
        std::memcpy(into, front.constData() + m_offset, static_cast<size_t>(take));
        m_offset += take;
        if (m_offset == front.size()) {
            m_segments.removeFirst();
            m_offset = 0;
        }
        return take;
    }

private:
    QList<QByteArray> m_segments;
    qsizetype m_offset = 0;
};

} // namespace kx::test
