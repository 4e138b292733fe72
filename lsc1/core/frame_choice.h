// The choice of each frame's coding, which the encoder hands every frame that is not a repeat.
#pragma once

#include "encoder_state.h"

// Packs and codes the frame, chooses its coding, writes the payload and fills in the header's
// version, method and payload length.
void Lsc1ChooseCoding(Lsc1Encoder *enc, const Lsc1Frame &f, Lsc1Header *h, uint8_t *payload);
