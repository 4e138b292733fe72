// Capture window clamp, key-frame decision and the newer-frame test.
#include "framerules.h"

POINT ClampCaptureOrigin(POINT pointer, LONG screenWidth, LONG screenHeight)
{
    POINT origin = {pointer.x - CAPTURE_WIDTH / 2, pointer.y - CAPTURE_HEIGHT / 2};
    if (origin.x < 0)
        origin.x = 0;
    if (origin.x + CAPTURE_WIDTH > screenWidth)
        origin.x = screenWidth - CAPTURE_WIDTH;
    if (origin.y < 0)
        origin.y = 0;
    if (origin.y + CAPTURE_HEIGHT > screenHeight)
        origin.y = screenHeight - CAPTURE_HEIGHT;
    return origin;
}

bool IsKeyFrameDue(DWORD captureCount, bool requested)
{
    return captureCount % KEY_FRAME_INTERVAL == 0 || requested;
}

DWORD FrameTickOf(DWORD tickCount)
{
    return tickCount != 0 ? tickCount : 1;
}

bool IsNewerFrame(DWORD frameTick, DWORD lastTick)
{
    return frameTick != 0 && frameTick != lastTick;
}
