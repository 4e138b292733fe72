// Benchmark of the LSC1 core on 320x240 recordings: a raw capture (BGR frames, rows top-down) or
// one that the recording generator makes from a seed. Sizes, encode and decode times and
// bit-exactness of the newest frame version beside version 1, per phase of a capture (or kind of
// generated scene) and in total, with zlib-6 per frame beside them, and the floor: the frames
// larger than version 1's or than zlib of the picture, each named so that it can be made again,
// and what measuring the floor alone costs, the least that any encoder that holds it spends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "bounded_deflater.h"
#include "lsc1.h"
#include "recording_generator.h"

namespace {

constexpr uint32_t WIDTH = 320, HEIGHT = 240, KEY_INTERVAL = 10;
// Generated recordings are long: fewer passes keep their run to about a minute.
constexpr int PASSES = 5, GENERATED_PASSES = 2;
constexpr size_t LISTED_BREAKS = 10;
constexpr double SLOW_MS = 2;
constexpr size_t HEADER_BYTES = 32; // of an LSC1 frame
const char *const PHASED_CORPUS = "desktop-141.bgr";

// Frames of a recording that its figures are given for together: a phase, or a kind of scene.
struct Group {
    std::string name;
    std::vector<size_t> frames; // counted from 0
};

struct Recording {
    std::string name, origin; // origin: how to make a generated recording again
    std::vector<std::vector<uint8_t>> frames;
    std::vector<Group> groups;
    int passes;
};

Group PhaseOf(const std::string &label, size_t first, size_t last)
{
    Group g = {label + " " + std::to_string(first) + "-" + std::to_string(last), {}};
    for (size_t i = first; i <= last; i++)
        g.frames.push_back(i - 1);
    return g;
}

// The phases of the shared capture; frame 141 is the tail of the idle stretch.
void AddSharedPhases(std::vector<Group> *groups)
{
    groups->push_back(PhaseOf("typing", 1, 30));
    groups->push_back(PhaseOf("widgets", 31, 60));
    groups->push_back(PhaseOf("scrolling", 61, 85));
    groups->push_back(PhaseOf("clock", 86, 105));
    groups->push_back(PhaseOf("pointer", 106, 125));
    groups->push_back(PhaseOf("idle", 126, 141));
}

// A recording's phases: from FRAMES.bgr.phases beside it (a name and the first and last frame
// per line), else those of the shared capture when it is that, else none.
std::vector<Group> PhasesOf(const char *path, const std::string &name, size_t frames)
{
    std::vector<Group> phases;
    FILE *f = std::fopen((std::string(path) + ".phases").c_str(), "r");
    if (f) {
        char label[64];
        unsigned first, last;
        while (std::fscanf(f, "%63s %u %u", label, &first, &last) == 3 && first >= 1 && first <= last &&
               last <= frames)
            phases.push_back(PhaseOf(label, first, last));
        std::fclose(f);
    } else if (name == PHASED_CORPUS && frames >= 141) {
        AddSharedPhases(&phases);
    }
    return phases;
}

struct FrameResult {
    size_t bytes, zlibBytes, floorZlib; // zlib-6 of the picture, and zlib at the benchmark's level
    bool key, exact, unchanged;
    double encodeMs, decodeMs;
    // Version 1's only: its encode and then the picture deflated until it is proven no smaller
    // than version 1's frame, which is what knowing the floor takes at the least.
    double floorMs;
};

Recording ReadCapture(const char *path)
{
    std::string name = path;
    Recording r = {name.substr(name.find_last_of('/') + 1), "", {}, {}, PASSES};
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return r;
    std::vector<uint8_t> raw(WIDTH * 3 * HEIGHT);
    while (std::fread(raw.data(), 1, raw.size(), f) == raw.size()) {
        std::vector<uint8_t> dib(raw.size());
        for (uint32_t y = 0; y < HEIGHT; y++)
            std::memcpy(&dib[size_t(y) * WIDTH * 3], &raw[size_t(HEIGHT - 1 - y) * WIDTH * 3], WIDTH * 3);
        r.frames.push_back(std::move(dib));
    }
    std::fclose(f);
    r.groups = PhasesOf(path, r.name, r.frames.size());
    return r;
}

// A generated recording, its frames grouped by the kind of scene, and the desktop-like kinds
// together.
Recording Generate(uint64_t seed, uint32_t count)
{
    Lsc1Recording generated = Lsc1GenerateRecording(seed, WIDTH, HEIGHT, count);
    std::string again = std::to_string(seed) + " " + std::to_string(count);
    Recording r = {"generated, seed " + std::to_string(seed), "lsc1bench --generate " + again, {}, {}, GENERATED_PASSES};
    r.frames = std::move(generated.frames);
    Group desktopLike = {"desktop-like", {}};
    for (uint32_t k = 0; k < SCENE_KIND_COUNT; k++) {
        Group g = {LSC1_SCENE_KINDS[k].name, {}};
        for (size_t i = 0; i < generated.kinds.size(); i++)
            if (generated.kinds[i] == k)
                g.frames.push_back(i);
        if (g.frames.empty())
            continue;
        if (LSC1_SCENE_KINDS[k].desktopLike)
            desktopLike.frames.insert(desktopLike.frames.end(), g.frames.begin(), g.frames.end());
        r.groups.push_back(std::move(g));
    }
    std::sort(desktopLike.frames.begin(), desktopLike.frames.end());
    r.groups.push_back(std::move(desktopLike));
    return r;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

size_t ZlibBytes(const std::vector<uint8_t> &frame, int level)
{
    uLongf length = compressBound(uLong(frame.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, frame.data(), uLong(frame.size()), level);
    return length;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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
    Lsc1BoundedDeflater *picture = version == 1 ? Lsc1BoundedDeflaterOpen(level, 8) : nullptr;
    std::vector<uint8_t> out(Lsc1MaxFrameBytes(g)), deflated(version == 1 ? out.size() : 0);
    for (size_t i = 0; i < frames.size(); i++) {
        FrameResult &r = (*results)[i];
        const uint8_t *previous = i > 0 ? frames[i - 1].data() : nullptr;
        auto start = std::chrono::steady_clock::now();
        r.bytes = Lsc1Encode(enc, frames[i].data(), previous, i % KEY_INTERVAL == 0, out.data(), out.size(),
                             &r.key);
        double encodeMs = Milliseconds(start);
        r.encodeMs = std::min(r.encodeMs, encodeMs);
        if (picture) {
            start = std::chrono::steady_clock::now();
            Lsc1DeflateRowsWithin(picture, frames[i].data(), WIDTH * 3, WIDTH * 3, HEIGHT, deflated.data(),
                                  uint32_t(r.bytes - HEADER_BYTES));
            r.floorMs = std::min(r.floorMs, encodeMs + Milliseconds(start));
        }
        start = std::chrono::steady_clock::now();
        Lsc1Result decoded = Lsc1Decode(dec, out.data(), r.bytes);
        r.decodeMs = std::min(r.decodeMs, Milliseconds(start));
        r.exact = decoded == LSC1_OK &&
                  std::memcmp(Lsc1DecodedPicture(dec), frames[i].data(), frames[i].size()) == 0;
        r.unchanged = previous && std::memcmp(previous, frames[i].data(), frames[i].size()) == 0;
    }
    Lsc1BoundedDeflaterClose(picture);
    Lsc1EncoderClose(enc);
    Lsc1DecoderClose(dec);
    return true;
}

// Times are the best of a few passes: the figures are for the code, not for what else the
// machine was doing.
std::vector<FrameResult> Run(const Recording &recording, int level, uint8_t version)
{
    std::vector<FrameResult> results(recording.frames.size());
    for (FrameResult &r : results)
        r.encodeMs = r.decodeMs = r.floorMs = 1e9;
    for (int pass = 0; pass < recording.passes; pass++)
        if (!Pass(recording.frames, level, version, &results))
            return {};
    for (size_t i = 0; i < results.size(); i++) {
        results[i].zlibBytes = ZlibBytes(recording.frames[i], 6);
        results[i].floorZlib = level == 6 ? results[i].zlibBytes : ZlibBytes(recording.frames[i], level);
    }
    return results;
}

// The floor: a frame no larger than version 1's of the same picture, nor than zlib of the
// picture at the same level, each with a frame header.
size_t FloorOf(const FrameResult &r, const FrameResult &v1)
{
    return std::min(v1.bytes, r.floorZlib + HEADER_BYTES);
}

struct Summary {
    double mean, median, keyMean, keyMedian, deltaMean, deltaMedian, encodeMs, decodeMs, zlibMean, floorMs;
    size_t keys, deltas, keysOverZlib, unchangedMax, frames;
    size_t overFloor, overVersion1; // frames larger than the floor; than version 1
    size_t slowEncodes, slowDecodes, worstEncode, worstDecode; // frames over SLOW_MS; the worst, from 1
    size_t worstFloor;
    double worstEncodeMs, worstDecodeMs, worstFloorMs;
    bool exact;
};

Summary Summarise(const std::vector<FrameResult> &results, const std::vector<FrameResult> &v1,
                  const std::vector<size_t> &frames)
{
    std::vector<double> all, keys, deltas, zlib;
    std::vector<double> enc, dec, floor;
    Summary s = {};
    s.exact = true;
    for (size_t i : frames) {
        const FrameResult &r = results[i];
        all.push_back(double(r.bytes));
        (r.key ? keys : deltas).push_back(double(r.bytes));
        zlib.push_back(double(r.zlibBytes));
        enc.push_back(r.encodeMs);
        dec.push_back(r.decodeMs);
        floor.push_back(v1[i].floorMs);
        if (v1[i].floorMs > s.worstFloorMs) {
            s.worstFloorMs = v1[i].floorMs;
            s.worstFloor = i + 1;
        }
        s.exact = s.exact && r.exact;
        s.keysOverZlib += r.key && r.bytes > r.floorZlib + HEADER_BYTES;
        s.overFloor += r.bytes > FloorOf(r, v1[i]);
        s.overVersion1 += r.bytes > v1[i].bytes;
        if (r.unchanged && !r.key)
            s.unchangedMax = std::max(s.unchangedMax, r.bytes);
        s.slowEncodes += r.encodeMs > SLOW_MS;
        s.slowDecodes += r.decodeMs > SLOW_MS;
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
    s.floorMs = Median(floor);
    s.zlibMean = Mean(zlib);
    return s;
}

void PrintHeading()
{
    std::printf("%-22s %7s %7s %6s %7s %7s %7s %7s %7s %7s %7s %6s %8s %5s %7s %5s\n", "phase", "mean",
                "v1_mean", "change", "k_mean", "d_mean", "enc_ms", "v1_enc", "floor", "dec_ms", "v1_dec", "enc>2",
                "worst_ms", "exact", "zlib6", "ratio");
}

// The newest version's figures, with version 1's mean and medians beside them, and the median of
// what the floor alone costs.
void PrintRow(const std::string &name, const Summary &s, const Summary &v1)
{
    std::printf("%-22s %7.0f %7.0f %5.1f%% %7.0f %7.0f %7.3f %7.3f %7.3f %7.3f %7.3f %5.0f%% %8.3f %5s %7.0f "
                "%5.2f\n",
                name.c_str(), s.mean, v1.mean, v1.mean > 0 ? 100 * (s.mean - v1.mean) / v1.mean : 0.0, s.keyMean,
                s.deltaMean, s.encodeMs, v1.encodeMs, s.floorMs, s.decodeMs, v1.decodeMs,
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


// The frames that break the floor, by number (and seed, for a generated recording), so that they
// can be made again.
void PrintBreaks(const Recording &recording, const std::vector<FrameResult> &results,
                 const std::vector<FrameResult> &v1, int level)
{
    size_t listed = 0;
    for (size_t i = 0; i < results.size() && listed < LISTED_BREAKS; i++) {
        if (results[i].bytes <= FloorOf(results[i], v1[i]))
            continue;
        std::printf("floor broken by frame %zu of %s%s%s: %zu bytes, version 1's %zu, zlib-%d %zu with a frame "
                    "header\n",
                    i + 1, recording.name.c_str(), recording.origin.empty() ? "" : ", made again by ",
                    recording.origin.c_str(), results[i].bytes, v1[i].bytes, level,
                    results[i].floorZlib + HEADER_BYTES);
        listed++;
    }
}

bool Report(const Recording &recording, int level, bool perFrame)
{
    std::vector<FrameResult> results = Run(recording, level, LSC1_NEWEST_VERSION);
    std::vector<FrameResult> v1 = Run(recording, level, 1);
    if (results.size() != recording.frames.size() || v1.size() != recording.frames.size()) {
        std::fprintf(stderr, "lsc1bench: the codec did not open\n");
        return false;
    }
    if (perFrame)
        PrintFrames(results, v1);
    std::printf("%s: %zu frames of %ux%u at 24 bits, key frame every %u, level %d; version %d beside version 1; "
                "bytes per frame, median ms per frame (best of %d passes)\n",
                recording.name.c_str(), recording.frames.size(), WIDTH, HEIGHT, KEY_INTERVAL, level,
                LSC1_NEWEST_VERSION, recording.passes);
    PrintHeading();
    for (const Group &g : recording.groups)
        PrintRow(g.name, Summarise(results, v1, g.frames), Summarise(v1, v1, g.frames));
    std::vector<size_t> every(results.size());
    for (size_t i = 0; i < every.size(); i++)
        every[i] = i;
    Summary all = Summarise(results, v1, every), old = Summarise(v1, v1, every);
    PrintRow("all", all, old);
    std::printf("frames over %.0f ms: encode %zu of %zu (%.0f %%), worst frame %zu at %.3f ms; decode %zu, worst "
                "frame %zu at %.3f ms\n",
                SLOW_MS, all.slowEncodes, all.frames, 100.0 * double(all.slowEncodes) / double(all.frames),
                all.worstEncode, all.worstEncodeMs, all.slowDecodes, all.worstDecode, all.worstDecodeMs);
    std::printf("the floor alone (version 1's frame, then the picture deflated until it is proven no smaller): "
                "median %.3f ms, worst frame %zu at %.3f ms\n",
                all.floorMs, all.worstFloor, all.worstFloorMs);
    std::printf("key frames larger than zlib-%d of the same frame with a frame header: %zu of %zu\n", level,
                all.keysOverZlib, all.keys);
    std::printf("frames larger than version 1's: %zu of %zu; larger than the smaller of version 1's and zlib-%d "
                "with a frame header: %zu\n",
                all.overVersion1, all.frames, level, all.overFloor);
    PrintBreaks(recording, results, v1, level);
    std::printf("largest unchanged frame: %zu bytes\n", all.unchangedMax);
    std::printf("lsc1 mean_bytes=%.0f encode_ms=%.3f decode_ms=%.3f exact=%s ratio_vs_zlib6=%.2f\n", all.mean,
                all.encodeMs, all.decodeMs, all.exact && old.exact ? "yes" : "no", all.zlibMean / all.mean);
    return all.exact && old.exact;
}

} // namespace

int main(int argc, char **argv)
{
    int level = LSC1_DEFAULT_LEVEL;
    bool perFrame = false, generate = false;
    const char *path = nullptr;
    uint64_t seed = 0;
    unsigned long count = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            perFrame = true;
        } else if (std::strcmp(argv[i], "--generate") == 0 && i + 2 < argc) {
            generate = true;
            seed = std::strtoull(argv[++i], nullptr, 10);
            count = std::strtoul(argv[++i], nullptr, 10);
        } else {
            path = argv[i];
        }
    }
    if ((!path && !(generate && count > 0)) || level < LSC1_FASTEST_LEVEL || level > LSC1_SMALLEST_LEVEL) {
        std::fprintf(stderr, "usage: lsc1bench FRAMES.bgr|--generate SEED FRAMES [--level 1-9] [--frames]\n");
        return 2;
    }
    Recording recording = generate ? Generate(seed, uint32_t(count)) : ReadCapture(path);
    if (recording.frames.empty()) {
        std::fprintf(stderr, "lsc1bench: no %ux%u frames in %s\n", WIDTH, HEIGHT, path);
        return 2;
    }
    return Report(recording, level, perFrame) ? 0 : 1;
}
