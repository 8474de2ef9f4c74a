// The quote feed's messages: their types, each message's fields, and the
// limits the client and the local feed server keep. The packet framing
// (length, type, compression) and the field encodings are the packet
// codec's (sr_Zizuvo.h).
//
// Field kinds: byte (uint8), word (uint16), long (int32), single (IEEE
// single), date (IEEE double: days since 1899-12-30, always UTC on the
// wire), string (Windows-1251 bytes and a 0 byte). Fields follow each other
// in the order given; "|" separates them.
//
// Client to server:
//   type  message         fields
//   1     comLogin        word 8 | long 0 | long 0 | long 0 | string the server's
//                         address as the socket reports it | string the version text
//   5     comDataRequest  long remote source (0 all) | date 0 | date 0 | string the
//                         synonym set's name ("" none) | per symbol: long ID,
//                         string name | long 0
//   8     comNews         date start of the period | word days
//   12    comKeepAlive    byte 1
//
// Server to client:
//   type  message               fields
//   1     comLogin              byte code | code 0: byte client kind (0 the maker's
//                               real client, 1 other, 2 unchanged) | code 1: string reason
//   4     comMessage            string text to show ("" shows nothing)
//   6     comSourceList         per source: long ID, and when ID > 0 string name |
//                               long 0 (a negative ID has no name)
//   7     comQuotes             per quote: long ID; when ID > 0: byte flags | date |
//                               single bid | single ask | when flags has 4: string
//                               stream, or stream^expiry^expiry 2^expiry date |
//                               long 0 (a negative ID has no fields)
//   8     comNews               long news ID; when >= 1: date | string group ("" is
//                               "Forex") | string title | long line count | the lines
//                               (strings); an ID below 1 ends a batch
//   13    comKeepAliveInterval  word seconds between keep-alives (0 none)
//   15    comSymbolMap          word count | count x (word slot, word symbol ID)
//   17    comQuickQuotes        per quote: word ID (through the map); when not 0:
//                               single bid | single ask | word 0
//   18    comSymbolIns          long | long
//   21    comDayQuotes          per symbol: word ID (through the map); when not 0:
//                               date | single bid, ask, open, high, low | word 0
//   24    comServerTime         date the server's time
//   25    comHoliday            string text
// Any other type is read and ignored by both sides.
#pragma once

#include <QtGlobal>

namespace kx::feed {

// ---- Message types ----
inline constexpr quint16 comLogin = 1;
inline constexpr quint16 comMessage = 4;
inline constexpr quint16 comDataRequest = 5;
inline constexpr quint16 comSourceList = 6;
inline constexpr quint16 comQuotes = 7;
inline constexpr quint16 comNews = 8;
inline constexpr quint16 comKeepAlive = 12;
inline constexpr quint16 comKeepAliveInterval = 13;
inline constexpr quint16 comSymbolMap = 15;
inline constexpr quint16 comQuickQuotes = 17;
inline constexpr quint16 comSymbolIns = 18;
inline constexpr quint16 comDayQuotes = 21;
inline constexpr quint16 comServerTime = 24;
inline constexpr quint16 comHoliday = 25;

// The messages by name, as scripts and logs spell them.
struct TMessageName {
    const char* name;
    quint16 type;
};
inline constexpr TMessageName kMessageNames[] = {
    {"comLogin", comLogin},
    {"comMessage", comMessage},
    {"comDataRequest", comDataRequest},
    {"comSourceList", comSourceList},
    {"comQuotes", comQuotes},
    {"comNews", comNews},
    {"comKeepAlive", comKeepAlive},
    {"comKeepAliveInterval", comKeepAliveInterval},
    {"comSymbolMap", comSymbolMap},
    {"comQuickQuotes", comQuickQuotes},
    {"comSymbolIns", comSymbolIns},
    {"comDayQuotes", comDayQuotes},
    {"comServerTime", comServerTime},
    {"comHoliday", comHoliday},
};

// ---- Limits ----
// The flag of a quote that carries a stream text.
inline constexpr quint8 kQuoteHasStream = 4;
// Slots of the symbol map: 1..kSymbolMapSlots; IDs outside pass unmapped.
inline constexpr int kSymbolMapSlots = 100;
// A news item has 0..kMaxNewsLines lines; other counts are not stored.
inline constexpr qint32 kMaxNewsLines = 999;
// Day statistics of symbol IDs above this are skipped.
inline constexpr qint32 kMaxDayQuoteId = 2000;
// The longest packet the feed server takes from a client (a data request
// for many symbols).
inline constexpr qint32 kMaxClientPacket = 5000000;

} // namespace kx::feed
