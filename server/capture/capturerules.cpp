// Capture window clamp and key-frame decisions.
#include "capturerules.h"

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

bool IsResyncKeyFrameDue(bool requested, DWORD captureCount, DWORD lastKeyCount)
{
    DWORD sinceKey = captureCount - lastKeyCount;
    DWORD toTenth = KEY_FRAME_INTERVAL - captureCount % KEY_FRAME_INTERVAL;
    return requested && sinceKey >= RESYNC_KEY_FRAME_SPACING && toTenth >= RESYNC_KEY_FRAME_SPACING;
}
