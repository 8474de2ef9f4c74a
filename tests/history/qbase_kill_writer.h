// The bars the kill test's writer stores, shared by the writer and the test
// that checks them: bar i of a run goes to one of three symbols and one
// minute of a day, and its prices follow from where it lies, so writing a
// bar again stores the same bytes.
#pragma once

#include <cstdint>

namespace kx::test::killwriter {

inline constexpr int kSymbols = 3;
inline constexpr int kFirstDay = 45355; // 2024-03-04
// Few bars a day: every round creates blocks, and with them ".c1" saves.
inline constexpr int kBarsPerDay = 8;
inline constexpr int kSaveEvery = 5;

struct Bar {
    int symbol; // 1..kSymbols
    int day;
    int index; // minute bar of the day
    float open, high, low, close;
};

inline Bar BarAt(std::int64_t i) {
    Bar b{};
    b.symbol = int(i % kSymbols) + 1;
    const std::int64_t k = i / kSymbols;
    // Every fifth bar is a late one into an older day of the same symbol.
    const std::int64_t dayNo = k / kBarsPerDay;
    if (k % 5 == 4 && dayNo > 0) {
        b.day = kFirstDay + int(dayNo / 2);
        b.index = 1000 + int((k / 5) % 400);
    } else {
        b.day = kFirstDay + int(dayNo);
        b.index = int(k % kBarsPerDay) * 23;
    }
    const int cell = int((std::int64_t(b.day) * 1440 + b.index) % 997);
    const float p = 1.0f + 0.1f * float(b.symbol) + float(cell) * 0.0001f;
    b.open = p;
    b.high = p + 0.001f;
    b.low = p - 0.001f;
    b.close = p + 0.0005f;
    return b;
}

} // namespace kx::test::killwriter
