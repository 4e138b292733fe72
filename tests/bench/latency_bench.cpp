// The time from a frame's capture to its painting in a real viewer. A window under the
// pointer shows the tick count as big black and white blocks, redrawn every few
// milliseconds; Lumora.exe captures it and Quenby.exe paints it; this program reads the
// viewer's window back from the screen every millisecond, and each new tick that shows
// there gives one sample: the tick count now minus the tick shown. The shown tick is at
// most one redraw older than the capture, so a sample is at most that much too long.
// Most of a frame's way is the wait for its sender's next pass, and where those passes
// fall against the capture is set when the connection starts and drifts only slowly; so
// the viewer connects anew every few seconds, each time with a sender of its own.
//   latency_bench CHOOSER_ITEM SECONDS
#include "percentile.h"
#include "scene.h"
#include "systest.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

// The capture window around this pointer position lies in the bottom-right corner of the
// 1024 by 768 screen, clear of the viewer's centred window and of Wine's tray window and
// balloon in the top-left corner.
#define POINTER_X 860
#define POINTER_Y 620
#define CAPTURE_LEFT (POINTER_X - 160)
#define CAPTURE_TOP (POINTER_Y - 120)
// The tick blocks inside the capture window, and so inside the viewer's client area.
#define TICK_LEFT 80
#define TICK_TOP 40
#define BLOCK 20
#define GRID 8
#define TICK_SIZE (BLOCK * GRID)
#define REDRAW_MS 2
#define RECONNECT_EVERY_MS 12000
#define IDM_CONNECT 0x0010
#define CONNECT_TITLE "Lumora 3 Viewer - Connection"
#define START_WAIT_MS 15000
#define FIRST_FRAME_WAIT_MS 20000
#define EXIT_WAIT_MS 5000

// 64 blocks: the 32 bits of the tick, then their complement, so that a picture torn
// between two redraws is told from a whole one.
static void TickBits(DWORD tick, bool bits[GRID * GRID])
{
    for (int k = 0; k < 32; k++) {
        bits[k] = (tick >> k) & 1;
        bits[k + 32] = !bits[k];
    }
}

static bool DecodeTick(const std::vector<BYTE> &dib, DWORD *tick)
{
    const int stride = TICK_SIZE * 3;
    DWORD value = 0, complement = 0;
    for (int k = 0; k < GRID * GRID; k++) {
        int x = (k % GRID) * BLOCK + BLOCK / 2;
        int y = (k / GRID) * BLOCK + BLOCK / 2;
        bool bit = dib[static_cast<size_t>(TICK_SIZE - 1 - y) * stride + x * 3 + 1] > 128;
        if (k < 32)
            value |= static_cast<DWORD>(bit) << k;
        else
            complement |= static_cast<DWORD>(bit) << (k - 32);
    }
    if ((value ^ complement) != 0xFFFFFFFFu)
        return false;
    *tick = value;
    return true;
}

struct TickWindow {
    HWND window;
    HANDLE ready;
    volatile LONG stop;
};

static void DrawTick(HWND window, HDC memory)
{
    bool bits[GRID * GRID];
    TickBits(GetTickCount(), bits);
    for (int k = 0; k < GRID * GRID; k++) {
        RECT block = {(k % GRID) * BLOCK, (k / GRID) * BLOCK, (k % GRID + 1) * BLOCK, (k / GRID + 1) * BLOCK};
        FillRect(memory, &block, static_cast<HBRUSH>(GetStockObject(bits[k] ? WHITE_BRUSH : BLACK_BRUSH)));
    }
    HDC dc = GetDC(window);
    BitBlt(dc, 0, 0, TICK_SIZE, TICK_SIZE, memory, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
}

// Drawn off screen first and copied in one piece; Wine puts it on the screen when the
// thread next waits for messages, which is the redraw pause.
static DWORD WINAPI TickThread(LPVOID param)
{
    TickWindow *t = static_cast<TickWindow *>(param);
    t->window = CreateSceneWindow("LumoraBenchTicks", NULL, CAPTURE_LEFT + TICK_LEFT, CAPTURE_TOP + TICK_TOP,
                                  TICK_SIZE, TICK_SIZE);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, TICK_SIZE, TICK_SIZE);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetEvent(t->ready);
    while (!t->stop) {
        DrawTick(t->window, memory);
        PumpMessages(REDRAW_MS);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DestroyWindow(t->window);
    return 0;
}

// Reads the blocks where the viewer paints them; the objects are made once so that a
// poll costs only the copy from the screen.
struct ScreenReader {
    HDC screen;
    HDC memory;
    HBITMAP bitmap;
    HGDIOBJ old;
    BITMAPINFOHEADER header;
    std::vector<BYTE> dib;
};

static void OpenReader(ScreenReader *r)
{
    r->screen = GetDC(NULL);
    r->memory = CreateCompatibleDC(r->screen);
    r->bitmap = CreateCompatibleBitmap(r->screen, TICK_SIZE, TICK_SIZE);
    r->old = SelectObject(r->memory, r->bitmap);
    r->header = {sizeof r->header, TICK_SIZE, TICK_SIZE, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    r->dib.resize(static_cast<size_t>(TICK_SIZE) * TICK_SIZE * 3);
}

static void CloseReader(ScreenReader *r)
{
    SelectObject(r->memory, r->old);
    DeleteObject(r->bitmap);
    DeleteDC(r->memory);
    ReleaseDC(NULL, r->screen);
}

static bool ReadShownTick(ScreenReader *r, POINT client, DWORD *tick)
{
    BitBlt(r->memory, 0, 0, TICK_SIZE, TICK_SIZE, r->screen, client.x + TICK_LEFT, client.y + TICK_TOP, SRCCOPY);
    GetDIBits(r->memory, r->bitmap, 0, TICK_SIZE, r->dib.data(), reinterpret_cast<BITMAPINFO *>(&r->header),
              DIB_RGB_COLORS);
    return DecodeTick(r->dib, tick);
}

struct Poll {
    std::vector<double> samples;
    unsigned unreadable = 0;  // polls that found no whole tick: torn, or the splash picture
    unsigned connections = 1;
};

// The viewer's own Connect command, to the same host.
static bool Reconnect(const Program &viewer, HWND window)
{
    PostMessageA(window, WM_SYSCOMMAND, IDM_CONNECT, 0);
    HWND dialog = WaitForProgramWindow(viewer.pid, "#32770", CONNECT_TITLE, START_WAIT_MS);
    if (!dialog)
        return false;
    PressDialogButton(dialog, IDOK);
    return PollUntil(START_WAIT_MS, [&] { return !IsWindow(dialog); });
}

// Between connections the viewer shows its splash picture, which reads as no tick.
static bool PollViewer(const Program &viewer, HWND window, DWORD seconds, Poll *poll)
{
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    ScreenReader reader = {};
    OpenReader(&reader);
    DWORD last = 0, tick = 0;
    bool first = true;
    DWORD start = GetTickCount(), connected = start;
    bool shown = PollUntil(FIRST_FRAME_WAIT_MS, [&] { return ReadShownTick(&reader, client, &last); });
    while (shown && GetTickCount() - start < seconds * 1000) {
        if (GetTickCount() - connected >= RECONNECT_EVERY_MS && Reconnect(viewer, window)) {
            connected = GetTickCount();
            poll->connections++;
            first = true;
        }
        if (!ReadShownTick(&reader, client, &tick)) {
            poll->unreadable++;
        } else if (tick != last) {
            // The first change on a connection may come from a frame that waited for its
            // key frame, or from the frame shown before it.
            if (!first)
                poll->samples.push_back(static_cast<double>(GetTickCount() - tick));
            first = false;
            last = tick;
        }
        Sleep(1);
    }
    CloseReader(&reader);
    return shown;
}

static HWND StartViewer(Program *viewer)
{
    *viewer = StartProgram("Quenby.exe");
    HWND dialog = WaitForProgramWindow(viewer->pid, "#32770", CONNECT_TITLE, START_WAIT_MS);
    if (!dialog)
        return NULL;
    PressDialogButton(dialog, IDOK);
    return WaitForProgramWindow(viewer->pid, "tavio3sv", NULL, START_WAIT_MS);
}

// The tray window's WM_CLOSE ends the server as "Quit" does.
static void StopServer(Program &server)
{
    HWND tray = FindProgramWindow(server.pid, "tavio3srv", NULL, false);
    if (tray)
        PostMessageA(tray, WM_CLOSE, 0, 0);
    WaitForExit(server, EXIT_WAIT_MS);
    StopProgram(server);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: latency_bench CHOOSER_ITEM SECONDS\n");
        return 2;
    }
    DWORD seconds = static_cast<DWORD>(atoi(argv[2]));
    TickWindow ticks = {NULL, CreateEventA(NULL, TRUE, FALSE, NULL), 0};
    HANDLE tickThread = CreateThread(NULL, 0, TickThread, &ticks, 0, NULL);
    WaitForSingleObject(ticks.ready, START_WAIT_MS);
    SetCursorPos(POINTER_X, POINTER_Y);

    int status = 1;
    Program server = StartProgram("Lumora.exe");
    Program viewer = {NULL, 0};
    HWND window = NULL;
    Poll poll;
    if (!AnswerCompressorChooser(server.pid, argv[1], START_WAIT_MS))
        fprintf(stderr, "latency_bench: no chooser, or no item \"%s\" in it\n", argv[1]);
    else if (!(window = StartViewer(&viewer)))
        fprintf(stderr, "latency_bench: the viewer did not open its window\n");
    else if (!PollViewer(viewer, window, seconds, &poll))
        fprintf(stderr, "latency_bench: the viewer never showed the ticks\n");
    else
        status = 0;
    std::string title = window ? WindowText(window) : "";

    if (window)
        PostMessageA(window, WM_CLOSE, 0, 0);
    StopServer(server);
    WaitForExit(viewer, EXIT_WAIT_MS);
    StopProgram(viewer);
    ticks.stop = 1;
    WaitForSingleObject(tickThread, EXIT_WAIT_MS);

    printf("latency_bench codec=\"%s\" seconds=%lu connections=%u samples=%u unreadable_polls=%u\n", argv[1],
           static_cast<unsigned long>(seconds), poll.connections, static_cast<unsigned>(poll.samples.size()),
           poll.unreadable);
    printf("latency_bench latency_ms min=%.0f p50=%.0f p90=%.0f p99=%.0f max=%.0f\n", Percentile(poll.samples, 0),
           Percentile(poll.samples, 50), Percentile(poll.samples, 90), Percentile(poll.samples, 99),
           Percentile(poll.samples, 100));
    printf("latency_bench viewer_title=\"%s\"\n", title.c_str());
    return status;
}
