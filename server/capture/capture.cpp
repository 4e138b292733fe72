// The capture thread: has the compressor chosen and its stream opened, tells the tray, then
// copies and compresses the screen window around the pointer once a second while at least
// one viewer is connected.
#include "capture.h"

#include "capturerules.h"
#include "codecstream.h"
#include "framerules.h"
#include "imagesize.h"
#include "livehistory.h"
#include "publication.h"
#include "state.h"

#define CAPTURE_PERIOD_MS 1000
// Senders hold frameLock only to take a reference to the frame, and the dialog only to
// replace the stream: a pass that cannot have it within this time gives up its frame
// rather than wait behind whatever holds it, and the next pass tries again.
#define CAPTURE_LOCK_WAIT_MS 1000
#define TRAY_READY_WAIT_MS 10000

static void SetUpCaptureHeader()
{
    BITMAPINFOHEADER &header = g_server.captureHeader;
    header = {};
    header.biSize = sizeof header;
    header.biWidth = CAPTURE_WIDTH;
    header.biHeight = CAPTURE_HEIGHT;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(g_server.bitDepth);
    header.biCompression = BI_RGB;
    header.biSizeImage = ImageSize(CAPTURE_WIDTH, CAPTURE_HEIGHT, static_cast<uint32_t>(g_server.bitDepth));
}

bool OpenCapture(Capture *c)
{
    c->screenWidth = GetSystemMetrics(SM_CXSCREEN);
    c->screenHeight = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(NULL);
    c->captureDC = CreateCompatibleDC(screen);
    c->captureBitmap = CreateCompatibleBitmap(screen, CAPTURE_WIDTH, CAPTURE_HEIGHT);
    c->replaced = SelectObject(c->captureDC, c->captureBitmap);
    ReleaseDC(NULL, screen);
    SetUpCaptureHeader();
    c->captureBuffer = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, g_server.captureHeader.biSizeImage));
    return c->captureBuffer != NULL;
}

// The tray owns the icon and the dialog that show the codec: it reads the new codec's facts
// and shows the start-up balloon on its own thread. Its window exists within moments of the
// start, long before a user has answered the chooser.
static void TellTrayStreamOpened()
{
    if (WaitForSingleObject(g_server.trayReady, TRAY_READY_WAIT_MS) == WAIT_OBJECT_0 && g_server.trayIcon.hWnd)
        PostMessageA(g_server.trayIcon.hWnd, WM_STREAMOPENED, 0, 0);
}

void CopyScreenWindow(Capture *c)
{
    c->copiedAt = UnixMilliseconds();
    HDC screen = GetDC(NULL);
    POINT pointer = {0, 0};
    GetCursorPos(&pointer);
    POINT origin = ClampCaptureOrigin(pointer, c->screenWidth, c->screenHeight);
    BitBlt(c->captureDC, 0, 0, CAPTURE_WIDTH, CAPTURE_HEIGHT, screen, origin.x, origin.y, SRCCOPY);
    GetDIBits(c->captureDC, c->captureBitmap, 0, CAPTURE_HEIGHT, c->captureBuffer,
              reinterpret_cast<BITMAPINFO *>(&g_server.captureHeader), DIB_RGB_COLORS);
    ReleaseDC(NULL, screen);
}

// Holding frameLock. A frame the codec failed on, or one that cannot be copied, is
// withdrawn rather than published: its bytes are not to be trusted, and a length without
// data would end every connection. The next frame is then a key frame, since a viewer
// holds no reference for a delta against what it never got. A resynchronising viewer's
// request waits for its spacing; any key frame answers it.
static void CompressCurrentStream(Capture *c)
{
    // Taken at once, so that a request made while this frame is compressed asks for the next.
    bool requested = g_server.keyFrameRequested.exchange(false);
    bool isKey = IsKeyFrameDue(c->captureCount, requested) ||
                 IsResyncKeyFrameDue(g_server.resyncKeyFrameRequested, c->captureCount, c->lastKeyCount);
    BYTE *data = CompressFrame(g_server.codecStream, c->captureBuffer, isKey, CAPTURE_QUALITY);
    DWORD length = data ? GetBufferSize(g_server.codecStream) : 0;
    Frame *frame = length ? CopyFrame(data, length, isKey, FrameTickOf(GetTickCount())) : NULL;
    if (frame)
        frame->captured = c->copiedAt;
    PublishFrame(frame);
    if (!frame) {
        g_server.keyFrameRequested = true;
        return;
    }
    PublishLiveFrame({frame, RunningStreamHeader(), g_server.streamEpoch, static_cast<DWORD>(g_server.clientCount)});
    if (isKey) {
        c->lastKeyCount = c->captureCount;
        g_server.resyncKeyFrameRequested = false;
    }
    c->captureCount++;
}

// A stream lost in a failed replacement gives no frame.
void CompressAndPublish(Capture *c)
{
    if (!TakeFrameLock(CAPTURE_LOCK_WAIT_MS))
        return;
    if (g_server.codecStream)
        CompressCurrentStream(c);
    ReleaseFrameLock();
}

// One pass: with no viewer, only note that the next frame must be a key frame; otherwise
// make a frame and publish it. The broadcast's viewers behind a cache are not counted: the
// requests that reach this server for them are what tells that they watch. False for a pass
// without viewers.
static bool CapturePass(Capture *c)
{
    if (g_server.clientCount == 0 && !LiveWatched()) {
        c->captureCount = 0;
        g_server.keyFrameRequested = true;
        return false;
    }
    CopyScreenWindow(c);
    CompressAndPublish(c);
    return true;
}

void StartBroadcastCapture()
{
    g_server.keyFrameRequested = true;
    SetEvent(g_server.captureWake);
}

// The stream closes, and its frame is withdrawn, before the GDI objects go.
void CloseCapture(Capture *c)
{
    if (c->captureBuffer)
        HeapFree(GetProcessHeap(), 0, c->captureBuffer);
    CloseCodecStream();
    SelectObject(c->captureDC, c->replaced);
    DeleteObject(c->captureBitmap);
    DeleteDC(c->captureDC);
    g_server.running = false;
}

// No exception may unwind into the system's thread start: capture ends as when the chooser
// is cancelled.
DWORD WINAPI CaptureThread(LPVOID)
{
    Capture capture = {};
    // Without a capture buffer there is nothing to capture into: the thread ends as if
    // the chooser had been cancelled.
    try {
        if (OpenCapture(&capture) && OpenChosenStream()) {
            TellTrayStreamOpened();
            // Frames keep their second apart; only a pass without viewers may be cut short.
            while (g_server.running) {
                if (CapturePass(&capture))
                    Sleep(CAPTURE_PERIOD_MS);
                else
                    WaitForSingleObject(g_server.captureWake, CAPTURE_PERIOD_MS);
            }
        }
    } catch (...) {
    }
    CloseCapture(&capture);
    return 0;
}
