/*
 * Provides the workspace format's helpers: a 256-entry CRC table built at compile time by running
 * each byte value through eight reflected shift steps, range-checked lookups of a value type's
 * name and size, and the byte-by-byte CRC that feeds the table.
 */
#include "ws_WsFormat.h"

#include <array>

namespace kx {

namespace {

constexpr std::array<quint32, 256> MakeCrcTable() {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u);

} // namespace

const char* WsTypeName(int type) {
    static const char* const names[] = {
        "Byte",   "Word",   "Integer",   "Longint",     "TColor",         "Boolean",
        "Single", "Double", "TDateTime", "TSymbolName", "TPrevScrollPos", "UnsizedParam"};
    // A negative type or one past wtUnsized gives "?" instead of indexing past the table.
    return type >= 0 && type <= wtUnsized ? names[type] : "?";
}

int WsTypeSize(int type) {
    static const int sizes[] = {1, 2, 4, 4, 4, 1, 4, 8, 8, 33, 1, 0};
    return type >= 0 && type <= wtUnsized ? sizes[type] : 0;
}

// Passing an earlier result as crc continues the checksum over the next piece; a size of 0 returns
// crc unchanged.
quint32 WsCrc32(const void* data, qint64 size, quint32 crc) {
    const auto* p = static_cast<const quint8*>(data);
    for (qint64 i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace kx
