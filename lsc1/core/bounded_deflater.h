// Deflate as zlib does it at a level, with a proof, while it runs, of when the stream can no
// longer come out below a size: the floor's picture candidate, and the drawn part of the bodies,
// whose trials stop once they cannot win.
#pragma once

#include <cstdint>

struct Lsc1BoundedDeflater; // opaque: zlib's deflate state, compiled apart (bounded_deflater.cpp)

// Raw deflate at `level` with zlib's `memLevel`: 8 makes compress()'s stream, 9 the bodies'.
// Null when memory runs out.
Lsc1BoundedDeflater *Lsc1BoundedDeflaterOpen(int level, int memLevel);
void Lsc1BoundedDeflaterClose(Lsc1BoundedDeflater *d);
void Lsc1BoundedDeflaterSetLevel(Lsc1BoundedDeflater *d, int level);

// Deflates `count` rows of `used` bytes, `stride` bytes apart, into `out`: the stream's length
// when it is shorter than `room`, else 0, as soon as the symbols deflate holds prove that the
// stream takes `room` bytes or more.
uint32_t Lsc1DeflateRowsWithin(Lsc1BoundedDeflater *d, const uint8_t *rows, uint32_t stride, uint32_t used,
                               uint32_t count, uint8_t *out, uint32_t room);
// The same for `length` bytes in one piece.
uint32_t Lsc1DeflateWithin(Lsc1BoundedDeflater *d, const uint8_t *bytes, uint32_t length, uint8_t *out, uint32_t room);
