// The picture deflated as zlib's compress() deflates it at a level, with a proof, while it runs,
// of when the stream can no longer come out below a size: the floor's picture candidate.
#pragma once

#include <cstdint>

struct Lsc1PictureDeflater; // opaque: zlib's deflate state, compiled apart (picture_deflater.cpp)

// Null when memory runs out.
Lsc1PictureDeflater *Lsc1PictureDeflaterOpen(int level);
void Lsc1PictureDeflaterClose(Lsc1PictureDeflater *d);
void Lsc1PictureDeflaterSetLevel(Lsc1PictureDeflater *d, int level);

// Deflates `rows` rows of `used` bytes, `stride` bytes apart, into `out`: the stream's length when
// it is shorter than `room`, else 0, as soon as the symbols deflate holds prove that the stream
// takes `room` bytes or more.
uint32_t Lsc1DeflateRowsWithin(Lsc1PictureDeflater *d, const uint8_t *rows, uint32_t stride, uint32_t used,
                               uint32_t count, uint8_t *out, uint32_t room);
