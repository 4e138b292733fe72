// The capture window as viewers receive it: a topmost test window paints a pattern in
// which every pixel tells its own position, the pointer is moved with SetCursorPos, and
// the test codec's payload (the raw frame) must be exactly the region that the clamp
// gives, in the middle of the screen and against every edge and corner. The start-up
// balloon, which shows over that window, is awaited first.
#include <gtest/gtest.h>

#include <string.h>

#include "lumora_session.h"

namespace {

#define CAPTURE_W 320
#define CAPTURE_H 240
// Wine's balloon tip shows about two seconds after the server asks for it, at the tray
// window in the top left corner.
#define BALLOON_WAIT_MS 8000
#define PATTERN_WAIT_MS 5000
// Frames captured before the pointer moved may still be on their way: the third frame
// after the last one read before the move was surely captured after it.
#define FRAMES_IN_FLIGHT 3

// Blue, green, red of the pattern at a screen position: unique on screens up to 4096 wide.
void PatternPixel(int x, int y, BYTE *bgr)
{
    bgr[0] = static_cast<BYTE>(((x >> 8) & 0x0F) | ((y >> 8) << 4));
    bgr[1] = static_cast<BYTE>(y);
    bgr[2] = static_cast<BYTE>(x);
}

// A bottom-up 24-bit DIB of the pattern in a rectangle; widths here need no row padding.
std::vector<BYTE> PatternRegion(int left, int top, int width, int height)
{
    std::vector<BYTE> bits(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; row++)
        for (int column = 0; column < width; column++)
            PatternPixel(left + column, top + height - 1 - row, &bits[(static_cast<size_t>(row) * width + column) * 3]);
    return bits;
}

struct PatternWindow {
    HANDLE thread = NULL;
    HANDLE ready = NULL;
    HWND window = NULL;
    HBITMAP bitmap = NULL;
    int width = 0;
    int height = 0;
    ~PatternWindow();
};

LRESULT CALLBACK PatternProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PatternWindow *p = reinterpret_cast<PatternWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, p->bitmap);
        BitBlt(dc, 0, 0, p->width, p->height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window lives on a thread of its own so that it repaints while the test waits.
DWORD WINAPI PatternThread(LPVOID param)
{
    PatternWindow *p = static_cast<PatternWindow *>(param);
    std::vector<BYTE> bits = PatternRegion(0, 0, p->width, p->height);
    BITMAPINFOHEADER header = Rgb24Header(p->width, p->height);
    HDC screen = GetDC(NULL);
    p->bitmap = CreateDIBitmap(screen, &header, CBM_INIT, bits.data(), reinterpret_cast<BITMAPINFO *>(&header),
                               DIB_RGB_COLORS);
    ReleaseDC(NULL, screen);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PatternProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "LumoraTestPattern";
    RegisterClassA(&windowClass);
    p->window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "LumoraTestPattern", "", WS_POPUP, 0, 0, p->width,
                                p->height, NULL, NULL, GetModuleHandleA(NULL), NULL);
    SetWindowLongPtrA(p->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
    ShowWindow(p->window, SW_SHOWNOACTIVATE);
    SetEvent(p->ready);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    DeleteObject(p->bitmap);
    return 0;
}

void ShowPattern(PatternWindow *p)
{
    p->width = GetSystemMetrics(SM_CXSCREEN);
    p->height = GetSystemMetrics(SM_CYSCREEN);
    p->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    p->thread = CreateThread(NULL, 0, PatternThread, p, 0, NULL);
    WaitForSingleObject(p->ready, PATTERN_WAIT_MS);
}

PatternWindow::~PatternWindow()
{
    if (window)
        PostMessageA(window, WM_CLOSE, 0, 0);
    if (thread) {
        WaitForSingleObject(thread, PATTERN_WAIT_MS);
        CloseHandle(thread);
    }
    if (ready)
        CloseHandle(ready);
}

std::vector<BYTE> Payload(const Record &record)
{
    if (record.data.size() < sizeof(TestFrameHeader))
        return {};
    return std::vector<BYTE>(record.data.begin() + sizeof(TestFrameHeader), record.data.end());
}

struct Placement {
    const char *name;
    POINT pointer;
    POINT origin;
};

// Neighbours in the table differ in origin, so a frame from the previous place never
// passes for the next one.
const Placement kPlacements[] = {
    {"middle", {512, 384}, {352, 264}},
    {"top left corner", {3, 2}, {0, 0}},
    {"top edge", {500, 10}, {340, 0}},
    {"bottom left corner", {2, 765}, {0, 528}},
    {"top right corner", {1020, 5}, {704, 0}},
    {"left edge", {8, 400}, {0, 280}},
    {"bottom right corner", {1023, 767}, {704, 528}},
    {"bottom edge", {600, 760}, {440, 528}},
    {"right edge", {1015, 300}, {704, 180}},
};

TEST(LumoraCapture, FramesHoldTheScreenWindowAroundThePointer)
{
    ASSERT_EQ(1024, GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(768, GetSystemMetrics(SM_CYSCREEN));
    ServerProcess server;
    // The start-up balloon is topmost too: the pattern goes up after it, and so above it.
    // A balloon of an earlier test's server goes within a moment of that server's end.
    auto balloonShown = [] { return FindProgramWindow(0, "tooltips_class32", nullptr) != NULL; };
    ASSERT_TRUE(WaitForProgramWindow(server.program.pid, "#32770", "Video Compression", CHOOSER_WAIT_MS));
    PollUntil(BALLOON_WAIT_MS, [&] { return !balloonShown(); });
    ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, TEST_CODEC_ITEM, CHOOSER_WAIT_MS));
    EXPECT_TRUE(PollUntil(BALLOON_WAIT_MS, balloonShown)) << "no start-up balloon";
    PatternWindow pattern;
    ShowPattern(&pattern);
    std::vector<BYTE> screen = PatternRegion(0, 0, pattern.width, pattern.height);
    bool shown = PollUntil(PATTERN_WAIT_MS, [&] { return CaptureScreen(0, 0, pattern.width, pattern.height) == screen; });
    EXPECT_TRUE(shown) << "something covers the test pattern";

    Viewer viewer;
    Connect(&viewer);
    std::vector<BYTE> header;
    ASSERT_TRUE(ReadHeader(viewer, &header));
    Record record;
    ASSERT_TRUE(ReadRecord(viewer, &record));
    for (const Placement &c : kPlacements) {
        if (!shown)
            break;
        SCOPED_TRACE(c.name);
        int before = FrameOf(record).frameNumber;
        SetCursorPos(c.pointer.x, c.pointer.y);
        std::vector<BYTE> expected = PatternRegion(c.origin.x, c.origin.y, CAPTURE_W, CAPTURE_H);
        bool matched = false;
        while (!matched) {
            ASSERT_TRUE(ReadRecord(viewer, &record));
            matched = Payload(record) == expected;
            if (FrameOf(record).frameNumber >= before + FRAMES_IN_FLIGHT)
                break;
        }
        EXPECT_TRUE(matched) << "frame " << FrameOf(record).frameNumber << " does not show the region at ("
                             << c.origin.x << ", " << c.origin.y << ")";
    }
}

} // namespace
