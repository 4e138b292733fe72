// The capture and sender rules that need no Windows calls: where the capture window lies,
// when a frame must be a key frame, and whether a sender has a frame it has not sent.
#ifndef LUMORA_SERVER_FRAMERULES_H
#define LUMORA_SERVER_FRAMERULES_H

#include <windows.h>

#define CAPTURE_WIDTH 320
#define CAPTURE_HEIGHT 240
#define KEY_FRAME_INTERVAL 10

// Origin of the capture window centred on the pointer, kept on the screen; the lower
// bound goes first, so a screen smaller than the window gives a negative origin.
POINT ClampCaptureOrigin(POINT pointer, LONG screenWidth, LONG screenHeight);

// captureCount counts the frames made since the last pass without viewers.
bool IsKeyFrameDue(DWORD captureCount, bool requested);

// frameTick 0 means "no frame yet", so a frame made at the tick count's wrap to 0 is
// published one millisecond late rather than hidden.
DWORD FrameTickOf(DWORD tickCount);

// The tick count wraps after about 49.7 days: a frame is new when its tick differs from
// the last one sent, never when it is merely greater.
bool IsNewerFrame(DWORD frameTick, DWORD lastTick);

#endif
