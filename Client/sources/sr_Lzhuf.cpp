#include "sr_Lzhuf.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx::lzhuf {
namespace {

// ---- Position code: the upper 6 bits of distance - 1 ----

// Code lengths 3..8 with 1, 3, 8, 12, 24 and 16 codes, assigned in order
// (a canonical code, top-aligned in 8 bits).
struct TPositionTables {
    uint8_t encLen[64];
    uint8_t encCode[64]; // top-aligned in a byte
    uint8_t decUpper[256];
    uint8_t decLen[256];
    constexpr TPositionTables() : encLen(), encCode(), decUpper(), decLen() {
        constexpr int counts[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
        int index = 0;
        unsigned code = 0; // next code, as a value of 8 bits
        for (int len = 3; len <= 8; ++len) {
            for (int n = 0; n < counts[len]; ++n, ++index) {
                encLen[index] = static_cast<uint8_t>(len);
                encCode[index] = static_cast<uint8_t>(code);
                const unsigned span = 1u << (8 - len);
                for (unsigned b = 0; b < span; ++b) {
                    decUpper[code + b] = static_cast<uint8_t>(index);
                    decLen[code + b] = static_cast<uint8_t>(len);
                }
                code += span;
            }
        }
    }
};
constexpr TPositionTables kPos;

// ---- The adaptive Huffman tree ----
//
// Nodes 0..kRoot are kept in order of frequency (the sibling property);
// son[n] is the even-numbered first child of n (leaves: symbol + kTable);
// prnt[kTable + s] is the node of leaf s.
struct THuffTree {
    uint16_t freq[kTable + 1 + 8]; // + the sentinel and room for a wide load
    int32_t prnt[kTable + kChars];
    int32_t son[kTable];

    void Start() {
        for (int i = 0; i < kChars; ++i) {
            freq[i] = 1;
            son[i] = i + kTable;
            prnt[i + kTable] = i;
        }
        for (int i = 0, j = kChars; j <= kRoot; i += 2, ++j) {
            freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[kTable] = 0xFFFF; // sentinel: stops the search in Update
        std::fill(std::begin(freq) + kTable + 1, std::end(freq), 0xFFFF);
        prnt[kRoot] = 0;
    }

    // Rebuilds the tree from the leaves with halved frequencies.
    void Reconst() {
        int j = 0;
        for (int i = 0; i < kTable; ++i) {
            if (son[i] >= kTable) {
                freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
                son[j] = son[i];
                ++j;
            }
        }
        for (int i = 0, j = kChars; j < kTable; i += 2, ++j) {
            const uint16_t f = static_cast<uint16_t>(freq[i] + freq[i + 1]);
            int k = j - 1;
            while (f < freq[k])
                --k;
            ++k;
            // Every entry from k up moves by one: the whole tail, not a byte
            // count that happens to match one element width.
            const size_t moved = static_cast<size_t>(j - k);
            std::memmove(&freq[k + 1], &freq[k], moved * sizeof freq[0]);
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], moved * sizeof son[0]);
            son[k] = i;
        }
        for (int i = 0; i < kTable; ++i) {
            const int k = son[i];
            if (k >= kTable)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    // Counts one more occurrence of symbol c and restores the order.
    void Update(int c) {
        if (freq[kRoot] == kMaxFreq) Reconst();
        UpdateFrom(prnt[c + kTable]);
    }

    // The same for the leaf at up[0], given its way to the root (up[n - 1]
    // is the root), as the coder has just walked it. While no node moves,
    // the parents come from that list and not from a chain of lookups.
    void UpdatePath(const int* up, int n) {
        if (freq[kRoot] == kMaxFreq) {
            const int leaf = son[up[0]]; // symbol + kTable; its node moves
            Reconst();
            UpdateFrom(prnt[leaf]);
            return;
        }
        for (int d = 0; d < n; ++d) {
            const int c = up[d];
            const uint32_t k = ++freq[c];
            if (k > freq[c + 1]) {
                UpdateFrom(prnt[Promote(c, k)]);
                return;
            }
        }
    }

private:
    void UpdateFrom(int c) {
        do {
            const uint32_t k = ++freq[c];
            if (k > freq[c + 1]) c = Promote(c, k);
            c = prnt[c];
        } while (c != 0);
    }

    // Node c's frequency has just become k, above its right neighbour's:
    // it changes places with the last node of a lower frequency. Returns
    // its new place.
    //
    // The nodes after c up to that place all have c's old frequency k - 1
    // (the order is kept), so the place is just before the first other
    // value; the sentinel at kTable ends every run.
    int Promote(int c, uint32_t k) {
        const uint16_t run = static_cast<uint16_t>(k - 1);
        int l = c + 1;
        if (freq[l + 1] != run) return Exchange(c, l, k); // most runs are short
#if defined(__SSE2__)
        // Eight at a time; freq is padded so the last load stays inside.
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(run));
        for (int at = l + 1;; at += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&freq[at]));
            const unsigned same =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted)));
            if (same != 0xFFFF) return Exchange(c, at + std::countr_one(same) / 2 - 1, k);
        }
#else
        while (freq[l + 1] == run)
            ++l;
        return Exchange(c, l, k);
#endif
    }

    // Nodes c and l change places (with their subtrees); c's frequency is k.
    int Exchange(int c, int l, uint32_t k) {
        freq[c] = freq[l];
        freq[l] = static_cast<uint16_t>(k);

        const int i = son[c];
        prnt[i] = l;
        if (i < kTable) prnt[i + 1] = l;
        const int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < kTable) prnt[j + 1] = c;
        son[c] = j;
        return l;
    }
};

// ---- Bit output, most significant bit first ----

class TBitWriter {
public:
    explicit TBitWriter(QByteArray& out) : m_out(out) {}
    // Appends the low count bits of bits (count <= 32).
    void Put(uint64_t bits, int count) {
        m_acc = (m_acc << count) | bits;
        m_bits += count;
        if (m_bits >= 32) {
            m_bits -= 32;
            Reserve(4);
            const uint32_t word = static_cast<uint32_t>(m_acc >> m_bits);
            qToBigEndian(word, m_data + m_size);
            m_size += 4;
        }
    }
    // Flushes whole bytes and the last, zero-padded one.
    void Finish() {
        Reserve(8);
        while (m_bits >= 8) {
            m_bits -= 8;
            m_data[m_size++] = static_cast<uint8_t>(m_acc >> m_bits);
        }
        if (m_bits > 0) m_data[m_size++] = static_cast<uint8_t>(m_acc << (8 - m_bits));
        m_bits = 0;
        m_out.resize(m_size);
    }
    void Start(qint64 reserve) {
        m_size = m_out.size();
        m_out.resize(std::max<qint64>(m_size + reserve, 64));
        m_data = reinterpret_cast<uint8_t*>(m_out.data());
    }

private:
    void Reserve(qint64 n) {
        if (m_size + n <= m_out.size()) return;
        m_out.resize(m_out.size() * 2 + n);
        m_data = reinterpret_cast<uint8_t*>(m_out.data());
    }
    QByteArray& m_out;
    uint8_t* m_data = nullptr;
    qint64 m_size = 0;
    uint64_t m_acc = 0;
    int m_bits = 0;
};

// ---- The encoder: LZSS over a binary search tree of ring positions ----

constexpr int kNil = kRing; // no node
constexpr int kPad = 8;     // lets the match comparison read 8 bytes at a time

struct TEncoder {
    // The ring plus a copy of its first kLookAhead - 1 bytes, so a string
    // starting near the end reads on without wrapping. Positions past the
    // data stay as they are (zero at first), as in the classic encoder.
    uint8_t text[kRing + kLookAhead - 1 + kPad];
    // Children: [0] the smaller, [1] the larger-or-equal side. Entries
    // kRing + 1 + c are the roots of the strings starting with byte c.
    int16_t kids[kRing + 257][2];
    int16_t dad[kRing + 1];
    int16_t& lson(int p) { return kids[p][0]; }
    int16_t& rson(int p) { return kids[p][1]; }
    // The link from parent to its child p (indexed, not branched on: either
    // side is as likely).
    int16_t& ChildOf(int parent, int p) { return kids[parent][kids[parent][1] == p ? 1 : 0]; }
    int matchPosition = 0; // distance - 1
    int matchLength = 0;
    // Where Encode is: the next input byte, the oldest string (the ring
    // place filled next), the string being coded, bytes in the look-ahead.
    qint64 inAt = 0;
    int oldest = 0;
    int coding = kStart;
    int ahead = 0;
    THuffTree huff;

    void InitTree() {
        for (int i = kRing + 1; i <= kRing + 256; ++i)
            rson(i) = kNil;
        for (int i = 0; i < kRing; ++i)
            dad[i] = kNil;
    }

    // x > y ? larger : smaller, as a conditional move: the way down the
    // tree is the longest chain of dependent steps (the compiler makes a
    // branch of any condition written here).
    static int Pick(uint64_t x, uint64_t y, int larger, int smaller) {
#if defined(__GNUC__) && defined(__x86_64__)
        __asm__("cmpq %[y], %[x]\n\tcmova %[larger], %[smaller]"
                : [smaller] "+r"(smaller)
                : [x] "r"(x), [y] "r"(y), [larger] "r"(larger)
                : "cc");
        return smaller;
#else
        const int take = -static_cast<int>(x > y);
        return (larger & take) | (smaller & ~take);
#endif
    }

    // Inserts the string at r and finds the longest match among the nodes
    // passed on the way (ties: the nearest). A node equal over the whole
    // look-ahead is replaced by r.
    //
    // The tree is ordered by the strings (they do not change while their
    // node is in it), so every node below the current one lies between the
    // nearest smaller and larger nodes passed, and agrees with the key at
    // least as far as both of them do: the comparison starts there. That
    // finds the same first difference as comparing from position 1.
    //
    // Only the last string inserted before a code is sent needs its match;
    // the others (inside a match, and the first look-ahead) skip that work.
    template <bool kFindMatch> void InsertNode(int r) {
        const uint8_t* key = &text[r];
        int p = kRing + 1 + key[0];
        int side = 1; // a root has only its larger side
        int next = kids[p][1];
        rson(r) = lson(r) = kNil;
        // The best match so far as (length << 12) | (4095 - distance): the
        // longest, of those the nearest, is the largest. Lengths up to the
        // threshold count too; the caller sends those as a literal anyway.
        unsigned best = 0;
        int agreeBelow = 1; // with the nearest smaller node passed
        int agreeAbove = 1; // with the nearest larger node passed
        int lagged = 1;     // where the comparison starts
        for (;;) {
            if (next == kNil) {
                kids[p][side] = static_cast<int16_t>(r);
                dad[r] = static_cast<int16_t>(p);
                if constexpr (kFindMatch) SetMatch(best);
                return;
            }
            p = next;
            const int smaller = kids[p][0];
            const int larger = kids[p][1];
            const uint8_t* node = &text[p];
            // (4095 - distance), distance = ((r - p) mod 4096) - 1
            const unsigned nearness = static_cast<unsigned>(p - r) & (kRing - 1);
            // Eight bytes at a time from where they may first differ; words
            // read most significant byte first compare as the strings do.
            //
            // They agree at least as far as both nearest nodes do; the
            // comparison starts where they agreed one node earlier, which
            // is no further (the agreement only grows on the way down) and
            // is known before this node's comparison is: the next load need
            // not wait for it.
            int i = lagged;
            lagged = std::min(agreeBelow, agreeAbove); // below kLookAhead
            uint64_t x, y;
            for (;;) {
                x = qFromBigEndian<uint64_t>(key + i);
                y = qFromBigEndian<uint64_t>(node + i);
                if (x != y) {
                    i += std::countl_zero(x ^ y) / 8;
                    break;
                }
                i += 8;
                if (i >= kLookAhead) break;
            }
            if (i >= kLookAhead) { // equal over the whole look-ahead
                best = (static_cast<unsigned>(kLookAhead) << 12) | nearness;
                break;
            }
            if constexpr (kFindMatch)
                best = std::max(best, (static_cast<unsigned>(i) << 12) | nearness);
            // The side is a data-dependent coin toss: selected with masks,
            // as a branch there would be mispredicted on every other node
            // (plain conditions here are compiled into one).
            side = x > y;
            const int take = -side; // all ones when above
            agreeBelow = (i & take) | (agreeBelow & ~take);
            agreeAbove = (agreeAbove & take) | (i & ~take);
            next = Pick(x, y, larger, smaller);
        }
        if constexpr (kFindMatch) SetMatch(best);
        // r takes p's place in the tree.
        dad[r] = dad[p];
        lson(r) = lson(p);
        rson(r) = rson(p);
        dad[lson(p)] = static_cast<int16_t>(r);
        dad[rson(p)] = static_cast<int16_t>(r);
        ChildOf(dad[p], p) = static_cast<int16_t>(r);
        dad[p] = kNil;
    }

    void SetMatch(unsigned best) {
        matchLength = static_cast<int>(best >> 12);
        matchPosition = static_cast<int>(kRing - 1 - (best & (kRing - 1))); // distance - 1
    }

    void DeleteNode(int p) {
        if (dad[p] == kNil) return;
        int q;
        if (rson(p) == kNil) {
            q = lson(p);
        } else if (lson(p) == kNil) {
            q = rson(p);
        } else {
            q = lson(p);
            if (rson(q) != kNil) {
                do {
                    q = rson(q);
                } while (rson(q) != kNil);
                rson(dad[q]) = lson(q);
                dad[lson(q)] = dad[q];
                lson(q) = lson(p);
                dad[lson(p)] = static_cast<int16_t>(q);
            }
            rson(q) = rson(p);
            dad[rson(p)] = static_cast<int16_t>(q);
        }
        dad[q] = dad[p];
        ChildOf(dad[p], p) = static_cast<int16_t>(q);
        dad[p] = kNil;
    }

    void EncodeChar(TBitWriter& out, int c) {
        int up[kTable];
        int n = 0;
        uint64_t code = 0;
        int k = huff.prnt[c + kTable];
        // From the leaf up: an odd node is the second child, bit 1.
        do {
            code |= static_cast<uint64_t>(k & 1) << n;
            up[n++] = k;
        } while ((k = huff.prnt[k]) != kRoot);
        const int len = n;
        up[n++] = kRoot;
        if (len > 32) {
            out.Put(code >> 32, len - 32);
            out.Put(code & 0xFFFFFFFFu, 32);
        } else {
            out.Put(code, len);
        }
        huff.UpdatePath(up, n);
    }

    void EncodePosition(TBitWriter& out, int c) {
        const int upper = c >> 6;
        const int len = kPos.encLen[upper];
        out.Put(static_cast<uint64_t>(kPos.encCode[upper] >> (8 - len)), len);
        out.Put(static_cast<uint64_t>(c & 0x3F), 6);
    }

    // Drops the oldest string, takes in the next byte (if any) and inserts
    // the string one further on; false when the look-ahead ran empty.
    template <bool kFindMatch> bool Slide(const uint8_t* data, qint64 size) {
        DeleteNode(oldest);
        if (inAt < size) {
            const uint8_t c = data[inAt++];
            text[oldest] = c;
            if (oldest < kLookAhead - 1) text[oldest + kRing] = c;
        } else if (--ahead == 0) {
            return false;
        }
        oldest = (oldest + 1) & (kRing - 1);
        coding = (coding + 1) & (kRing - 1);
        InsertNode<kFindMatch>(coding);
        return true;
    }

    void Encode(const uint8_t* data, qint64 size, TBitWriter& out) {
        inAt = 0;
        huff.Start();
        InitTree();
        std::memset(text, 0, sizeof text);
        oldest = 0;
        coding = kStart;
        std::memset(text, ' ', static_cast<size_t>(coding));
        ahead = 0;
        while (ahead < kLookAhead && inAt < size)
            text[coding + ahead++] = data[inAt++];
        for (int i = 1; i <= kLookAhead; ++i)
            InsertNode<false>(coding - i);
        InsertNode<true>(coding);
        do {
            if (matchLength > ahead) matchLength = ahead;
            if (matchLength <= kThreshold) {
                matchLength = 1;
                EncodeChar(out, text[coding]);
            } else {
                EncodeChar(out, 255 - kThreshold + matchLength);
                EncodePosition(out, matchPosition);
            }
            // Slide past the bytes just coded; only the last string
            // inserted needs its match (the next code's).
            const int coded = matchLength;
            bool more = true;
            for (int i = 1; more && i < coded; ++i)
                more = Slide<false>(data, size);
            if (more) Slide<true>(data, size);
        } while (ahead > 0);
    }
};

// ---- Bit input, most significant bit first; zeros past the end ----

class TBitReader {
public:
    TBitReader(const uint8_t* in, qint64 size) : m_in(in), m_size(size) {}
    // At least 57 bits in the buffer afterwards.
    void Refill() {
        if (m_pos + 8 <= m_size) {
            const uint64_t v = qFromBigEndian<uint64_t>(m_in + m_pos);
            m_buf |= v >> m_bits;
            m_pos += (63 - m_bits) >> 3;
            m_bits |= 56;
            return;
        }
        while (m_bits <= 56) {
            const uint64_t b = m_pos < m_size ? m_in[m_pos] : 0;
            ++m_pos; // counts zero bytes past the end too; only compared above
            m_buf |= b << (56 - m_bits);
            m_bits += 8;
        }
    }
    // The buffered bits, the next one at the top.
    uint64_t Window() const { return m_buf; }
    // The next n (1..32) bits; the buffer must hold them.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_buf >> (64 - n)); }
    void Skip(int n) {
        m_buf <<= n;
        m_bits -= n;
    }

private:
    const uint8_t* m_in;
    qint64 m_size;
    qint64 m_pos = 0;
    uint64_t m_buf = 0;
    int m_bits = 0;
};

// The ring of the classic decoder always holds the last 4096 bytes of its
// output, so a match is copied straight from the output; only a match
// reaching back before its start sees the ring's first contents: 4036
// spaces just before it, and before those the 60 zeros of the coding area
// (still unwritten, as a distance is at most 4096).
inline uint8_t Initial(qint64 at) { // at < 0
    return at >= -static_cast<qint64>(kStart) ? ' ' : 0;
}

void CopyMatch(uint8_t* out, qint64 count, qint64 distance, qint64 length, qint64 outSize) {
    uint8_t* to = out + count;
    qint64 from = count - distance;
    if (from < 0) {
        for (qint64 k = 0; k < length; ++k, ++from)
            to[k] = from < 0 ? Initial(from) : out[from];
        return;
    }
    const uint8_t* src = out + from;
    // Eight bytes at a time when source and target do not overlap within a
    // word; the few bytes written past the match are inside the output and
    // are overwritten by what follows.
    if (distance >= 8 && outSize - count >= length + 7) {
        for (qint64 k = 0; k < length; k += 8)
            std::memcpy(to + k, src + k, 8);
        return;
    }
    for (qint64 k = 0; k < length; ++k)
        to[k] = src[k];
}

} // namespace

QByteArray Compress(const char* data, qint64 size) {
    if (size < 0 || size > static_cast<qint64>(0xFFFFFFFFu))
        throw ElzhException(QStringLiteral("LZH: input of ") + QString::number(size) +
                            QStringLiteral(" bytes cannot be compressed"));
    try {
        QByteArray out(4, '\0');
        qToLittleEndian(static_cast<uint32_t>(size), out.data());
        if (size == 0) return out;
        auto encoder = std::make_unique<TEncoder>();
        TBitWriter writer(out);
        writer.Start(size / 2 + 64);
        encoder->Encode(reinterpret_cast<const uint8_t*>(data), size, writer);
        writer.Finish();
        return out;
    } catch (const std::bad_alloc&) {
        throw ElzhException(QStringLiteral("LZH: out of memory"));
    }
}

void DecodeStream(const uint8_t* in, qint64 inSize, uint8_t* out, qint64 outSize) {
    if (outSize <= 0) return;
    THuffTree huff;
    huff.Start();
    TBitReader bits(in, std::max<qint64>(inSize, 0));
    int path[kTable];
    qint64 count = 0;
    while (count < outSize) {
        bits.Refill();
        // The way down is kept (leaf first, from the end of path) for the
        // update that follows. The bits come from a local copy of the
        // window; a tree of at most 0x8000 occurrences is far less than 57
        // levels deep, the refill inside only keeps a broken promise safe.
        int* up = path + kTable - 1;
        *up = kRoot;
        uint64_t window = bits.Window();
        int taken = 0;
        int c = huff.son[kRoot];
        while (c < kTable) {
            const int node = c + static_cast<int>(window >> 63);
            window <<= 1;
            *--up = node;
            c = huff.son[node];
            if (++taken == 56) [[unlikely]] {
                bits.Skip(taken);
                bits.Refill();
                window = bits.Window();
                taken = 0;
            }
        }
        bits.Skip(taken);
        c -= kTable;
        huff.UpdatePath(up, static_cast<int>(path + kTable - up));
        if (c < 256) {
            out[count++] = static_cast<uint8_t>(c);
            continue;
        }
        bits.Refill();
        const uint32_t top = bits.Peek(8);
        const int codeLen = kPos.decLen[top];
        const qint64 distance =
            ((static_cast<qint64>(kPos.decUpper[top]) << 6) | (bits.Peek(codeLen + 6) & 0x3F)) + 1;
        bits.Skip(codeLen + 6);
        const qint64 length = std::min<qint64>(c - 255 + kThreshold, outSize - count);
        CopyMatch(out, count, distance, length, outSize);
        count += length;
    }
}

qint64 BodyLength(const char* body, qint64 size) {
    if (!body || size < 4) return -1;
    return qFromLittleEndian<uint32_t>(body);
}

} // namespace kx::lzhuf
