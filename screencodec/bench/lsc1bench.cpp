// Benchmark of the LSC1 core on a raw capture (320x240 BGR frames, rows top-down): sizes, encode
// and decode times and bit-exactness of the newest frame version beside version 1, per phase of
// the shared capture (whose phases it knows) and in total, with zlib-6 per frame beside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <libgen.h>

#include <zlib.h>

#include "lsc1.h"

namespace {

// With an interval of 10, frames 1, 11, 21 and so on, counted from 1, are key frames; a range such
// as 2-10 holds none.
constexpr uint32_t WIDTH = 320, HEIGHT = 240, KEY_INTERVAL = 10;
constexpr int PASSES = 5;
constexpr double SLOW_MS = 2;
constexpr size_t HEADER_BYTES = 32; // of an LSC1 frame
// Compared with the base name of the path, so the capture gets the built-in phases from whatever
// directory it is read.
const char *const PHASED_CORPUS = "desktop-141.bgr";

// Both ends are inclusive and count from 1; main subtracts 1 from each before indexing the
// results.
struct Phase {
    std::string name;
    uint32_t first, last; // frame numbers, counted from 1
};

// The phases of the shared capture; frame 141 is the tail of the idle stretch.
const Phase PHASES[] = {
    {"typing", 1, 30},  {"widgets", 31, 60},   {"scrolling", 61, 85},
    {"clock", 86, 105}, {"pointer", 106, 125}, {"idle", 126, 141},
};

// A recording's phases: from FRAMES.bgr.phases beside it (a name and the first and last frame
// per line), else those of the shared capture when it is that, else none.
std::vector<Phase> PhasesOf(const char *path, const std::string &name)
{
    std::vector<Phase> phases;
    // A phases file that opens takes precedence even if nothing in it parses: the list then stays
    // empty and main prints the total row alone.
    FILE *f = std::fopen((std::string(path) + ".phases").c_str(), "r");
    if (f) {
        char label[64];
        unsigned first, last;
        // The width of 63 leaves room for the terminating null in label. A name ends at white
        // space, so it must be a single word, and reading stops at the first entry that doesn't
        // fit the pattern.
        while (std::fscanf(f, "%63s %u %u", label, &first, &last) == 3)
            phases.push_back({label, first, last});
        std::fclose(f);
    } else if (name == PHASED_CORPUS) {
        phases.assign(std::begin(PHASES), std::end(PHASES));
    }
    return phases;
}

// Pass fills all but zlibBytes, which doesn't depend on the codec version or the pass and is added
// by Run at the end.
struct FrameResult {
    size_t bytes, zlibBytes;
    bool key, exact, unchanged;
    double encodeMs, decodeMs;
};

// Returns an empty list both when the file can't be opened and when it holds less than one frame;
// main reports the two alike.
std::vector<std::vector<uint8_t>> ReadFrames(const char *path)
{
    std::vector<std::vector<uint8_t>> frames;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return frames;
    std::vector<uint8_t> raw(WIDTH * 3 * HEIGHT);
    // A short read ends the loop, so an incomplete frame at the end of the file is dropped.
    while (std::fread(raw.data(), 1, raw.size(), f) == raw.size()) {
        std::vector<uint8_t> dib(raw.size());
        // The codec is given pictures bottom-up, so capture row 0 goes to row 239 of the buffer. A
        // row is 320 * 3 = 960 bytes, already a multiple of four, so a 24-bit DIB row needs no
        // padding here.
        for (uint32_t y = 0; y < HEIGHT; y++)
            std::memcpy(&dib[size_t(y) * WIDTH * 3], &raw[size_t(HEIGHT - 1 - y) * WIDTH * 3], WIDTH * 3);
        frames.push_back(std::move(dib));
    }
    std::fclose(f);
    return frames;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// length goes into compress2 as the room available and comes back as the compressed size;
// compressBound makes the room enough for any content.
size_t ZlibBytes(const std::vector<uint8_t> &frame)
{
    uLongf length = compressBound(uLong(frame.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, frame.data(), uLong(frame.size()), 6);
    return length;
}

// Takes its own copy because sorting would otherwise reorder the caller's figures. With an even
// count the two middle values are averaged: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An empty list gives 0 instead of a division by zero, as for the key frames of a phase that has
// none.
double Mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// One pass over the frames with a fresh encoder and decoder, as a stream would run.
bool Pass(const std::vector<std::vector<uint8_t>> &frames, int level, uint8_t version,
          std::vector<FrameResult> *results)
{
    Lsc1Geometry g = {WIDTH, HEIGHT, 24};
    Lsc1Encoder *enc = Lsc1EncoderOpenVersion(g, {level}, version);
    Lsc1Decoder *dec = Lsc1DecoderOpen(g);
    if (!enc || !dec) {
        Lsc1EncoderClose(enc);
        Lsc1DecoderClose(dec);
        return false;
    }
    // Lsc1Encode returns 0 when the buffer is smaller than Lsc1MaxFrameBytes, so the size is not
    // just a guess at what suffices.
    std::vector<uint8_t> out(Lsc1MaxFrameBytes(g));
    for (size_t i = 0; i < frames.size(); i++) {
        FrameResult &r = (*results)[i];
        // The reference is the original previous frame, not the decoded one. The two are the same
        // as long as decoding is exact; the decoder checks the identity of its reference for
        // itself.
        const uint8_t *previous = i > 0 ? frames[i - 1].data() : nullptr;
        auto start = std::chrono::steady_clock::now();
        r.bytes = Lsc1Encode(enc, frames[i].data(), previous, i % KEY_INTERVAL == 0, out.data(), out.size(),
                             &r.key);
        // Keeps the shortest time over the passes, which is why Run must start both times at a
        // value far above any real one.
        r.encodeMs = std::min(r.encodeMs, Milliseconds(start));
        start = std::chrono::steady_clock::now();
        Lsc1Result decoded = Lsc1Decode(dec, out.data(), r.bytes);
        r.decodeMs = std::min(r.decodeMs, Milliseconds(start));
        // A frame that failed to encode has 0 bytes, which the decoder rejects as truncated, so it
        // counts as not exact too. The picture is compared only after a successful decode, since a
        // failed one leaves the earlier picture in place.
        r.exact = decoded == LSC1_OK &&
                  std::memcmp(Lsc1DecodedPicture(dec), frames[i].data(), frames[i].size()) == 0;
        r.unchanged = previous && std::memcmp(previous, frames[i].data(), frames[i].size()) == 0;
    }
    Lsc1EncoderClose(enc);
    Lsc1DecoderClose(dec);
    return true;
}

// Times are the best of a few passes: the figures are for the code, not for what else the
// machine was doing.
std::vector<FrameResult> Run(const std::vector<std::vector<uint8_t>> &frames, int level, uint8_t version)
{
    std::vector<FrameResult> results(frames.size());
    for (FrameResult &r : results)
        r.encodeMs = r.decodeMs = 1e9;
    // If a pass can't open the codec, the empty result tells main so: main has already refused an
    // empty recording, hence the sizes can't match by accident.
    for (int pass = 0; pass < PASSES; pass++)
        if (!Pass(frames, level, version, &results))
            return {};
    for (size_t i = 0; i < frames.size(); i++)
        results[i].zlibBytes = ZlibBytes(frames[i]);
    return results;
}

struct Summary {
    double mean, median, keyMean, keyMedian, deltaMean, deltaMedian, encodeMs, decodeMs, zlibMean;
    size_t keys, deltas, keysOverZlib, unchangedMax, frames;
    size_t overFloor, overVersion1; // frames larger than the smaller of version 1 and zlib-6 with a header; than version 1
    size_t slowEncodes, slowDecodes, worstEncode, worstDecode; // frames over SLOW_MS; the worst, from 1
    double worstEncodeMs, worstDecodeMs;
    bool exact;
};

// Sums up frames first to last, both inclusive and counted from 0. A last beyond the recording is
// cut off at its end. v1 must cover the same frames, as it is read at the same index; passing
// version 1's results for both yields its own baseline.
Summary Summarise(const std::vector<FrameResult> &results, const std::vector<FrameResult> &v1, size_t first,
                  size_t last)
{
    std::vector<double> all, keys, deltas, zlib;
    std::vector<double> enc, dec;
    Summary s = {};
    s.exact = true;
    for (size_t i = first; i <= last && i < results.size(); i++) {
        const FrameResult &r = results[i];
        all.push_back(double(r.bytes));
        (r.key ? keys : deltas).push_back(double(r.bytes));
        zlib.push_back(double(r.zlibBytes));
        enc.push_back(r.encodeMs);
        dec.push_back(r.decodeMs);
        s.exact = s.exact && r.exact;
        // The header's 32 bytes are granted to zlib as well, to compare like with like: where zlib
        // makes 1000 bytes, a key frame of 1032 is not counted and one of 1033 is.
        s.keysOverZlib += r.key && r.bytes > r.zlibBytes + HEADER_BYTES;
        // With 900 bytes from version 1 and 1000 from zlib the floor is min(900, 1032) = 900.
        s.overFloor += r.bytes > std::min(v1[i].bytes, r.zlibBytes + HEADER_BYTES);
        s.overVersion1 += r.bytes > v1[i].bytes;
        // Key frames are left out because they carry the whole picture even when nothing changed.
        if (r.unchanged && !r.key)
            s.unchangedMax = std::max(s.unchangedMax, r.bytes);
        s.slowEncodes += r.encodeMs > SLOW_MS;
        s.slowDecodes += r.decodeMs > SLOW_MS;
        // The strict comparison keeps the earliest of equally slow frames. Its number refers to
        // the whole recording, not to the phase.
        if (r.encodeMs > s.worstEncodeMs) {
            s.worstEncodeMs = r.encodeMs;
            s.worstEncode = i + 1;
        }
        if (r.decodeMs > s.worstDecodeMs) {
            s.worstDecodeMs = r.decodeMs;
            s.worstDecode = i + 1;
        }
    }
    s.frames = all.size();
    s.mean = Mean(all);
    s.median = Median(all);
    s.keyMean = Mean(keys);
    s.keyMedian = Median(keys);
    s.deltaMean = Mean(deltas);
    s.deltaMedian = Median(deltas);
    s.keys = keys.size();
    s.deltas = deltas.size();
    s.encodeMs = Median(enc);
    s.decodeMs = Median(dec);
    s.zlibMean = Mean(zlib);
    return s;
}

void PrintHeading()
{
    // The widths here must match those in PrintRow, and the 2 in enc>2 is plain text that has to
    // follow SLOW_MS if that changes.
    std::printf("%-22s %7s %7s %6s %7s %7s %7s %7s %7s %7s %6s %8s %5s %7s %5s\n", "phase", "mean", "v1_mean",
                "change", "k_mean", "d_mean", "enc_ms", "v1_enc", "dec_ms", "v1_dec", "enc>2", "worst_ms",
                "exact", "zlib6", "ratio");
}

// The newest version's figures, with version 1's mean and medians beside them.
void PrintRow(const std::string &name, const Summary &s, const Summary &v1)
{
    // The change is relative to version 1, so a mean of 900 beside 1000 prints -10.0%, and a
    // negative figure is a gain. The ratio is the other way round: zlib's 5000 over a mean of 1000
    // prints 5.00. The exact column says yes only if both versions were exact.
    std::printf("%-22s %7.0f %7.0f %5.1f%% %7.0f %7.0f %7.3f %7.3f %7.3f %7.3f %5.0f%% %8.3f %5s %7.0f %5.2f\n",
                name.c_str(), s.mean, v1.mean, v1.mean > 0 ? 100 * (s.mean - v1.mean) / v1.mean : 0.0, s.keyMean,
                s.deltaMean, s.encodeMs, v1.encodeMs, s.decodeMs, v1.decodeMs,
                s.frames ? 100.0 * double(s.slowEncodes) / double(s.frames) : 0.0, s.worstEncodeMs,
                s.exact && v1.exact ? "yes" : "NO", s.zlibMean, s.mean > 0 ? s.zlibMean / s.mean : 0.0);
}

void PrintFrames(const std::vector<FrameResult> &results, const std::vector<FrameResult> &v1)
{
    std::printf("%5s %4s %8s %8s %8s %8s %8s %8s\n", "frame", "kind", "bytes", "v1_bytes", "zlib6", "enc_ms",
                "dec_ms", "v1_enc");
    for (size_t i = 0; i < results.size(); i++) {
        const FrameResult &r = results[i];
        std::printf("%5zu %4s %8zu %8zu %8zu %8.3f %8.3f %8.3f%s\n", i + 1, r.key ? "key" : "dlt", r.bytes,
                    v1[i].bytes, r.zlibBytes, r.encodeMs, r.decodeMs, v1[i].encodeMs,
                    r.exact && v1[i].exact ? "" : " NOT EXACT");
    }
}

} // namespace

int main(int argc, char **argv)
{
    int level = LSC1_DEFAULT_LEVEL;
    bool perFrame = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc)
            level = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0)
            perFrame = true;
        else
            path = argv[i];
    }
    // atoi turns text that is no number into 0, which the range check then refuses.
    if (!path || level < LSC1_FASTEST_LEVEL || level > LSC1_SMALLEST_LEVEL) {
        std::fprintf(stderr, "usage: lsc1bench FRAMES.bgr [--level 1-9] [--frames]\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> frames = ReadFrames(path);
    if (frames.empty()) {
        std::fprintf(stderr, "lsc1bench: no %ux%u frames in %s\n", WIDTH, HEIGHT, path);
        return 2;
    }
    std::vector<FrameResult> results = Run(frames, level, LSC1_NEWEST_VERSION);
    std::vector<FrameResult> v1 = Run(frames, level, 1);
    if (results.size() != frames.size() || v1.size() != frames.size()) {
        std::fprintf(stderr, "lsc1bench: the codec did not open\n");
        return 1;
    }
    if (perFrame)
        PrintFrames(results, v1);
    // The basename of libgen.h takes a writable string and may modify it; path points into argv,
    // which a program may write to.
    std::string name = basename(const_cast<char *>(path));
    std::printf("%s: %zu frames of %ux%u at 24 bits, key frame every %u, level %d; version %d beside version 1; "
                "bytes per frame, median ms per frame\n",
                name.c_str(), frames.size(), WIDTH, HEIGHT, KEY_INTERVAL, level, LSC1_NEWEST_VERSION);
    PrintHeading();
    for (const Phase &p : PhasesOf(path, name)) {
        // Tested before the subtraction below, where a first frame of 0 would wrap around. The
        // list ends at the first phase that fails, so phases should be in ascending order. With
        // 100 frames, 86-105 is still summed up over frames 86 to 100, and 106-125 ends the loop.
        if (p.first < 1 || p.first > p.last || p.first > frames.size())
            break;
        PrintRow(p.name + " " + std::to_string(p.first) + "-" + std::to_string(p.last),
                 Summarise(results, v1, p.first - 1, p.last - 1), Summarise(v1, v1, p.first - 1, p.last - 1));
    }
    Summary all = Summarise(results, v1, 0, results.size() - 1), old = Summarise(v1, v1, 0, v1.size() - 1);
    PrintRow("all", all, old);
    std::printf("frames over %.0f ms: encode %zu of %zu (%.0f %%), worst frame %zu at %.3f ms; decode %zu, worst "
                "frame %zu at %.3f ms\n",
                SLOW_MS, all.slowEncodes, all.frames, 100.0 * double(all.slowEncodes) / double(all.frames),
                all.worstEncode, all.worstEncodeMs, all.slowDecodes, all.worstDecode, all.worstDecodeMs);
    std::printf("key frames larger than zlib-6 of the same frame with a frame header: %zu of %zu\n", all.keysOverZlib, all.keys);
    std::printf("frames larger than version 1's: %zu of %zu; larger than the smaller of version 1's and zlib-6 "
                "with a frame header: %zu\n",
                all.overVersion1, all.frames, all.overFloor);
    std::printf("largest unchanged frame: %zu bytes\n", all.unchangedMax);
    std::printf("lsc1 mean_bytes=%.0f encode_ms=%.3f decode_ms=%.3f exact=%s ratio_vs_zlib6=%.2f\n", all.mean,
                all.encodeMs, all.decodeMs, all.exact && old.exact ? "yes" : "no", all.zlibMean / all.mean);
    // The exit status depends on exactness in both versions, not on size or speed: 1 also stands
    // for a codec that didn't open, and 2 for bad arguments or a recording without frames.
    return all.exact && old.exact ? 0 : 1;
}
