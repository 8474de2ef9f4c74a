#!/usr/bin/env python3
"""A plain, slow reference of the LZHUF coder (LZSS + adaptive Huffman,
1988), kept deliberately simple to check the program's fast one against.

Compressed body: 4-byte little-endian length of the data, then the bit
stream (nothing more for empty data).

    lzhuf_ref.py compress IN OUT
    lzhuf_ref.py decompress IN OUT
"""
import struct
import sys

N = 4096            # ring size
F = 60              # look-ahead
THRESHOLD = 2       # matches up to this long are sent as literals
N_CHAR = 256 - THRESHOLD + F   # 314 leaves: 256 literals, lengths 3..60
T = 2 * N_CHAR - 1             # 627 nodes
R = T - 1                      # the root
MAX_FREQ = 0x8000
NIL = N


def position_code():
    """Code of the upper 6 bits of (distance - 1): 1 code of 3 bits, 3 of 4,
    8 of 5, 12 of 6, 24 of 7 and 16 of 8, assigned in counting order."""
    lengths = [3] * 1 + [4] * 3 + [5] * 8 + [6] * 12 + [7] * 24 + [8] * 16
    codes = []
    code = 0
    previous = lengths[0]
    for length in lengths:
        code <<= length - previous
        previous = length
        codes.append(format(code, '0%db' % length))
        code += 1
    return codes


POSITION_CODES = position_code()


class Tree:
    """The adaptive Huffman tree. Nodes are kept in a list ordered by
    frequency; child[n] is the first of the two children of node n (the
    second is child[n] + 1); a leaf holds ('leaf', symbol)."""

    def __init__(self):
        self.freq = [0] * T
        self.child = [None] * T     # int (first child) or ('leaf', symbol)
        self.parent = [None] * T
        self.leaf_at = [None] * N_CHAR
        for s in range(N_CHAR):
            self.freq[s] = 1
            self.child[s] = ('leaf', s)
            self.leaf_at[s] = s
        i = 0
        for n in range(N_CHAR, T):
            self.freq[n] = self.freq[i] + self.freq[i + 1]
            self.child[n] = i
            self.parent[i] = n
            self.parent[i + 1] = n
            i += 2
        self.parent[R] = None

    def relink(self):
        for n in range(T):
            c = self.child[n]
            if isinstance(c, tuple):
                self.leaf_at[c[1]] = n
            else:
                self.parent[c] = n
                self.parent[c + 1] = n
        self.parent[R] = None

    def rebuild(self):
        """Halve the leaves' frequencies (rounding up) and build the tree
        again: join nodes two by two in order, each new node placed after
        every node of smaller or equal frequency."""
        leaves = [(self.freq[n], self.child[n]) for n in range(T)
                  if isinstance(self.child[n], tuple)]
        freq = [(f + 1) // 2 for f, _ in leaves]
        child = [c for _, c in leaves]
        i = 0
        while len(freq) < T:
            f = freq[i] + freq[i + 1]
            k = len(freq)
            while k > 0 and f < freq[k - 1]:
                k -= 1
            freq.insert(k, f)
            child.insert(k, i)
            i += 2
        self.freq = freq
        self.child = child
        self.relink()

    def code(self, symbol):
        bits = []
        n = self.leaf_at[symbol]
        while n != R:
            bits.append('1' if n % 2 else '0')
            n = self.parent[n]
        return ''.join(reversed(bits))

    def swap(self, a, b):
        """Exchange the subtrees at positions a and b (frequencies follow)."""
        self.freq[a], self.freq[b] = self.freq[b], self.freq[a]
        self.child[a], self.child[b] = self.child[b], self.child[a]
        for n in (a, b):
            c = self.child[n]
            if isinstance(c, tuple):
                self.leaf_at[c[1]] = n
            else:
                self.parent[c] = n
                self.parent[c + 1] = n

    def update(self, symbol):
        if self.freq[R] == MAX_FREQ:
            self.rebuild()
        n = self.leaf_at[symbol]
        while n is not None:
            self.freq[n] += 1
            k = self.freq[n]
            # Move the node past every later node now of smaller frequency
            # by exchanging it with the last of them.
            last = n
            while last + 1 < T and self.freq[last + 1] < k:
                last += 1
            if last != n:
                self.swap(n, last)
                n = last
            n = self.parent[n]


def compress(data):
    out = struct.pack('<I', len(data))
    if not data:
        return out
    bits = []
    tree = Tree()

    # The text buffer: the ring, then a copy of its first F - 1 bytes.
    # Bytes beyond the data keep what they held (zero at first).
    text = [0] * (N + F - 1)
    for i in range(N - F):
        text[i] = 0x20
    left = [NIL] * (N + 1)
    right = [NIL] * (N + 257)   # N + 1 + c: root of strings starting with c
    up = [NIL] * (N + 1)
    match = {'length': 0, 'position': 0}

    def insert(r):
        """Put the string at r into the search tree; remember the longest
        match met on the way (on equal length the nearest); a node equal to
        r over the whole look-ahead gives its place to r."""
        cmp = 1
        p = N + 1 + text[r]
        left[r] = right[r] = NIL
        match['length'] = 0
        while True:
            if cmp >= 0:
                if right[p] == NIL:
                    right[p] = r
                    up[r] = p
                    return
                p = right[p]
            else:
                if left[p] == NIL:
                    left[p] = r
                    up[r] = p
                    return
                p = left[p]
            i = 1
            while i < F:
                cmp = text[r + i] - text[p + i]
                if cmp != 0:
                    break
                i += 1
            if i > THRESHOLD:
                distance = ((r - p) % N) - 1
                if i > match['length']:
                    match['position'] = distance
                    match['length'] = i
                    if i >= F:
                        break
                elif i == match['length'] and distance < match['position']:
                    match['position'] = distance
        up[r] = up[p]
        left[r] = left[p]
        right[r] = right[p]
        up[left[p]] = r
        up[right[p]] = r
        if right[up[p]] == p:
            right[up[p]] = r
        else:
            left[up[p]] = r
        up[p] = NIL

    def delete(p):
        if up[p] == NIL:
            return
        if right[p] == NIL:
            q = left[p]
        elif left[p] == NIL:
            q = right[p]
        else:
            q = left[p]
            if right[q] != NIL:
                while right[q] != NIL:
                    q = right[q]
                right[up[q]] = left[q]
                up[left[q]] = up[q]
                left[q] = left[p]
                up[left[p]] = q
            right[q] = right[p]
            up[right[p]] = q
        up[q] = up[p]
        if right[up[p]] == p:
            right[up[p]] = q
        else:
            left[up[p]] = q
        up[p] = NIL

    def put_symbol(symbol):
        bits.append(tree.code(symbol))
        tree.update(symbol)

    def put_position(position):
        bits.append(POSITION_CODES[position >> 6])
        bits.append(format(position & 0x3F, '06b'))

    source = iter(data)
    s = 0
    r = N - F
    length = 0
    for byte in source:
        text[r + length] = byte
        length += 1
        if length == F:
            break
    for i in range(1, F + 1):
        insert(r - i)
    insert(r)
    while length > 0:
        if match['length'] > length:
            match['length'] = length
        if match['length'] <= THRESHOLD:
            match['length'] = 1
            put_symbol(text[r])
        else:
            put_symbol(255 - THRESHOLD + match['length'])
            put_position(match['position'])
        step = match['length']
        done = 0
        while done < step:
            byte = next(source, None)
            if byte is None:
                break
            delete(s)
            text[s] = byte
            if s < F - 1:
                text[s + N] = byte
            s = (s + 1) % N
            r = (r + 1) % N
            insert(r)
            done += 1
        while done < step:
            delete(s)
            s = (s + 1) % N
            r = (r + 1) % N
            length -= 1
            if length:
                insert(r)
            done += 1

    stream = ''.join(bits)
    stream += '0' * (-len(stream) % 8)
    return out + bytes(int(stream[i:i + 8], 2) for i in range(0, len(stream), 8))


def decompress(body):
    if len(body) < 4:
        raise ValueError('body under 4 bytes')
    size = struct.unpack('<I', body[:4])[0]
    stream = body[4:]
    position = [0]

    def bit():
        i = position[0]
        position[0] += 1
        byte = stream[i >> 3] if (i >> 3) < len(stream) else 0  # zeros past the end
        return (byte >> (7 - (i & 7))) & 1

    decode_position = {code: index for index, code in enumerate(POSITION_CODES)}
    tree = Tree()
    ring = [0x20] * (N - F) + [0] * F
    r = N - F
    out = bytearray()
    while len(out) < size:
        n = R
        while not isinstance(tree.child[n], tuple):
            n = tree.child[n] + bit()
        symbol = tree.child[n][1]
        tree.update(symbol)
        if symbol < 256:
            copies = [None]
            literal = symbol
        else:
            code = ''
            while code not in decode_position:
                code += str(bit())
            low = 0
            for _ in range(6):
                low = (low << 1) | bit()
            distance = (decode_position[code] << 6) | low
            start = (r - distance - 1) % N
            copies = [(start + k) % N for k in range(symbol - 255 + THRESHOLD)]
        for source in copies:
            if len(out) == size:
                break
            # A copy may read bytes it has just written.
            b = literal if source is None else ring[source]
            out.append(b)
            ring[r] = b
            r = (r + 1) % N
    return bytes(out)


def main(argv):
    if len(argv) != 4 or argv[1] not in ('compress', 'decompress'):
        sys.stderr.write('usage: lzhuf_ref.py compress|decompress IN OUT\n')
        return 2
    with open(argv[2], 'rb') as f:
        data = f.read()
    result = compress(data) if argv[1] == 'compress' else decompress(data)
    with open(argv[3], 'wb') as f:
        f.write(result)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
