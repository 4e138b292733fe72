// The choice of each frame's coding: which codings of its body and of its picture are measured,
// by which rules, and which one is sent.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "body_coding.h"
#include "frame_choice.h"

namespace {

// Decoding the models takes about a decision per bit of the natural-image residuals, about
// twenty-four for each literal of the drawn model (a decision per bit, each mixing three
// predictions) and about half of one for each other drawn byte. Past MODEL_DECISIONS of them in
// all (some 7 ms on the build machine), a frame deflates its drawn part instead; past them for its
// natural part alone, it deflates that as in version 1, so that no frame takes much over that to
// decode.
constexpr uint64_t MODEL_DECISIONS = 700000;
constexpr uint64_t LITERAL_DECISIONS = 24;

uint64_t NaturalDecisions(const Lsc1Encoder *enc, const Lsc1Body &body)
{
    const uint8_t *natural = enc->packed.data() + body.fixed + Lsc1StreamBytes(body, 0);
    uint64_t decisions = 0;
    for (uint32_t i = 0; i < Lsc1StreamBytes(body, 1); i++) {
        int v = int8_t(natural[i]);
        decisions += 2 + (v ? 32 - uint32_t(__builtin_clz(uint32_t(v < 0 ? -v : v))) : 0);
    }
    return decisions;
}

// The drawn part's model takes about a fifth off what deflate makes of it, at several times
// the time: frames with little drawn content keep deflate, which costs them little. The level sets
// where the line lies, by the drawn residuals' bytes: never at the fastest levels, always at
// the smallest. Frames whose models would take long to decode keep deflate too, among them a
// whole screen of text, which the model takes byte by byte where runs of zeros go at once, and
// which deflate does about as well on in a fraction of the time.
bool DrawnContentWorthTheModel(const Lsc1Encoder *enc, const Lsc1Body &body, uint64_t naturalDecisions)
{
    constexpr uint32_t NEVER = UINT32_MAX;
    constexpr uint32_t FROM_BYTES[LSC1_SMALLEST_LEVEL] = {NEVER, NEVER, NEVER, 16384, 8192, 4096, 2048, 1024, 0};
    uint32_t drawn = Lsc1StreamBytes(body, 0), literals = 0;
    if (drawn < FROM_BYTES[enc->settings.level - LSC1_FASTEST_LEVEL])
        return false;
    const uint8_t *residuals = enc->packed.data() + body.fixed;
    for (uint32_t i = 0; i < drawn; i++)
        literals += residuals[i] != 0;
    return naturalDecisions + LITERAL_DECISIONS * literals + (drawn - literals) / 2 <= MODEL_DECISIONS;
}

// Fewer bytes than version 1's Huffman code can make of `length` bytes: no prefix code takes
// fewer bits than their order-0 entropy, counted per block, and a Huffman-only stream ends a
// block every HUFFMAN_BLOCK bytes (its symbol buffer at memory level 9). A byte less, so that
// rounding never makes it more.
constexpr uint32_t HUFFMAN_BLOCK = 32767;

uint32_t HuffmanFloor(const uint8_t *bytes, uint32_t length)
{
    double bits = 0;
    for (uint32_t start = 0; start < length; start += HUFFMAN_BLOCK) {
        uint32_t n = length - start < HUFFMAN_BLOCK ? length - start : HUFFMAN_BLOCK, counts[256] = {};
        for (uint32_t i = 0; i < n; i++)
            counts[bytes[start + i]]++;
        for (uint32_t c : counts)
            if (c)
                bits += double(c) * std::log2(double(n) / double(c));
    }
    uint32_t floor = uint32_t(bits / 8);
    return floor > 0 ? floor - 1 : 0;
}

// Version 2's coded streams, or the body as it is when they do not make it smaller. The
// natural-image residuals go through their model or, where that comes out larger (or would
// take long), through version 1's Huffman code: both are measured.
uint32_t WritePayload2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Body &body, uint8_t *out, uint8_t *method)
{
    uint32_t whole = Lsc1BodyBytes(body), coded = 0;
    *method = METHOD_CODED;
    uint64_t decisions = NaturalDecisions(enc, body);
    if (decisions > MODEL_DECISIONS) {
        coded = Lsc1CodeVersion1(enc, body, out, whole);
        *method = METHOD_DEFLATED;
    } else if (DrawnContentWorthTheModel(enc, body, decisions)) {
        coded = Lsc1ModelVersion2(enc, grid, body, out, whole);
        *method = METHOD_MODELLED;
    } else {
        coded = Lsc1CodeVersion2(enc, grid, body, out, whole);
        uint32_t first = coded ? 4 + Lsc1Get32(out) : 0, second = Lsc1StreamBytes(body, 1);
        const uint8_t *natural = enc->packed.data() + body.fixed + Lsc1StreamBytes(body, 0);
        // Where the model already took the residuals below what any Huffman code could, the
        // code is not tried.
        uint32_t huffman = coded > first && second && HuffmanFloor(natural, second) < coded - first
                               ? Lsc1Deflate(&enc->huffman, natural, second, enc->spare.data(), coded - first)
                               : 0;
        if (huffman && first + huffman < coded) {
            std::memcpy(out + first, enc->spare.data(), huffman);
            coded = first + huffman;
            *method = METHOD_DEFLATED;
        }
    }
    if (coded)
        return coded;
    std::memcpy(out, enc->packed.data(), whole);
    *method = METHOD_STORED;
    return whole;
}

// Version 1's own frames: its coded streams, or the body as it is when they do not make it
// smaller.
uint32_t WritePayload1(Lsc1Encoder *enc, const Lsc1Body &body, uint8_t *out, uint8_t *method)
{
    uint32_t whole = Lsc1BodyBytes(body), coded = Lsc1CodeVersion1(enc, body, out, whole);
    *method = coded ? METHOD_CODED : METHOD_STORED;
    if (coded)
        return coded;
    std::memcpy(out, enc->packed.data(), whole);
    return whole;
}

// The fewest bytes that any deflate stream of `length` bytes takes: every symbol of any block
// takes a bit at least, a match (of at most 258 bytes) two, a length and a distance code, and the
// stream a block's header and end; stored and fixed blocks take more.
uint32_t DeflateFloor(uint32_t length)
{
    constexpr uint32_t LONGEST_MATCH = 258;
    uint32_t rest = length % LONGEST_MATCH, bits = 3 + 1 + 2 * (length / LONGEST_MATCH) + (rest < 2 ? rest : 2);
    return bits / 8;
}

// Version 1's frame of the same picture, exactly as the version-1 encoder writes it (its coded
// streams, or its body stored where they do not fit), measured into `spare` when it takes fewer
// than `reach` bytes: its length, else 0.
uint32_t MeasureVersion1(Lsc1Encoder *enc, const Lsc1Frame &f, Lsc1Search search, uint32_t reach, uint8_t *method)
{
    Lsc1Body body = Lsc1PackBody(enc, f, BODY_OF_VERSION_1, search);
    uint32_t whole = Lsc1BodyBytes(body);
    // Deflate wants a byte to spare before it reports its stream finished.
    uint32_t coded = Lsc1CodeVersion1(enc, body, enc->spare.data(), reach < whole ? reach : whole);
    *method = METHOD_CODED;
    if (coded)
        return coded;
    if (whole >= reach)
        return 0;
    std::memcpy(enc->spare.data(), enc->packed.data(), whole);
    *method = METHOD_STORED;
    return whole;
}

// Version 3's methods, the picture deflated or stored as it is, measured into `spare` in the same
// way.
uint32_t MeasurePicture(Lsc1Encoder *enc, const uint8_t *picture, uint32_t reach, uint8_t *method)
{
    const Lsc1Geometry &g = enc->geometry;
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g), pixels = used * g.height;
    if (reach <= DeflateFloor(pixels))
        return 0;
    uint32_t deflated = Lsc1DeflatePicture(enc, picture, enc->spare.data(), reach < pixels ? reach : pixels);
    *method = METHOD_PICTURE_DEFLATED;
    if (deflated)
        return deflated;
    if (pixels >= reach)
        return 0;
    for (uint32_t y = 0; y < g.height; y++)
        std::memcpy(enc->spare.data() + size_t(y) * used, picture + size_t(y) * stride, used);
    *method = METHOD_PICTURE_STORED;
    return pixels;
}

// Sends the coding measured into `spare` when it is smaller than the frame's best so far.
void TakeMeasured(Lsc1Encoder *enc, uint32_t bytes, uint8_t version, uint8_t method, Lsc1Header *h, uint8_t *out)
{
    if (!bytes || bytes >= h->payloadBytes)
        return;
    std::memcpy(out, enc->spare.data(), bytes);
    h->version = version;
    h->method = method;
    h->payloadBytes = bytes;
}

// Version 2 pays on a frame when it makes it smaller than each coding of the floor by a
// VERSION2_MARGIN-th at least. Where it does not on VERSION2_UNPAID large frames in a row (a quarter
// of the picture's bytes to code, or more), as on noise, its search and its models cost more than
// they save: the next VERSION2_REST frames leave it out, and the one after tries again.
constexpr uint32_t VERSION2_MARGIN = 64;
constexpr uint32_t VERSION2_UNPAID = 2;
constexpr uint32_t VERSION2_REST = 3;

bool LargeBody(const Lsc1Geometry &g, const Lsc1Body &body)
{
    return Lsc1BodyBytes(body) >= g.width * g.height * Lsc1BytesPerPixel(g) / 4;
}

// What the frame's coding tells of version 2's worth on the frames to come.
void NoteVersion2(Lsc1Encoder *enc, bool tried, bool unpaidOnLargeBody, uint32_t payloadBytes)
{
    enc->lastPayloadBytes = payloadBytes;
    if (!tried) {
        enc->version2Rest--;
        return;
    }
    enc->version2Rest = 0;
    enc->version2Unpaid = unpaidOnLargeBody ? enc->version2Unpaid + 1 : 0;
    if (enc->version2Unpaid == VERSION2_UNPAID) {
        enc->version2Unpaid = 0;
        enc->version2Rest = VERSION2_REST;
    }
}

} // namespace

// A frame goes out in the smallest coding the encoder measures: version 2's streams of its body
// (unless version 2 rests), version 1's frame of the same picture, or the picture itself, deflated
// or stored. The last two are the floor: no frame is larger than version 1's nor than the deflated
// picture, since each is measured, unless a bound proves it no smaller than what the frame already
// has. Each frame says the oldest version that decodes it.
void Lsc1ChooseCoding(Lsc1Encoder *enc, const Lsc1Frame &f, Lsc1Header *h, uint8_t *payload)
{
    if (enc->output == OUTPUT_VERSION_1) {
        Lsc1Body body = Lsc1PackBody(enc, f, BODY_OF_VERSION_1, SEARCH_EACH_TILE);
        h->version = LSC1_VERSION_1;
        h->payloadBytes = WritePayload1(enc, body, payload, &h->method);
        return;
    }
    // A frame of a rest measures version 1 first. Where that comes out below half the size of the
    // frame before, the picture has changed in kind: the rest ends, and version 2 is tried after
    // all, with version 1's size known.
    uint8_t method = 0;
    uint32_t measured = 0, version1 = 0;
    bool resting = enc->version2Rest > 0;
    if (resting) {
        measured = MeasureVersion1(enc, f, SEARCH_EACH_TILE, UINT32_MAX, &method);
        resting = measured >= enc->lastPayloadBytes / 2;
        if (!resting) {
            version1 = measured;
            measured = 0;
        }
    }
    h->payloadBytes = UINT32_MAX;
    uint32_t reach = UINT32_MAX;
    bool large = false, paid = false;
    if (!resting) {
        Lsc1Body body = Lsc1PackBody(enc, f, BODY_OF_VERSION_2, SEARCH_AND_KEEP);
        large = LargeBody(enc->geometry, body);
        h->version = LSC1_VERSION_2;
        h->payloadBytes = WritePayload2(enc, f.grid, body, payload, &h->method);
        reach = h->payloadBytes + h->payloadBytes / VERSION2_MARGIN;
        // Version 2's search took the picture top-down; where the tiles fill whole bands,
        // version 1's are the same tiles mirrored. Version 1 measured already and no smaller than
        // version 2's frame is not measured again.
        bool mirrored = enc->geometry.height % f.grid.tile == 0;
        if (!version1 || version1 < h->payloadBytes)
            measured = MeasureVersion1(enc, f, mirrored ? TAKE_MIRRORED_SEARCH : SEARCH_EACH_TILE, reach, &method);
        paid = version1 ? version1 >= reach : !measured;
    }
    TakeMeasured(enc, measured, LSC1_VERSION_1, method, h, payload);
    measured = MeasurePicture(enc, f.picture, paid ? reach : h->payloadBytes, &method);
    paid = paid && !measured;
    TakeMeasured(enc, measured, LSC1_VERSION_3, method, h, payload);
    NoteVersion2(enc, !resting, large && !paid, h->payloadBytes);
}
