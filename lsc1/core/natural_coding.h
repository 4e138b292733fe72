// The entropy stage of LSC1 version 2 for natural-image residuals (photographs, gradients,
// anti-aliasing): each residual is coded by an adaptive binary range coder under a context
// made of the residuals around it, in its own plane and in the pixel's earlier planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_layout.h"
#include "range_coder.h"

// Contexts: per plane, the activity around the sample (14 classes) and the size of the same
// pixel's residuals in the planes coded before it (4 classes).
constexpr uint32_t LSC1_ACTIVITY_CLASSES = 14;
constexpr uint32_t LSC1_CROSS_CLASSES = 4;
constexpr uint32_t LSC1_NATURAL_CONTEXTS = 4 * LSC1_ACTIVITY_CLASSES * LSC1_CROSS_CLASSES;

// A residual's sign tends to follow the signs around it, most of all that of the same pixel's
// previous plane (in plain colours the planes' errors move together): its context is that
// sign and those of the samples to the left and above.
constexpr uint32_t LSC1_SIGN_CONTEXTS = 27;

// A residual: is it zero; its magnitude class (1 + floor(log2 |r|), 1 to 8) through a
// three-level tree; its sign; the top bit below the leading one by class; the rest uncoded.
struct Lsc1NaturalContext {
    Lsc1Prob zero;
    Lsc1Prob tree[8];
    Lsc1Prob sign[LSC1_SIGN_CONTEXTS];
    Lsc1Prob top[9];
};

struct Lsc1NaturalModel {
    Lsc1NaturalContext contexts[LSC1_NATURAL_CONTEXTS];
};

// The natural-image residuals of a frame in the body's layout (plane after plane, each in
// the order the tiles' pixels are coded), the tile modes that say which pixels they belong to,
// and scratch space for two rows of residual sizes and signs (16 bytes a pixel).
struct Lsc1NaturalStream {
    const Lsc1Geometry *geometry;
    Lsc1Grid grid;
    const uint8_t *modes; // a mode byte per tile, then a plane mask per tile
    uint8_t *planes[4];
    uint8_t *rows;
};

inline size_t Lsc1NaturalRowBytes(const Lsc1Geometry &g)
{
    return 16 * size_t(g.width + 2);
}

// Codes the residuals, or decodes them into the planes.
void Lsc1CodeNatural(Lsc1NaturalModel *model, const Lsc1NaturalStream &s, const Lsc1Coder &coder);
