// zlib's own deflate, compiled from zlib's source with its names prefixed so that it stands beside
// the native library, and the bound read from its state as it runs: the bits it has written, and
// the fewest bits that the symbols of the block it holds open can take.
#include "bounded_deflater.h"

#include <algorithm>
#include <new>

extern "C" {
#include "deflate.h"
}

struct Lsc1BoundedDeflater {
    z_stream zs;
};

namespace {

// The block that deflate holds open, as far as its symbols were read: how often each literal and
// length code and each distance code occurs, the extra bits that come with them, and the input
// bytes they stand for. `written` is what the stream had written when the block opened.
struct OpenBlock {
    uint32_t litlen[L_CODES];
    uint32_t dist[D_CODES];
    uint64_t extraBits, inputBytes, symbols, matches, written;
    uint32_t read; // bytes of the symbol buffer read, three a symbol
};

// Extra bits of length codes 0 to 28 and of distance codes 0 to 29 (RFC 1951, 3.2.5).
uint32_t LengthExtra(uint32_t code)
{
    return code < 8 || code == LENGTH_CODES - 1 ? 0 : (code - 4) / 4;
}

uint32_t DistanceExtra(uint32_t code)
{
    return code < 4 ? 0 : code / 2 - 1;
}

// What has left the stream, what waits in its buffer, and the bits not yet a whole byte.
uint64_t WrittenBits(const z_stream &zs)
{
    const deflate_state *s = reinterpret_cast<const deflate_state *>(zs.state);
    return (uint64_t(zs.total_out) + s->pending) * 8 + uint64_t(s->bi_valid);
}

// Reads the symbols deflate added since the last look. Deflate writes bits only when it closes a
// block, so bits written since mean that the open block is a new one; looks come a piece of input
// apart (a row, or LOOK_BYTES), far less than the symbols a block holds, so no block opens and
// closes between them.
void ReadOpenBlock(const z_stream &zs, OpenBlock *b)
{
    const deflate_state *s = reinterpret_cast<const deflate_state *>(zs.state);
    uint64_t written = WrittenBits(zs);
    if (written != b->written) {
        *b = {};
        b->written = written;
    }
    for (; b->read < s->sym_next; b->read += 3) {
        const uch *symbol = s->sym_buf + b->read;
        uint32_t distance = uint32_t(symbol[0]) | uint32_t(symbol[1]) << 8, value = symbol[2];
        b->symbols++;
        if (distance == 0) {
            b->litlen[value]++;
            b->inputBytes++;
            continue;
        }
        uint32_t length = _length_code[value], far = d_code(distance - 1);
        b->matches++;
        b->litlen[LITERALS + 1 + length]++;
        b->dist[far]++;
        b->extraBits += LengthExtra(length) + DistanceExtra(far);
        b->inputBytes += value + MIN_MATCH;
    }
}

// What a prefix code can do best with symbols of these counts: Huffman's code, whose cost is the
// sum of the weights it merges (a lone symbol still takes a bit).
uint64_t HuffmanBits(const uint32_t *counts, uint32_t n)
{
    uint64_t leaves[L_CODES], merged[L_CODES];
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++)
        if (counts[i])
            leaves[k++] = counts[i];
    if (k < 2)
        return k ? leaves[0] : 0;
    std::sort(leaves, leaves + k);
    uint32_t leaf = 0, head = 0, tail = 0;
    uint64_t bits = 0;
    for (uint32_t m = 1; m < k; m++) {
        uint64_t pair = 0;
        for (int two = 0; two < 2; two++)
            pair += head < tail && (leaf == k || merged[head] < leaves[leaf]) ? merged[head++] : leaves[leaf++];
        merged[tail++] = pair;
        bits += pair;
    }
    return bits;
}

// A block of these symbols takes at least their cost under the best codes for them, with their
// extra bits and the end of the block, in a block of codes of any kind; stored, eight bits a byte.
uint64_t OpenBlockFloor(const OpenBlock &b)
{
    uint32_t litlen[L_CODES];
    std::copy(b.litlen, b.litlen + L_CODES, litlen);
    litlen[LITERALS]++; // the end of the block, the code after the literals
    uint64_t coded = HuffmanBits(litlen, L_CODES) + HuffmanBits(b.dist, D_CODES) + b.extraBits;
    return std::min(coded, 8 * b.inputBytes);
}

// What the floor can come to at most: the codes of a flat code over the literal and length
// alphabet (nine bits) and over the distances (five), or eight bits a byte stored. Where even that
// leaves the stream short, the Huffman codes need not be worked out.
uint64_t OpenBlockCeiling(const OpenBlock &b)
{
    return std::min(9 * (b.symbols + 1) + 5 * b.matches + b.extraBits, 8 * b.inputBytes);
}

// Input between looks at the bound, where it comes in one piece.
constexpr uint32_t LOOK_BYTES = 2048;

// Deflates `count` pieces of `used` bytes, `stride` bytes apart, the last of them `last` bytes long.
uint32_t DeflatePiecesWithin(z_stream *zs, const uint8_t *base, uint32_t stride, uint32_t used, uint32_t count,
                             uint32_t last, uint8_t *out, uint32_t room)
{
    deflateReset(zs);
    zs->next_out = out;
    zs->avail_out = room;
    uint64_t needed = uint64_t(room) * 8, retry = 0;
    OpenBlock block = {};
    int status = Z_OK;
    for (uint32_t y = 0; y < count && status == Z_OK && zs->avail_out > 0; y++) {
        zs->next_in = const_cast<uint8_t *>(base) + size_t(y) * stride;
        zs->avail_in = y + 1 == count ? last : used;
        status = deflate(zs, y + 1 == count ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK)
            break;
        uint64_t opened = block.written;
        ReadOpenBlock(*zs, &block);
        if (block.written != opened)
            retry = 0;
        uint64_t ceiling = block.written + OpenBlockCeiling(block);
        if (ceiling < needed || ceiling < retry)
            continue;
        uint64_t floor = block.written + OpenBlockFloor(block);
        if (floor >= needed)
            return 0;
        // Worked out again once the ceiling has grown by what the floor lacks, so that a block
        // far from the proof is not worked out piece after piece.
        retry = ceiling + (needed - floor);
    }
    return status == Z_STREAM_END ? uint32_t(zs->total_out) : 0;
}

} // namespace

Lsc1BoundedDeflater *Lsc1BoundedDeflaterOpen(int level, int memLevel)
{
    Lsc1BoundedDeflater *d = new (std::nothrow) Lsc1BoundedDeflater();
    if (!d)
        return nullptr;
    if (deflateInit2(&d->zs, level, Z_DEFLATED, -MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY) == Z_OK)
        return d;
    delete d;
    return nullptr;
}

void Lsc1BoundedDeflaterClose(Lsc1BoundedDeflater *d)
{
    if (!d)
        return;
    deflateEnd(&d->zs);
    delete d;
}

void Lsc1BoundedDeflaterSetLevel(Lsc1BoundedDeflater *d, int level)
{
    // A reset stream takes new parameters without flushing anything.
    deflateReset(&d->zs);
    deflateParams(&d->zs, level, Z_DEFAULT_STRATEGY);
}

uint32_t Lsc1DeflateRowsWithin(Lsc1BoundedDeflater *d, const uint8_t *rows, uint32_t stride, uint32_t used,
                               uint32_t count, uint8_t *out, uint32_t room)
{
    return DeflatePiecesWithin(&d->zs, rows, stride, used, count, used, out, room);
}

uint32_t Lsc1DeflateWithin(Lsc1BoundedDeflater *d, const uint8_t *bytes, uint32_t length, uint8_t *out, uint32_t room)
{
    uint32_t pieces = length ? (length + LOOK_BYTES - 1) / LOOK_BYTES : 1;
    return DeflatePiecesWithin(&d->zs, bytes, LOOK_BYTES, LOOK_BYTES, pieces, length - (pieces - 1) * LOOK_BYTES,
                               out, room);
}
