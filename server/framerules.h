// The capture and sender rules that need no Windows calls: where the capture window lies,
// when a frame must be a key frame, whether a sender has a frame it has not sent, and
// whether that frame can follow what its viewer already holds.
#ifndef LUMORA_SERVER_FRAMERULES_H
#define LUMORA_SERVER_FRAMERULES_H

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

// A delta frame decodes only on the picture it was made against: the frame published just
// before it. It can go out on a connection whose last record carried that frame; a key frame
// can always go out. synced is false until a connection's first record.
bool FollowsOnConnection(bool isKey, DWORD sequence, bool synced, DWORD lastSequence);

// frameTick 0 means "no frame yet", so a frame made at the tick count's wrap to 0 is
// published one millisecond late rather than hidden.
DWORD FrameTickOf(DWORD tickCount);

// The tick count wraps after about 49.7 days: a frame is new when its tick differs from
// the last one sent, never when it is merely greater.
bool IsNewerFrame(DWORD frameTick, DWORD lastTick);

#endif
