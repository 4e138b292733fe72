// The capture rules that need no Windows calls: where the capture window lies, and when a
// frame must be a key frame.
#ifndef LUMORA_SERVER_CAPTURERULES_H
#define LUMORA_SERVER_CAPTURERULES_H

#include <windows.h>

#define CAPTURE_WIDTH 320
#define CAPTURE_HEIGHT 240
#define KEY_FRAME_INTERVAL 10
// A viewer that missed frames asks for a key frame to start again from; such requests make
// at most one key frame in this many frames, so that a viewer that can never keep up costs
// the others a bounded share of key frames.
#define RESYNC_KEY_FRAME_SPACING 3

// Origin of the capture window centred on the pointer, kept on the screen; the lower
// bound goes first, so a screen smaller than the window gives a negative origin.
POINT ClampCaptureOrigin(POINT pointer, LONG screenWidth, LONG screenHeight);

// captureCount counts the frames made since the last pass without viewers.
bool IsKeyFrameDue(DWORD captureCount, bool requested);

// A resynchronising viewer's request for the frame numbered captureCount, where the last key
// frame was numbered lastKeyCount: granted when that key frame lies the spacing behind and the
// next tenth frame, a key frame anyway, the spacing ahead. So no two key frames come closer
// than the spacing on account of such requests: at most 3 in every 10 frames.
bool IsResyncKeyFrameDue(bool requested, DWORD captureCount, DWORD lastKeyCount);

#endif
