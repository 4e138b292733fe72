// The server's per-frame work timed on a moving desktop: a full-screen window shows the
// recorded desktop frames one after another under a wandering pointer, and each frame is
// captured, compressed and published by the capture thread's own steps.
//   capture_bench FOURCC RECORDING [ROUNDS]
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "capture.h"
#include "capturerules.h"
#include "frame.h"
#include "livehistory.h"
#include "percentile.h"
#include "scene.h"
#include "state.h"

#define FRAME_BYTES (CAPTURE_WIDTH * 3 * CAPTURE_HEIGHT)
#define SCENE_CLASS "LumoraBenchScene"
#define SCENE_WAIT_MS 2000
// The pointer wanders on a circle around the screen's centre, a new place every frame, so
// that the capture window moves as it does when the user moves the mouse.
#define PATH_RADIUS 150
#define PATH_STEPS 23

struct Timing {
    double captureMs;
    double compressMs;
    double totalMs;
    DWORD bytes;
    bool key;
};

static double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

static bool ReadRecording(const char *path, std::vector<BYTE> *frames)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    BYTE chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        frames->insert(frames->end(), chunk, chunk + got);
    fclose(f);
    return !frames->empty() && frames->size() % FRAME_BYTES == 0;
}

static COLORREF MarkerColour(size_t index)
{
    return RGB(index & 0xFF, (index >> 8) & 0xFF, 0x5A);
}

// Paints recorded frame number index where the capture window will lie, and a marker
// pixel in the bottom-left corner, away from the pointer's path, that tells when the
// screen shows it; waits for the marker.
static bool ShowFrame(HWND scene, const Capture &c, const BYTE *frame, POINT origin, size_t index)
{
    BITMAPINFOHEADER topDown = g_server.captureHeader;
    topDown.biHeight = -CAPTURE_HEIGHT;
    HDC dc = GetDC(scene);
    SetDIBitsToDevice(dc, origin.x, origin.y, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, 0, 0, CAPTURE_HEIGHT, frame,
                      reinterpret_cast<const BITMAPINFO *>(&topDown), DIB_RGB_COLORS);
    SetPixel(dc, 0, c.screenHeight - 1, MarkerColour(index));
    ReleaseDC(scene, dc);
    GdiFlush();
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages(1);
        HDC screen = GetDC(NULL);
        COLORREF shown = GetPixel(screen, 0, c.screenHeight - 1);
        ReleaseDC(NULL, screen);
        if (shown == MarkerColour(index))
            return true;
        if (GetTickCount() - start > SCENE_WAIT_MS)
            return false;
    }
}

// One frame as the capture thread makes it with a viewer connected: the screen copy, then
// under the lock the key-frame decision, the compression and the publication of its copy;
// the lock is uncontended here.
static Timing TimeCaptureSteps(Capture *c)
{
    Timing t = {};
    LARGE_INTEGER start, copied, done;
    QueryPerformanceCounter(&start);
    CopyScreenWindow(c);
    QueryPerformanceCounter(&copied);
    CompressAndPublish(c);
    QueryPerformanceCounter(&done);
    t.bytes = g_server.frame ? g_server.frame->length : 0;
    t.key = g_server.frame && g_server.frame->isKey;
    t.captureMs = Milliseconds(start, copied);
    t.compressMs = Milliseconds(copied, done);
    t.totalMs = Milliseconds(start, done);
    return t;
}

// The capture is a bottom-up DIB; the recording's rows run top-down.
static bool CaptureMatches(const Capture &c, const BYTE *frame)
{
    const int stride = CAPTURE_WIDTH * 3;
    for (int row = 0; row < CAPTURE_HEIGHT; row++)
        if (memcmp(&c.captureBuffer[static_cast<size_t>(CAPTURE_HEIGHT - 1 - row) * stride],
                   frame + static_cast<size_t>(row) * stride, stride) != 0)
            return false;
    return true;
}

static double Mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

static void PrintSpread(const char *name, const std::vector<double> &values)
{
    printf("capture_bench %s median=%.3f p90=%.3f p99=%.3f max=%.3f mean=%.3f\n", name, Percentile(values, 50),
           Percentile(values, 90), Percentile(values, 99), Percentile(values, 100), Mean(values));
}

static void Report(const char *fourcc, const std::vector<Timing> &timings, int matched)
{
    std::vector<double> capture, compress, total, bytes, keyBytes, deltaBytes, keyTotal, deltaTotal;
    for (const Timing &t : timings) {
        capture.push_back(t.captureMs);
        compress.push_back(t.compressMs);
        total.push_back(t.totalMs);
        bytes.push_back(t.bytes);
        (t.key ? keyBytes : deltaBytes).push_back(t.bytes);
        (t.key ? keyTotal : deltaTotal).push_back(t.totalMs);
    }
    printf("capture_bench codec=%s frames=%u scene_matched=%d/%u\n", fourcc, static_cast<unsigned>(timings.size()),
           matched, static_cast<unsigned>(timings.size()));
    PrintSpread("copy_ms", capture);
    PrintSpread("compress_ms", compress);
    PrintSpread("total_ms", total);
    printf("capture_bench total_ms key_median=%.3f delta_median=%.3f\n", Percentile(keyTotal, 50),
           Percentile(deltaTotal, 50));
    printf("capture_bench bytes_per_frame mean=%.0f median=%.0f key_mean=%.0f delta_mean=%.0f raw=%d\n", Mean(bytes),
           Percentile(bytes, 50), Mean(keyBytes), Mean(deltaBytes), FRAME_BYTES);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: capture_bench FOURCC RECORDING [ROUNDS]\n");
        return 2;
    }
    std::vector<BYTE> frames;
    if (!ReadRecording(argv[2], &frames)) {
        fprintf(stderr, "capture_bench: cannot read 320x240 BGR frames from %s\n", argv[2]);
        return 2;
    }
    int rounds = argc > 3 ? atoi(argv[3]) : 2;
    size_t recorded = frames.size() / FRAME_BYTES;

    InitServerState();
    InitLiveHistory();
    g_server.frameLock = CreateMutexA(NULL, FALSE, NULL);
    Capture c = {};
    if (!OpenCapture(&c)) {
        fprintf(stderr, "capture_bench: no capture buffer\n");
        return 1;
    }
    g_server.codecFourcc = GetFCC(argv[1]);
    g_server.codecStream =
        CreateStream(g_server.codecFourcc, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, g_server.bitDepth);
    if (!g_server.codecStream) {
        fprintf(stderr, "capture_bench: no compressing stream for %s (error 0x%lx)\n", argv[1], GetLastError());
        return 1;
    }
    HWND scene = CreateSceneWindow(SCENE_CLASS, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)), 0, 0,
                                   c.screenWidth, c.screenHeight);
    PumpMessages(50);

    std::vector<Timing> timings;
    int matched = 0;
    for (size_t n = 0; n < recorded * static_cast<size_t>(rounds); n++) {
        double angle = 6.283185307 * static_cast<double>(n % PATH_STEPS) / PATH_STEPS;
        POINT pointer = {c.screenWidth / 2 + static_cast<LONG>(PATH_RADIUS * cos(angle)),
                         c.screenHeight / 2 + static_cast<LONG>(PATH_RADIUS * sin(angle))};
        SetCursorPos(pointer.x, pointer.y);
        const BYTE *frame = &frames[(n % recorded) * FRAME_BYTES];
        if (!ShowFrame(scene, c, frame, ClampCaptureOrigin(pointer, c.screenWidth, c.screenHeight), n))
            fprintf(stderr, "capture_bench: frame %u did not show in time\n", static_cast<unsigned>(n));
        timings.push_back(TimeCaptureSteps(&c));
        matched += CaptureMatches(c, frame);
    }
    Report(argv[1], timings, matched);

    DestroyWindow(scene);
    CloseCapture(&c);
    CloseHandle(g_server.frameLock);
    return 0;
}
