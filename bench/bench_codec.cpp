// The feed's packet codec: LZHUF compression and decompression of 64 KB of
// packed quote records (MB/s), the same through a straightforward coder
// written as the published one is (bit by bit, byte compares, a linear
// search in the tree update) for comparison, and packets decoded per second
// through ZizuvoCustom::LoadData and the field readers.
#include "kx_MemoryTransport.h"
#include "sr_Lzhuf.h"
#include "sr_Zizuvo.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

using kx::Zizuvo;
using kx::test::TMemoryTransport;

// ---- Realistic bodies: comQuotes records ----

struct TQuoteWalk {
    // A fixed seed makes every run produce the same bytes, so compression ratios can be compared
    // across runs.
    QRandomGenerator rng{42};
    double prices[6] = {1.0845, 1.2650, 151.20, 0.8830, 0.6540, 0.8570};
    double time = 46000.5;
};

// One comQuotes record: long ID, byte flags, date, single bid, single ask,
// and (flag 4) the stream name.
void PutQuote(Zizuvo& z, TQuoteWalk& w) {
    const int i = static_cast<int>(w.rng.bounded(6));
    // Prices above 10 move in steps of 0.01 and the others in steps of 0.0001. For example, 151.20
    // moves by -0.05 to +0.05 per quote, since bounded(11) gives 0..10.
    const double pip = w.prices[i] > 10 ? 0.01 : 0.0001;
    w.prices[i] += (static_cast<int>(w.rng.bounded(11)) - 5) * pip;
    // Adds 1 to 500 milliseconds per quote, expressed as a fraction of a day of 86,400,000 ms.
    w.time += (1 + w.rng.bounded(500)) / 86400000.0;
    // IDs run from 1 to 6 and are never 0, because a zero ID ends a packet's record list both here
    // and in BM_PacketsDecoded.
    z.PL(i + 1);
    z.PB(4);
    z.PD(w.time);
    // The float's bit pattern is sent as a long; the ask is 3 pips above the bid.
    z.PL(static_cast<qint32>(std::bit_cast<quint32>(static_cast<float>(w.prices[i]))));
    z.PL(static_cast<qint32>(std::bit_cast<quint32>(static_cast<float>(w.prices[i] + 3 * pip))));
    z.PT(QStringLiteral("GALVORIN"));
}

// count packets of `perPacket` quotes each, as they come off the wire.
QByteArray QuoteStream(int count, int perPacket, bool compress) {
    TMemoryTransport wire;
    Zizuvo z(&wire);
    z.Compress = compress;
    TQuoteWalk walk;
    for (int p = 0; p < count; ++p) {
        z.PC(7);
        for (int q = 0; q < perPacket; ++q)
            PutQuote(z, walk);
        // A zero ID closes the record list.
        z.PL(0);
        z.SendPacket();
    }
    QByteArray out;
    for (const QByteArray& s : wire.sent)
        out += s;
    return out;
}

// 64 KB of packet bodies (without their headers).
QByteArray QuoteBodies() {
    QByteArray out;
    const QByteArray stream = QuoteStream(400, 12, false);
    // Walks the stream packet by packet. Each packet starts with a little-endian 32-bit length
    // that counts the whole packet, and its body starts 6 bytes in. For example, length 100 gives
    // 94 body bytes and puts the next packet at at + 100.
    for (qsizetype at = 0; at + 6 <= stream.size() && out.size() < 65536;) {
        const qint32 length = qFromLittleEndian<qint32>(stream.constData() + at);
        out += stream.mid(at + 6, length - 6);
        at += length;
    }
    // The last body can overshoot 64 KB; left trims the result to exactly 65,536 bytes.
    return out.left(65536);
}

// ---- The straightforward coder, for comparison ----

namespace plain {

// NC = 256 - 2 + 60 = 314 symbols: 256 literal bytes plus match lengths 3..60. T = 627 tree nodes,
// with the root at R = 626.
constexpr int N = 4096, F = 60, TH = 2, NC = 256 - TH + F, T = NC * 2 - 1, R = T - 1;

// An adaptive Huffman tree whose nodes 0..T-1 stay sorted by ascending freq. son gives a node's
// first child, and a value >= T means leaf T + symbol. prnt maps both nodes and leaf entries T +
// symbol to the node above them.
struct Huff {
    unsigned freq[T + 1];
    int prnt[T + NC];
    int son[T];
    // Every symbol starts at frequency 1 in nodes 0..313. Internal nodes 314..626 pair nodes 2k
    // and 2k+1, so siblings are always adjacent and a node's parity tells which child it is.
    void Start() {
        for (int i = 0; i < NC; ++i) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        for (int i = 0, j = NC; j <= R; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        // freq[T] = 0xFFFF lies above every count and stops the search in Update. A prnt of 0 at
        // the root ends the climb there.
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }
    // First halves each leaf count, rounding up (for example 5 becomes 3), and packs the leaves
    // into the first nodes. It then rebuilds the internal nodes, inserting each sum where freq
    // stays ascending, and finally resets every parent link.
    void Reconst() {
        int j = 0;
        for (int i = 0; i < T; ++i)
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j++] = son[i];
            }
        for (int i = 0, jj = NC; jj < T; i += 2, ++jj) {
            const unsigned f = freq[jj] = freq[i] + freq[i + 1];
            int k = jj - 1;
            // Finds the last node whose count is not above f; the sum is inserted just after it.
            while (f < freq[k])
                --k;
            ++k;
            std::memmove(&freq[k + 1], &freq[k], (jj - k) * sizeof(unsigned));
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], (jj - k) * sizeof(int));
            son[k] = i;
        }
        for (int i = 0; i < T; ++i) {
            const int k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }
    void Update(int c) {
        // All counts are halved once the root reaches 0x8000.
        if (freq[R] == 0x8000) Reconst();
        c = prnt[c + T];
        do {
            // Each node on the path to the root gains 1. If that makes it larger than its right
            // neighbour, it is swapped with the last node still below the new count, which keeps
            // freq ascending, and the climb continues from the new place.
            const unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                // A swap moves whole subtrees: the children of both nodes get their parents
                // exchanged, and the second child is updated only for an internal node (son < T).
                const int i = son[c];
                prnt[i] = l;
                if (i < T) prnt[i + 1] = l;
                const int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T) prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
};

// Prefix codes for the upper 6 bits of a match position. counts[l] codes have length l, so there
// are 1+3+8+12+24+16 = 64 codes, handed out in order as left-aligned 8-bit values.
struct Codes {
    unsigned char len[64], code[64], dlen[256], dcode[256];
    Codes() {
        const int counts[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
        int index = 0;
        unsigned next = 0;
        for (int l = 3; l <= 8; ++l)
            for (int n = 0; n < counts[l]; ++n, ++index) {
                len[index] = static_cast<unsigned char>(l);
                code[index] = static_cast<unsigned char>(next);
                // A code of length l covers 2^(8-l) consecutive 8-bit values in dlen and dcode, so
                // peeking at 8 bits finds it. The 64 codes fill exactly
                // 1x32+3x16+8x8+12x4+24x2+16x1 = 256 entries.
                for (unsigned b = 0; b < (1u << (8 - l)); ++b) {
                    dlen[next + b] = static_cast<unsigned char>(l);
                    dcode[next + b] = static_cast<unsigned char>(index);
                }
                next += 1u << (8 - l);
            }
    }
};
const Codes codes;

// LZ77 over a 4096-byte ring with matches of up to 60 bytes, found through binary trees of
// strings. Literals and lengths go through the adaptive tree; positions go through Codes plus 6
// plain bits.
struct Encoder {
    // Holds N + F - 1 bytes because the first F - 1 bytes of the ring are mirrored past N. A
    // string starting near the end can then be compared without wrapping.
    unsigned char text[N + F - 1] = {};
    // Trees of ring positions. N marks no node, and rson[N+1+b] is the root for strings starting
    // with byte b.
    short lson[N + 1], rson[N + 257], dad[N + 1];
    int mpos = 0, mlen = 0;
    Huff h;
    std::vector<unsigned char> out;
    unsigned putbuf = 0;
    int putlen = 0;

    // Bits go out most significant first, one byte at a time; Run flushes the last partial byte.
    void PutBit(unsigned b) {
        putbuf = (putbuf << 1) | b;
        if (++putlen == 8) {
            out.push_back(static_cast<unsigned char>(putbuf));
            putbuf = 0;
            putlen = 0;
        }
    }
    void Put(unsigned long long v, int n) {
        while (n-- > 0)
            PutBit((v >> n) & 1);
    }
    // Adds the string at r to its tree and records the longest match: its length in mlen and its
    // distance minus 1 in mpos. For equal lengths the nearer match wins. A full 60-byte match
    // replaces the older node p with r, since r holds the same string closer.
    void Insert(int r) {
        int cmp = 1;
        const unsigned char* key = &text[r];
        int p = N + 1 + key[0];
        rson[r] = lson[r] = N;
        mlen = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != N)
                    p = rson[p];
                else {
                    rson[p] = static_cast<short>(r);
                    dad[r] = static_cast<short>(p);
                    return;
                }
            } else {
                if (lson[p] != N)
                    p = lson[p];
                else {
                    lson[p] = static_cast<short>(r);
                    dad[r] = static_cast<short>(p);
                    return;
                }
            }
            int i;
            for (i = 1; i < F; ++i)
                if ((cmp = key[i] - text[p + i]) != 0) break;
            // Only matches longer than 2 bytes are recorded.
            if (i > TH) {
                const int d = ((r - p) & (N - 1)) - 1;
                if (i > mlen) {
                    mpos = d;
                    if ((mlen = i) >= F) break;
                } else if (i == mlen && d < mpos) {
                    mpos = d;
                }
            }
        }
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = static_cast<short>(r);
        dad[rson[p]] = static_cast<short>(r);
        if (rson[dad[p]] == p)
            rson[dad[p]] = static_cast<short>(r);
        else
            lson[dad[p]] = static_cast<short>(r);
        dad[p] = N;
    }
    // Unlinks position p, doing nothing if p is in no tree. A node with two children is replaced
    // by the largest node of its left subtree.
    void Delete(int p) {
        if (dad[p] == N) return;
        int q;
        if (rson[p] == N)
            q = lson[p];
        else if (lson[p] == N)
            q = rson[p];
        else {
            q = lson[p];
            if (rson[q] != N) {
                do
                    q = rson[q];
                while (rson[q] != N);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = static_cast<short>(q);
            }
            rson[q] = rson[p];
            dad[rson[p]] = static_cast<short>(q);
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = static_cast<short>(q);
        else
            lson[dad[p]] = static_cast<short>(q);
        dad[p] = N;
    }
    // Builds the code bottom-up. Starting from the symbol's node, each step adds that node's
    // parity bit and moves to its parent, until the parent is the root. The bits collect from the
    // low end, so Put sends the bit next to the root first. The tree is updated only after
    // sending, just as Decode updates after reading, so both sides keep the same tree.
    void Char(int c) {
        unsigned long long code = 0;
        int n = 0;
        int k = h.prnt[c + T];
        do {
            code |= static_cast<unsigned long long>(k & 1) << n++;
        } while ((k = h.prnt[k]) != R);
        Put(code, n);
        h.Update(c);
    }
    void Run(const unsigned char* data, size_t size) {
        size_t next = 0;
        h.Start();
        for (int i = N + 1; i <= N + 256; ++i)
            rson[i] = N;
        for (int i = 0; i < N; ++i)
            dad[i] = N;
        // The ring starts as N - F spaces, followed by up to 60 input bytes at r = N - F. The 60
        // space strings before r are put into the trees so early input can match them.
        int s = 0, r = N - F, len = 0;
        std::memset(text, ' ', r);
        while (len < F && next < size)
            text[r + len++] = data[next++];
        for (int i = 1; i <= F; ++i)
            Insert(r - i);
        Insert(r);
        do {
            // Near the end of input, a match must not run past the bytes that are left.
            if (mlen > len) mlen = len;
            if (mlen <= TH) {
                // A match of 2 bytes or fewer is sent as one literal instead.
                mlen = 1;
                Char(text[r]);
            } else {
                // Lengths 3..60 become symbols 256..313; for example, mlen 5 gives 258. The
                // position follows: for mpos 200 that is code index 3 (200 >> 6), then 8 (200 &
                // 63) in 6 plain bits.
                Char(255 - TH + mlen);
                Put(codes.code[mpos >> 6] >> (8 - codes.len[mpos >> 6]), codes.len[mpos >> 6]);
                Put(mpos & 63, 6);
            }
            // For each consumed byte, the oldest string at s leaves the trees and the next input
            // byte takes its place. Once input ends, the window keeps sliding with len shrinking
            // until nothing is left.
            const int last = mlen;
            int i = 0;
            for (; i < last && next < size; ++i) {
                Delete(s);
                text[s] = data[next];
                if (s < F - 1) text[s + N] = data[next];
                ++next;
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                Insert(r);
            }
            while (i++ < last) {
                Delete(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len) Insert(r);
            }
        } while (len > 0);
        // A final partial byte is padded with zero bits at the low end.
        if (putlen) out.push_back(static_cast<unsigned char>(putbuf << (8 - putlen)));
    }
};

// Mirrors the encoder with the same initial tree and the same N - F spaces in the ring. It stops
// once outSize bytes are written, so trailing pad bits are never decoded as symbols.
void Decode(const unsigned char* in, size_t size, unsigned char* out, size_t outSize) {
    Huff h;
    h.Start();
    unsigned char ring[N];
    std::memset(ring, ' ', N - F);
    std::memset(ring + N - F, 0, F);
    size_t pos = 0;
    unsigned buf = 0;
    int have = 0;
    auto bit = [&]() -> unsigned {
        if (have == 0) {
            // Past the end of the input, 0 bits are supplied.
            buf = pos < size ? in[pos] : 0;
            ++pos;
            have = 8;
        }
        --have;
        return (buf >> have) & 1;
    };
    int r = N - F;
    size_t count = 0;
    while (count < outSize) {
        // Walks down from the root, taking son[c] or son[c] + 1 for each bit, until a leaf T +
        // symbol is reached.
        int c = h.son[R];
        while (c < T)
            c = h.son[c + bit()];
        c -= T;
        h.Update(c);
        if (c < 256) {
            out[count++] = static_cast<unsigned char>(c);
            ring[r] = static_cast<unsigned char>(c);
            r = (r + 1) & (N - 1);
            continue;
        }
        // Reads 8 bits to look up the code, then dlen - 2 more, so len + 6 bits in all. For
        // example, a 3-bit code reads 9 bits: its prefix and the 6 low position bits.
        unsigned top = 0;
        for (int b = 0; b < 8; ++b)
            top = (top << 1) | bit();
        unsigned v = top;
        for (int b = codes.dlen[top] - 2; b > 0; --b)
            v = (v << 1) | bit();
        const int p = (codes.dcode[top] << 6) | (v & 63);
        // The stored position is distance minus 1, so the copy starts at r - p - 1. The copy
        // length is c - 253; for example, symbol 256 copies 3 bytes.
        int from = (r - p - 1) & (N - 1);
        for (int k = 0; k < c - 253 && count < outSize; ++k) {
            const unsigned char b = ring[from];
            from = (from + 1) & (N - 1);
            out[count++] = b;
            ring[r] = b;
            r = (r + 1) & (N - 1);
        }
    }
}

} // namespace plain

// Built once on first use and shared by all the benchmarks.
const QByteArray& Bodies() {
    static const QByteArray bodies = QuoteBodies();
    return bodies;
}

void BM_LzhufCompress(benchmark::State& state) {
    const QByteArray& in = Bodies();
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::lzhuf::Compress(in));
    state.SetBytesProcessed(state.iterations() * in.size());
    // The ratio is compressed size over input size, and it includes the leading 4 bytes that the
    // decode benchmarks skip.
    state.counters["ratio"] = double(kx::lzhuf::Compress(in).size()) / in.size();
}
BENCHMARK(BM_LzhufCompress)->Unit(benchmark::kMicrosecond);

void BM_LzhufDecompress(benchmark::State& state) {
    const QByteArray& in = Bodies();
    const QByteArray body = kx::lzhuf::Compress(in);
    QByteArray out(in.size(), '\0');
    for (auto _ : state) {
        // Skips the first 4 bytes of the Compress result; the coded stream follows them.
        kx::lzhuf::DecodeStream(reinterpret_cast<const uint8_t*>(body.constData()) + 4,
                                body.size() - 4, reinterpret_cast<uint8_t*>(out.data()),
                                out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // The output is checked once after timing, so a decoder that produces different bytes is
    // reported as an error.
    if (out != in) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_LzhufDecompress)->Unit(benchmark::kMicrosecond);

void BM_PlainCompress(benchmark::State& state) {
    const QByteArray& in = Bodies();
    std::vector<unsigned char> last;
    for (auto _ : state) {
        // A new encoder per run starts with an empty out and an empty bit buffer. Run resets the
        // Huffman and search trees itself, but not these two.
        auto e = std::make_unique<plain::Encoder>();
        e->Run(reinterpret_cast<const unsigned char*>(in.constData()), in.size());
        last = std::move(e->out);
    }
    // The plain coder must produce, byte for byte, what kx::lzhuf::Compress writes after its first
    // 4 bytes.
    const QByteArray ours = kx::lzhuf::Compress(in).mid(4);
    if (QByteArray(reinterpret_cast<const char*>(last.data()), qsizetype(last.size())) != ours)
        state.SkipWithError("the plain coder's stream differs");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_PlainCompress)->Unit(benchmark::kMicrosecond);

void BM_PlainDecompress(benchmark::State& state) {
    const QByteArray& in = Bodies();
    const QByteArray body = kx::lzhuf::Compress(in);
    QByteArray out(in.size(), '\0');
    for (auto _ : state) {
        plain::Decode(reinterpret_cast<const unsigned char*>(body.constData()) + 4, body.size() - 4,
                      reinterpret_cast<unsigned char*>(out.data()), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_PlainDecompress)->Unit(benchmark::kMicrosecond);

// Packets of 12 quotes (uncompressed and compressed) arriving in 1460-byte
// segments; each packet is loaded and every field read.
void BM_PacketsDecoded(benchmark::State& state) {
    // Argument 0 sends plain packets and 1 sends compressed ones.
    const bool compressed = state.range(0) != 0;
    constexpr int kPackets = 2000;
    const QByteArray stream = QuoteStream(kPackets, 12, compressed);
    TMemoryTransport transport;
    Zizuvo z(&transport);
    z.SetMaxPacketLength(5000000);
    qint64 packets = 0;
    double sum = 0;
    for (auto _ : state) {
        // Feeding the transport is not timed. Cutting the stream into 1460-byte pieces means
        // packets often straddle pieces.
        state.PauseTiming();
        transport.Clear();
        for (qsizetype at = 0; at < stream.size(); at += 1460)
            transport.Arrive(stream.mid(at, 1460));
        state.ResumeTiming();
        // For each loaded packet, GetWord takes the leading field, then records are read until the
        // zero ID.
        while (z.LoadData()) {
            z.GetWord();
            while (const qint32 id = z.GetLong()) {
                const quint8 flags = z.GetByte();
                // Summing the fields keeps the reads from being optimised away.
                sum += z.GetDate() + z.GetSingle() + z.GetSingle() + id;
                if (flags & 4) benchmark::DoNotOptimize(z.GetStr());
            }
            ++packets;
        }
    }
    benchmark::DoNotOptimize(sum);
    // Every iteration must yield all 2,000 packets.
    if (packets != kPackets * qint64(state.iterations())) state.SkipWithError("packets were lost");
    state.SetItemsProcessed(packets);
    // Counts 12 quotes per packet, reported as a rate.
    state.counters["quotes/s"] =
        benchmark::Counter(double(packets) * 12, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PacketsDecoded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
