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

constexpr int kNil = kRing;         // no node; its own children are kNil
constexpr int kSpare = kRing + 257; // takes the link writes a case does not need
constexpr int kPad = 8;             // lets the match comparison read 8 bytes at a time

struct TEncoder {
    // The ring plus a copy of its first kLookAhead - 1 bytes, so a string
    // starting near the end reads on without wrapping. Positions past the
    // data stay as they are (zero at first), as in the classic encoder.
    uint8_t text[kRing + kLookAhead - 1 + kPad];
    // Children: [0] the smaller, [1] the larger-or-equal side. Entries
    // kRing + 1 + c are the roots of the strings starting with byte c.
    int16_t kids[kRing + 258][2];
    int16_t dad[kRing + 1];
    int16_t& lson(int p) { return kids[p][0]; }
    int16_t& rson(int p) { return kids[p][1]; }
    // The link from parent to its child p (indexed, not branched on: either
    // side is as likely).
    int16_t& ChildOf(int parent, int p) { return kids[parent][kids[parent][1] == p ? 1 : 0]; }
    // Both links of p as one word (smaller in the low half).
    uint32_t Links(intptr_t p) const {
        uint32_t links;
        std::memcpy(&links, kids[p], sizeof links);
        return links;
    }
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
        kids[kNil][0] = kids[kNil][1] = kNil; // a walk down from kNil stays there
        for (int i = 0; i < kRing; ++i)
            dad[i] = kNil;
    }

    // The way down the tree is the longest chain of dependent steps, and
    // the side taken at each node is a coin toss that a branch would
    // mispredict on every other node; the compiler makes a branch of any
    // condition written here, so on x86-64 the step is spelled out as
    // conditional moves on one comparison.
    struct TWalk {
        intptr_t agreeBelow = 1; // with the nearest smaller node passed
        intptr_t agreeAbove = 1; // with the nearest larger node passed
        uint8_t above = 1;       // the last step's side (a root has only its larger side)
        // From a node that agrees with the key for i bytes and compares as
        // x to y: larger if x > y, else smaller; i becomes the agreement on
        // that side.
        intptr_t Step(uint64_t x, uint64_t y, intptr_t larger, intptr_t smaller, intptr_t i) {
#if defined(__GNUC__) && defined(__x86_64__)
            __asm__("cmpq %[y], %[x]\n\t"
                    "cmova %[larger], %[smaller]\n\t"
                    "cmova %[i], %[below]\n\t"
                    "cmovbe %[i], %[abv]\n\t"
                    "seta %[side]"
                    : [smaller] "+r"(smaller), [below] "+r"(agreeBelow), [abv] "+r"(agreeAbove),
                      [side] "=q"(above)
                    : [x] "r"(x), [y] "r"(y), [larger] "r"(larger), [i] "r"(i)
                    : "cc");
            return smaller;
#else
            above = x > y;
            const intptr_t take = -static_cast<intptr_t>(above);
            agreeBelow = (i & take) | (agreeBelow & ~take);
            agreeAbove = (agreeAbove & take) | (i & ~take);
            return (larger & take) | (smaller & ~take);
#endif
        }
    };

    // Where key and node first differ from offset i on (at least
    // kLookAhead: nowhere in the look-ahead), and the words compared there.
    // Eight bytes at a time; words read most significant byte first
    // compare as the strings do.
    struct TDiffer {
        intptr_t at;
        uint64_t x, y;
    };
    static TDiffer Differ(const uint8_t* key, const uint8_t* node, intptr_t i) {
        for (;;) {
            const uint64_t x = qFromBigEndian<uint64_t>(key + i);
            const uint64_t y = qFromBigEndian<uint64_t>(node + i);
            if (x != y) return {i + std::countl_zero(x ^ y) / 8, x, y};
            i += 8;
            if (i >= kLookAhead) return {i, x, y};
        }
    }

    // Inserts the string at r and finds the longest match among the nodes
    // passed on the way (ties: the nearest). A node equal over the whole
    // look-ahead is replaced by r.
    //
    // The tree is ordered by the strings (they do not change while their
    // node is in it), so every node below the current one lies between the
    // nearest smaller and larger nodes passed, and agrees with the key at
    // least as far as both of them do: the comparison starts there. That
    // finds the same first difference as comparing from position 1. It
    // starts where they agreed one node earlier, which is no further (the
    // agreement only grows on the way down) and is known before this
    // node's comparison is: the next load need not wait for it.
    //
    // Only the last string inserted before a code is sent needs its match;
    // the others (inside a match, and the first look-ahead) skip that work.
    template <bool kFindMatch> void InsertNode(int r) {
        const uint8_t* key = &text[r];
        intptr_t p = kRing + 1 + key[0];
        intptr_t next = kids[p][1];
        // The best match so far as (length << 12) | (4095 - distance): the
        // longest, of those the nearest, is the largest. Lengths up to the
        // threshold count too; the caller sends those as a literal anyway.
        unsigned best = 0;
        TWalk walk;
        intptr_t lagged = 1; // where the comparison starts
        bool equal = false;
        while (next != kNil) {
            p = next;
            const intptr_t smaller = kids[p][0];
            const intptr_t larger = kids[p][1];
            // (4095 - distance), distance = ((r - p) mod 4096) - 1
            const unsigned nearness = static_cast<unsigned>(p - r) & (kRing - 1);
            const TDiffer d = Differ(key, &text[p], lagged);
            lagged = std::min(walk.agreeBelow, walk.agreeAbove); // below kLookAhead
            if (d.at >= kLookAhead) {
                best = (static_cast<unsigned>(kLookAhead) << 12) | nearness;
                equal = true;
                break;
            }
            if constexpr (kFindMatch)
                best = std::max(best, (static_cast<unsigned>(d.at) << 12) | nearness);
            next = walk.Step(d.x, d.y, larger, smaller, d.at);
        }
        if constexpr (kFindMatch) SetMatch(best);
        Link(r, p, walk.above, equal);
    }

    void SetMatch(unsigned best) {
        matchLength = static_cast<int>(best >> 12);
        matchPosition = static_cast<int>(kRing - 1 - (best & (kRing - 1))); // distance - 1
    }

    // Puts r below p on the given side, or in p's place when equal.
    void Link(int r, intptr_t p, int above, bool equal) {
        rson(r) = lson(r) = kNil;
        if (!equal) {
            kids[p][above] = static_cast<int16_t>(r);
            dad[r] = static_cast<int16_t>(p);
            return;
        }
        dad[r] = dad[p];
        lson(r) = lson(p);
        rson(r) = rson(p);
        dad[lson(p)] = static_cast<int16_t>(r);
        dad[rson(p)] = static_cast<int16_t>(r);
        ChildOf(dad[p], p) = static_cast<int16_t>(r);
        dad[p] = kNil;
    }

    // ---- Two strings looked up side by side ----
    //
    // One lookup is a chain of dependent loads that leaves most of the
    // processor idle; two independent ones overlap. Inside a match the next
    // two strings only need their places in the tree, and the second's
    // place almost never depends on the first slide: both are looked up in
    // the tree as it is before either slide. The first lookup is exact; the
    // second is kept when no link on its way has changed after the first
    // insertion and the second slide's deletion, and is repeated otherwise,
    // so the tree stays the classic encoder's.

    // The agreement with the nearest smaller ([0]) and larger ([1]) node
    // passed, and the last side taken. In memory, indexed by the side: it
    // is needed a node later only, and the registers go to the two chains.
    struct TAgree {
        intptr_t with[2] = {1, 1};
        int above = 1;
    };

    // One step of such a lookup: from node next (with the given links) to
    // its child on the key's side, maybe kNil. False, with next unchanged,
    // when the key equals the node over the whole look-ahead.
    [[gnu::always_inline]] bool StepDown(const uint8_t* key, intptr_t& next, intptr_t& lagged,
                                         TAgree& agree, uint32_t links) {
        const TDiffer d = Differ(key, &text[next], lagged);
        lagged = std::min(agree.with[0], agree.with[1]);
        if (d.at >= kLookAhead) return false;
        intptr_t child = static_cast<int16_t>(links);
        const intptr_t larger = static_cast<int16_t>(links >> 16);
#if defined(__GNUC__) && defined(__x86_64__)
        uint8_t above;
        __asm__("cmpq %[y], %[x]\n\t"
                "cmova %[larger], %[child]\n\t"
                "seta %[above]"
                : [child] "+r"(child), [above] "=q"(above)
                : [x] "r"(d.x), [y] "r"(d.y), [larger] "r"(larger)
                : "cc");
#else
        const int above = d.x > d.y;
        child = above ? larger : child;
#endif
        agree.with[above] = d.at;
        agree.above = above;
        next = child;
        return true;
    }

    static constexpr int kPathMax = 48; // a longer way is looked up again

    // Two slides inside a match, with input for both.
    void SlidePair(const uint8_t* data) {
        DeleteNode(oldest);
        const int second = (oldest + 1) & (kRing - 1);
        const uint8_t c1 = data[inAt];
        const uint8_t c2 = data[inAt + 1];
        inAt += 2;
        TakeByte(oldest, c1);
        // The second string ends with the byte that replaces the oldest
        // string's first byte, which no comparison reads (they start at 1).
        TakeByte(second, c2);
        const int r1 = (coding + 1) & (kRing - 1);
        const int r2 = (coding + 2) & (kRing - 1);
        const uint8_t* key1 = &text[r1];
        const uint8_t* key2 = &text[r2];
        // Each lookup's last node (at first the root of its first byte,
        // which has a larger side only) and the next one.
        intptr_t p1 = kRing + 1 + key1[0], p2 = kRing + 1 + key2[0];
        intptr_t next1 = kids[p1][1], next2 = kids[p2][1];
        intptr_t lagged1 = 1, lagged2 = 1;
        TAgree agree1, agree2;
        bool equal1 = false, equal2 = false;
        // The second lookup's way, with the links seen there.
        int16_t way[kPathMax];
        uint32_t seen[kPathMax];
        way[0] = static_cast<int16_t>(p2);
        seen[0] = Links(p2);
        int n = 1;
        // Side by side while both go on, then each alone.
        while (next1 != kNil && next2 != kNil) {
            const uint32_t links1 = Links(next1);
            const uint32_t links2 = Links(next2);
            if (n < kPathMax) {
                way[n] = static_cast<int16_t>(next2);
                seen[n] = links2;
            }
            ++n;
            p1 = next1;
            p2 = next2;
            if (!StepDown(key1, next1, lagged1, agree1, links1)) [[unlikely]] {
                equal1 = true;
                next1 = kNil;
            }
            if (!StepDown(key2, next2, lagged2, agree2, links2)) [[unlikely]] {
                equal2 = true;
                next2 = kNil;
            }
        }
        while (next1 != kNil) {
            p1 = next1;
            if (!StepDown(key1, next1, lagged1, agree1, Links(next1))) {
                equal1 = true;
                break;
            }
        }
        while (next2 != kNil) {
            const uint32_t links2 = Links(next2);
            if (n < kPathMax) {
                way[n] = static_cast<int16_t>(next2);
                seen[n] = links2;
            }
            ++n;
            p2 = next2;
            if (!StepDown(key2, next2, lagged2, agree2, links2)) {
                equal2 = true;
                break;
            }
        }
        Link(r1, p1, agree1.above, equal1);
        if (equal1 && equal2 && p1 == p2 && n <= kPathMax) {
            // Both strings equal the node that the first replaced: the
            // second's way now leads to the first, which it replaces.
            uint32_t& parent = seen[n - 2];
            if ((parent >> 16) == static_cast<uint32_t>(p1))
                parent = (parent & 0xFFFFu) | (static_cast<uint32_t>(r1) << 16);
            else
                parent = (parent & 0xFFFF0000u) | static_cast<uint32_t>(r1);
            way[n - 1] = static_cast<int16_t>(r1);
            p2 = r1;
        }
        DeleteNode(second);
        uint32_t changed = n > kPathMax;
        for (int k = 0; k < std::min(n, kPathMax); ++k)
            changed |= Links(way[k]) ^ seen[k];
        if (changed == 0)
            Link(r2, p2, agree2.above, equal2);
        else
            InsertNode<false>(r2);
        oldest = (second + 1) & (kRing - 1);
        coding = r2;
    }

    // Takes node p out of the tree: its place goes to its only child, or
    // with two children to the largest node of its smaller side.
    //
    // Which of these it is, and how far down that largest node lies, vary
    // without a pattern, so all cases go one way without branches: the
    // walk to the largest node is four steps as one chain of loads (kNil
    // leads to itself; longer walks are rare and go on in a loop), and the
    // link writes that a case does not need go to kSpare and dad[kNil].
    void DeleteNode(int p) {
        if (dad[p] == kNil) return;
        const int smaller = lson(p);
        const int larger = rson(p);
        // kNil is the one value with bit 12 set: the tests are bit tests
        // (the compiler makes branches of joined comparisons).
        const int missing = (smaller | larger) & kNil; // 0 with two children
        const int a1 = rson(smaller);
        const int a2 = rson(a1);
        const int a3 = rson(a2);
        const int a4 = rson(a3);
        int q = smaller;
        q = Either(a1 & kNil, q, a1);
        q = Either(a2 & kNil, q, a2);
        q = Either(a3 & kNil, q, a3);
        q = Either(a4 & kNil, q, a4);
        if (((missing | rson(q)) & kNil) == 0) [[unlikely]] {
            do {
                q = rson(q);
            } while (rson(q) != kNil);
        }
        // With two children and q below the smaller child, q's smaller
        // side takes q's place and q takes the smaller child.
        const int deep = missing | (q == smaller ? kNil : 0);
        const int up = dad[q];
        const int down = lson(q);
        rson(Either(deep, kSpare, up)) = static_cast<int16_t>(down);
        dad[Either(deep, kNil, down)] = static_cast<int16_t>(up);
        lson(Either(deep, kSpare, q)) = static_cast<int16_t>(smaller);
        dad[Either(deep, kNil, smaller)] = static_cast<int16_t>(q);
        // With two children q also takes the larger child; with one, that
        // child takes p's place (or none does).
        rson(Either(missing, kSpare, q)) = static_cast<int16_t>(larger);
        dad[Either(missing, kNil, larger)] = static_cast<int16_t>(q);
        q = Either(missing, Either(smaller & kNil, larger, smaller), q);
        dad[q] = dad[p];
        ChildOf(dad[p], p) = static_cast<int16_t>(q);
        dad[p] = kNil;
    }

    // flag (0 or kNil) ? a : b, without a branch.
    static int Either(int flag, int a, int b) {
        return b ^ ((a ^ b) & -(flag >> 12));
    }

    // The next input byte goes to ring place at (and its copy).
    void TakeByte(int at, uint8_t c) {
        text[at] = c;
        if (at < kLookAhead - 1) text[at + kRing] = c;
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
            TakeByte(oldest, data[inAt++]);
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
            // inserted needs its match (the next code's). The others go in
            // pairs while there is input for both.
            const int coded = matchLength;
            bool more = true;
            int i = 1;
            for (; i + 1 < coded && inAt + 1 < size; i += 2)
                SlidePair(data);
            for (; more && i < coded; ++i)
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
