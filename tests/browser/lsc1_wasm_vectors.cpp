// Writes the decoding script that the WebAssembly decoder's test plays, run through the
// native decoder as it is written, so that each step carries the native result: every frame
// of the shared desktop recording coded as a stream, then the malformed frames of the host
// tests (references to pictures not held, another geometry, cut short, changed bytes).
//   lsc1_wasm_vectors OUT
// OUT: "LWV1", then steps of 32-bit little-endian words:
//   0 width height bitCount                          open a decoder
//   1 length bytes... result pictureLength bytes...  decode one frame: the native result and,
//                                                    when it is 0, the native picture
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "lsc1.h"

namespace {

struct Script {
    FILE *out;
    Lsc1Decoder *decoder;
    unsigned steps;
};

void Word(Script *s, uint32_t value)
{
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    fwrite(bytes, 1, 4, s->out);
}

void Open(Script *s, const Lsc1Geometry &g)
{
    Lsc1DecoderClose(s->decoder);
    s->decoder = Lsc1DecoderOpen(g);
    if (!s->decoder) {
        fprintf(stderr, "lsc1_wasm_vectors: no decoder opens for %ux%u at %u bits\n", g.width, g.height, g.bitCount);
        exit(1);
    }
    Word(s, 0);
    Word(s, g.width);
    Word(s, g.height);
    Word(s, g.bitCount);
    s->steps++;
}

Lsc1Result Decode(Script *s, const std::vector<uint8_t> &frame)
{
    Lsc1Result result = Lsc1Decode(s->decoder, frame.data(), frame.size());
    Word(s, 1);
    Word(s, uint32_t(frame.size()));
    fwrite(frame.data(), 1, frame.size(), s->out);
    Word(s, uint32_t(result));
    uint32_t pictureLength = result == LSC1_OK ? Lsc1ImageBytes(Lsc1DecoderGeometry(s->decoder)) : 0;
    Word(s, pictureLength);
    fwrite(Lsc1DecodedPicture(s->decoder), 1, pictureLength, s->out);
    s->steps++;
    return result;
}

struct Encoder {
    Lsc1Encoder *enc;
    std::vector<uint8_t> out;
    explicit Encoder(const Lsc1Geometry &g) : enc(Lsc1EncoderOpen(g, {LSC1_DEFAULT_LEVEL})), out(Lsc1MaxFrameBytes(g))
    {
    }
    ~Encoder() { Lsc1EncoderClose(enc); }
    std::vector<uint8_t> Encode(const std::vector<uint8_t> &picture, const std::vector<uint8_t> *previous, bool key)
    {
        bool isKey = false;
        size_t n = enc ? Lsc1Encode(enc, picture.data(), previous ? previous->data() : nullptr, key, out.data(),
                                    out.size(), &isKey)
                       : 0;
        return std::vector<uint8_t>(out.begin(), out.begin() + long(n));
    }
};

// The recording's frames as DIBs: its rows are top-down and unpadded, a DIB's bottom-up.
std::vector<std::vector<uint8_t>> LoadCorpus(const Lsc1Geometry &g)
{
    std::vector<std::vector<uint8_t>> frames;
    FILE *pipe = popen("xz -dc '" LSC1_CORPUS "' 2>/dev/null", "r");
    if (!pipe)
        return frames;
    size_t row = size_t(g.width) * 3;
    std::vector<uint8_t> raw(row * g.height);
    while (fread(raw.data(), 1, raw.size(), pipe) == raw.size()) {
        std::vector<uint8_t> dib(Lsc1ImageBytes(g));
        for (uint32_t y = 0; y < g.height; y++)
            memcpy(dib.data() + size_t(g.height - 1 - y) * Lsc1RowBytes(g), raw.data() + y * row, row);
        frames.push_back(dib);
    }
    pclose(pipe);
    return frames;
}

// A drawn-looking picture: stripes, a gradient, sparse dots; then the same moved, with
// fresh noise where it came in.
std::vector<uint8_t> Drawn(const Lsc1Geometry &g, uint32_t seed, int dx, int dy)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> p(Lsc1ImageBytes(g));
    for (uint32_t y = 0; y < g.height; y++) {
        for (uint32_t x = 0; x < g.width; x++) {
            int sx = int(x) + dx, sy = int(y) + dy;
            uint32_t v = (sx / 7 + sy / 5) % 3 == 0 ? 240 : uint32_t((sx * 3 + sy * 2) & 0xFF);
            if (sx < 0 || sy < 0 || sx >= int(g.width) || sy >= int(g.height) || (sx * 31 + sy * 17) % 97 < 3)
                v = random() & 0xFF;
            for (uint32_t b = 0; b < 3; b++)
                p[size_t(y) * Lsc1RowBytes(g) + x * 3 + b] = uint8_t(v + 40 * b);
        }
    }
    return p;
}

void WriteMalformed(Script *s)
{
    Lsc1Geometry g = {96, 64, 24};
    std::vector<std::vector<uint8_t>> pictures = {Drawn(g, 7, 0, 0), Drawn(g, 8, 3, 2), Drawn(g, 9, -5, 4)};
    std::vector<std::vector<uint8_t>> frames;
    {
        Encoder e(g);
        frames.push_back(e.Encode(pictures[0], nullptr, true));
        frames.push_back(e.Encode(pictures[1], &pictures[0], false));
        frames.push_back(e.Encode(pictures[2], &pictures[1], false));
        frames.push_back(e.Encode(pictures[2], &pictures[2], false));
    }
    // Frames that refer to a picture the decoder does not hold.
    std::vector<std::vector<int>> references = {{1}, {3}, {0, 2}, {0, 1, 3}, {0, 1, 1}};
    for (const std::vector<int> &order : references) {
        Open(s, g);
        for (int f : order)
            Decode(s, frames[size_t(f)]);
    }
    // Another geometry.
    for (Lsc1Geometry other : {Lsc1Geometry{97, 64, 24}, Lsc1Geometry{96, 63, 24}, Lsc1Geometry{96, 64, 32}}) {
        Open(s, other);
        Decode(s, frames[0]);
    }
    // Cut short at many lengths.
    for (size_t f = 0; f < frames.size(); f++) {
        for (size_t length = 0; length < frames[f].size(); length += length < 64 ? 1 : 37) {
            Open(s, g);
            for (size_t k = 0; k < f; k++)
                Decode(s, frames[k]);
            Decode(s, std::vector<uint8_t>(frames[f].begin(), frames[f].begin() + long(length)));
        }
    }
    // Changed bytes, header and body.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 400; trial++) {
        size_t f = size_t(trial % 3);
        std::vector<uint8_t> frame = frames[f];
        size_t at = trial % 2 ? random() % 32 : random() % frame.size();
        frame[at] = uint8_t(frame[at] ^ (1u << (random() % 8)) ^ (trial % 5 == 0 ? random() : 0));
        Open(s, g);
        for (size_t k = 0; k < f; k++)
            Decode(s, frames[k]);
        Decode(s, frame);
        Decode(s, frames[f]);
    }
    // What is no frame at all.
    Open(s, g);
    Decode(s, std::vector<uint8_t>(64, 0xFF));
    Decode(s, std::vector<uint8_t>(1, 0));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: lsc1_wasm_vectors OUT\n");
        return 2;
    }
    Script s = {fopen(argv[1], "wb"), nullptr, 0};
    if (!s.out)
        return 1;
    fwrite("LWV1", 1, 4, s.out);
    Lsc1Geometry g = {320, 240, 24};
    std::vector<std::vector<uint8_t>> corpus = LoadCorpus(g);
    Open(&s, g);
    Encoder e(g);
    for (size_t i = 0; i < corpus.size(); i++) {
        if (Decode(&s, e.Encode(corpus[i], i ? &corpus[i - 1] : nullptr, i % 10 == 0)) != LSC1_OK) {
            fprintf(stderr, "lsc1_wasm_vectors: frame %zu does not decode natively\n", i + 1);
            return 1;
        }
    }
    WriteMalformed(&s);
    Lsc1DecoderClose(s.decoder);
    if (fclose(s.out) != 0)
        return 1;
    printf("recording_frames=%zu steps=%u\n", corpus.size(), s.steps);
    return 0;
}
