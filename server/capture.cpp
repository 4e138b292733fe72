// The capture thread: chooses the compressor, opens the codec stream, tells the tray, then
// copies and compresses the screen window around the pointer once a second
// while at least one viewer is connected.
#include "capture.h"

#include <stdio.h>

#include "codecsettings.h"
#include "compressorname.h"
#include "imagesize.h"
#include "state.h"

#define CAPTURE_PERIOD_MS 1000
// Senders hold frameLock only to take a reference to the frame, and the dialog only to
// replace the stream: a pass that cannot have it within this time gives up its frame
// rather than wait behind whatever holds it, and the next pass tries again.
#define CAPTURE_LOCK_WAIT_MS 1000
#define CHOOSER_PRESET mmioFOURCC('D', 'I', 'V', 'X')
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

// The chooser lists every codec that opens for compression, and "Full Frames" comes back
// without one. Asked by name, ICLocate would quietly fall back to any other codec that
// takes the format, so the chosen codec's own instance is asked here.
static bool AcceptsCaptureFormat(HIC hic)
{
    return hic && ICCompressQuery(hic, &g_server.captureHeader, NULL) == ICERR_OK;
}

enum Choice { CHOICE_CANCELLED, CHOICE_REFUSED, CHOICE_MADE };

// The chooser, modal on this thread. The name (COMPRESSOR_NAME_SIZE bytes) is the one it
// showed for the choice.
static Choice ChooseCompressor(DWORD *fourcc, CodecState *state, char *name)
{
    COMPVARS choice = {};
    choice.cbSize = sizeof choice;
    choice.dwFlags = ICMF_COMPVARS_VALID;
    choice.fccType = ICTYPE_VIDEO;
    choice.fccHandler = CHOOSER_PRESET;
    choice.lQ = CAPTURE_QUALITY;
    if (!ICCompressorChoose(NULL, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, &g_server.captureHeader, NULL,
                            &choice, NULL))
        return CHOICE_CANCELLED;
    ChosenCompressorName(choice.hic, choice.fccHandler, name, COMPRESSOR_NAME_SIZE);
    Choice result = CHOICE_REFUSED;
    if (AcceptsCaptureFormat(choice.hic)) {
        *fourcc = choice.fccHandler;
        // The settings that the user made in the chooser through the codec's own dialog.
        *state = GetCodecState(choice.hic);
        result = CHOICE_MADE;
    }
    ICCompressorFree(&choice);
    return result;
}

// Opens and publishes the stream for the chosen codec with the chooser's settings; false
// when the codec cannot compress the capture format. The FourCC is published only with a
// stream, so a waiting sender never finds one without the other.
static bool OpenStream(DWORD fourcc, const CodecState &state)
{
    if (!TakeFrameLock(INFINITE))
        return false;
    HSTREAM stream = CreateStream(fourcc, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, g_server.bitDepth);
    if (stream) {
        if (state.block)
            ICSendMessage(stream->hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(state.block), state.size);
        // A "Select..." made while this chooser was open left a stream: the later choice wins.
        CloseStream(g_server.codecStream);
        g_server.codecStream = stream;
        g_server.codecFourcc = fourcc;
    }
    ReleaseFrameLock();
    return stream != NULL;
}

// The user hears why the compressor cannot be used, and chooses again.
static void TellCompressorRefused(const char *name)
{
    char text[COMPRESSOR_NAME_SIZE + 160];
    snprintf(text, sizeof text,
             "The compressor \"%s\" cannot compress the %d by %d picture at %ld bits.\r\n"
             "Please choose another compressor.",
             name, CAPTURE_WIDTH, CAPTURE_HEIGHT, static_cast<long>(g_server.bitDepth));
    MessageBoxA(NULL, text, "Lumora 3", MB_OK | MB_ICONERROR);
}

// False when the user cancels the chooser.
static bool SetUpStream()
{
    for (;;) {
        DWORD fourcc = 0;
        CodecState state = {NULL, 0};
        char name[COMPRESSOR_NAME_SIZE] = "";
        Choice choice = ChooseCompressor(&fourcc, &state, name);
        if (choice == CHOICE_CANCELLED)
            return false;
        bool opened = choice == CHOICE_MADE && OpenStream(fourcc, state);
        FreeCodecState(state);
        if (opened)
            return true;
        TellCompressorRefused(name);
    }
}

// The tray owns the icon and the dialog that show the codec: it reads the new codec's facts
// and shows the start-up balloon on its own thread. Its window exists within moments of the
// start, long before a user has answered the chooser.
static void TellTrayStreamOpened()
{
    if (WaitForSingleObject(g_server.trayReady, TRAY_READY_WAIT_MS) == WAIT_OBJECT_0 && g_server.trayIcon.hWnd)
        PostMessageA(g_server.trayIcon.hWnd, WM_STREAMOPENED, 0, 0);
}

void CopyScreenWindow(const Capture *c)
{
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
    bool isKey = IsKeyFrameDue(c->captureCount, g_server.keyFrameRequested) ||
                 IsResyncKeyFrameDue(g_server.resyncKeyFrameRequested, c->captureCount, c->lastKeyCount);
    BYTE *data = CompressFrame(g_server.codecStream, c->captureBuffer, isKey, CAPTURE_QUALITY);
    DWORD length = data ? GetBufferSize(g_server.codecStream) : 0;
    Frame *frame = length ? CopyFrame(data, length, isKey, FrameTickOf(GetTickCount())) : NULL;
    PublishFrame(frame);
    if (!frame) {
        g_server.keyFrameRequested = true;
        return;
    }
    if (isKey) {
        c->lastKeyCount = c->captureCount;
        g_server.resyncKeyFrameRequested = false;
    }
    c->captureCount++;
    g_server.keyFrameRequested = false;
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
// make a frame and publish it.
static void CapturePass(Capture *c)
{
    if (g_server.clientCount == 0) {
        c->captureCount = 0;
        g_server.keyFrameRequested = true;
        return;
    }
    CopyScreenWindow(c);
    CompressAndPublish(c);
}

// Withdraws the current frame in the same hold of the lock that closes its stream, so
// that no sender takes a frame of a stream that is gone; a sender still sending one holds
// its own reference to the copy.
void CloseCapture(Capture *c)
{
    if (c->captureBuffer)
        HeapFree(GetProcessHeap(), 0, c->captureBuffer);
    if (TakeFrameLock(INFINITE)) {
        CloseStream(g_server.codecStream);
        g_server.codecStream = NULL;
        PublishFrame(NULL);
        ReleaseFrameLock();
    }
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
        if (OpenCapture(&capture) && SetUpStream()) {
            TellTrayStreamOpened();
            while (g_server.running) {
                CapturePass(&capture);
                Sleep(CAPTURE_PERIOD_MS);
            }
        }
    } catch (...) {
    }
    CloseCapture(&capture);
    return 0;
}
