// Recordings of random kinds made from a seed, for the codec's benchmark and its floor test:
// noise at several strengths, grainy photographs, text at random sizes and colours, gradients,
// windows moving over them, and small and large changes between frames.
#pragma once

#include <cstdint>
#include <vector>

// The kinds of scene a generated recording goes through, in the order of Lsc1SceneKind.
enum Lsc1SceneKind : uint8_t {
    SCENE_DESKTOP,
    SCENE_TEXT,
    SCENE_PHOTO,
    SCENE_GRAINY,
    SCENE_GRADIENT,
    SCENE_NOISE,
    SCENE_VIDEO,
    SCENE_KIND_COUNT
};

struct Lsc1SceneKindInfo {
    const char *name;
    bool desktopLike; // windows, text and still photographs, as a desktop shows them
};

extern const Lsc1SceneKindInfo LSC1_SCENE_KINDS[SCENE_KIND_COUNT];

// 24-bit frames as a DIB holds them (rows bottom-up, each padded to four bytes), with the kind
// of scene of each.
struct Lsc1Recording {
    uint32_t width, height;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<Lsc1SceneKind> kinds;
};

// The same seed, size and count make the same frames on every run.
Lsc1Recording Lsc1GenerateRecording(uint64_t seed, uint32_t width, uint32_t height, uint32_t frames);
