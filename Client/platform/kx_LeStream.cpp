/*
 * Out-of-line reader and writer members that go through Take or Room, so their bounds and the
 * lasting failure flag hold as for single fields.
 */
#include "kx_LeStream.h"

namespace kx {

QByteArrayView TLeReader::Bytes(qsizetype n) {
    if (!Take(n)) return {};
    // Take has already moved past the n bytes, so the view starts n back and points into the
    // reader's bytes.
    return QByteArrayView(m_data + m_pos - n, n);
}

TLeReader TLeReader::Sub(qsizetype n) {
    const bool ok = m_ok;
    TLeReader sub(Bytes(n));
    // The sub-reader counts as failed when this reader had failed already or the n bytes did not
    // fit.
    sub.m_ok = ok && m_ok;
    return sub;
}

bool TLeReader::Seek(qsizetype pos) {
    if (!m_ok || pos < 0 || pos > m_size) return Fail();
    m_pos = pos;
    return true;
}

TLeWriter& TLeWriter::Bytes(QByteArrayView bytes) {
    if (char* p = Room(bytes.size()); p && !bytes.isEmpty())
        std::memcpy(p, bytes.data(), size_t(bytes.size()));
    return *this;
}

TLeWriter& TLeWriter::Zeros(qsizetype n) {
    if (char* p = Room(n); p && n > 0) std::memset(p, 0, size_t(n));
    return *this;
}

bool TLeWriter::Seek(qsizetype pos) {
    // An array writer may seek only within the array's current size, never past it.
    const qsizetype limit = m_array ? m_array->size() : m_spanSize;
    if (!m_ok || pos < 0 || pos > limit) {
        m_ok = false;
        return false;
    }
    m_pos = pos;
    return true;
}

} // namespace kx
