// The ".kxw" workspace file: its constants and the value types of the
// positional reader and writer (TwsFileOperations).
//
// Layout (all little-endian):
//   int32 format version (20) | int32 window count (0..50) |
//   window records ... | uint32 stamp A | uint32 stamp B | uint32 CRC
// A window record: int32 WinType | 1200-byte placement reserve | kind data.
//   kind 1 chart:   1200-byte chart reserve | int32 iChart | iChart bytes
//   kind 2, 3, 4 and unknown kinds: one form data block
//     (int32 FormDataSize counting itself, then the block's values).
// The CRC is the reflected CRC-32 (polynomial 0xEDB88320) started from 0 and
// not inverted at the end, over every byte before it.
#pragma once

#include <QtGlobal>

namespace kx {

constexpr qint32 WsFormatVersion = 20;
constexpr qint32 ZapasSize = 1200;         // a reserve block
constexpr qint64 WsMaxFileSize = 0xA00000; // 10 MiB
constexpr qint64 WsMinFileSize = 12;
constexpr qint32 WsMaxWindows = 50;
constexpr qint32 WsChartMaxBytes = 10485760; // iChart
constexpr quint32 WS_CAPTION = 0x00C00000;   // both caption bits of a style

// Window kinds (WinType).
enum TWsWinKind : qint32 {
    wkBase = 0,
    wkChart = 1,
    wkQuote = 2,
    wkNews = 3,
    wkWeb = 4,
};

// The value types; the names appear in error messages.
enum TWsType : int {
    wtByte = 0,
    wtWord = 1,
    wtInteger = 2,
    wtLongint = 3,
    wtColor = 4,
    wtBoolean = 5,
    wtSingle = 6,
    wtDouble = 7,
    wtDateTime = 8,
    wtSymbolName = 9,     // length byte (0..32) + 32 cp1251 bytes
    wtPrevScrollPos = 10, // enumeration byte
    wtUnsized = 11,       // raw bytes, size given by the caller
};

// Where a read may reach: the current form data block or the current reserve.
enum TWsBounds : int {
    wbBlock = 0,
    wbReserve = 1,
};

// "Byte", "Word", ... "UnsizedParam".
const char* WsTypeName(int type);
// Bytes of a fixed-size type; 0 for wtUnsized.
int WsTypeSize(int type);

// The file's CRC: table-driven, reflected 0xEDB88320, initial crc, no final
// inversion. Chainable: WsCrc32(b, n2, WsCrc32(a, n1)).
quint32 WsCrc32(const void* data, qint64 size, quint32 crc = 0);

} // namespace kx
