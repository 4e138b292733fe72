// autopilot.exe, the Windows half of tools/run: starts the server and the viewer in order and,
// in "demo" mode, answers their dialogs itself, shows a scene under the pointer and reports
// the viewer window once it has shown frames. Not part of the installed product.
//
//   autopilot run               the user answers the dialogs; ends when the viewer ends
//   autopilot demo [codec]      prints "viewer X Y W H" when frames show, then "ready", and
//                               waits for a line on its input before it stops everything
#include <windows.h>

#include "desktopdrive.h"

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// How long the programs get to show what the demo waits for; failures name the step.
const DWORD kStartTime = 30000;
const DWORD kDialogCloseTime = 10000;
const DWORD kFramesTime = 60000;
const DWORD kStopLineTime = 60000;
const DWORD kExitTime = 10000;
// A person answering the chooser in "run" mode.
const DWORD kUserChoiceTime = 30 * 60 * 1000;
// Frames the viewer must show beside the scene before the demo reports it.
const unsigned kFramesToShow = 3;

const int kChooserCombo = 880;
const int kHostEdit = 1001;
// The scene frames the 320 by 240 capture window with a small margin.
const int kSceneWidth = 340;
const int kSceneHeight = 260;

struct Autopilot {
    Program server;  // main thread only
    Program viewer;  // main thread only
    HWND scene;                  // written by the scene thread before it signals sceneReady
    HANDLE sceneReady;
    HANDLE stopLine;             // set by the input thread when a line (or the end) arrives
};

Autopilot g_pilot;

bool Fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "autopilot: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    return false;
}

void Say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    std::printf("\n");
    va_end(args);
    // tools/run reads these lines from a pipe while this program keeps running.
    std::fflush(stdout);
}

bool Running(const Program &program)
{
    return program.process && WaitForSingleObject(program.process, 0) == WAIT_TIMEOUT;
}

// The programs run from this program's folder, which is also their current folder: the
// server starts the viewer from its current folder.
bool StartPilotProgram(const char *exe, Program *program)
{
    *program = StartProgram(exe);
    if (!program->process)
        return Fail("cannot start %s (error %lu)", exe, GetLastError());
    return true;
}

// Closes the program's window the way a user would, and ends the program by its handle if
// it is still there after that.
void CloseProgram(Program *program, const char *windowClass)
{
    if (!program->process)
        return;
    if (Running(*program)) {
        HWND window = FindProgramWindow(program->pid, windowClass, NULL, false);
        if (window)
            PostMessageA(window, WM_CLOSE, 0, 0);
        if (!WaitForExit(*program, kExitTime))
            StopProgram(*program);
    }
    if (program->process)
        CloseHandle(program->process);
    program->process = NULL;
}

void StopPrograms()
{
    CloseProgram(&g_pilot.viewer, "tavio3sv");
    CloseProgram(&g_pilot.server, "tavio3srv");
}

bool WaitUntilClosed(HWND window, const char *what)
{
    if (PollUntil(kDialogCloseTime, [&] { return !IsWindow(window); }))
        return true;
    return Fail("the %s did not close", what);
}

bool ChooseCompressor(const char *name)
{
    HWND chooser = WaitForProgramWindow(g_pilot.server.pid, "#32770", "Video Compression", kStartTime);
    if (!chooser)
        return Fail("the server opened no \"Video Compression\" chooser");
    if (!AnswerCompressorChooser(g_pilot.server.pid, name, 0)) {
        std::string offered;
        for (const std::string &item : ComboItems(GetDlgItem(chooser, kChooserCombo)))
            offered += " \"" + item + "\"";
        return Fail("the chooser does not offer \"%s\"; it has:%s", name, offered.c_str());
    }
    return WaitUntilClosed(chooser, "compressor chooser");
}

bool ConfirmHost(const char *host)
{
    HWND dialog = WaitForProgramWindow(g_pilot.viewer.pid, "#32770", "Lumora 3 Viewer - Connection", kStartTime);
    if (!dialog)
        return Fail("the viewer opened no \"Lumora 3 Viewer - Connection\" dialog");
    HWND edit = GetDlgItem(dialog, kHostEdit);
    if (ControlText(edit) != host)
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(host));
    PressDialogButton(dialog, IDOK);
    return WaitUntilClosed(dialog, "connection dialog");
}

// The frame number in the viewer's title ("... - Frame 12 - 1 Clients ..."), or 0 before the
// first frame.
unsigned FrameNumber(const std::string &title)
{
    size_t at = title.find(" - Frame ");
    return at == std::string::npos ? 0 : std::strtoul(title.c_str() + at + 9, NULL, 10);
}

bool ViewerGaveUp(const std::string &title)
{
    return title.find("Connection failed!") != std::string::npos ||
           title.find("Failed to decompress") != std::string::npos || title.find("Disconnected") != std::string::npos;
}

// Waits until the viewer's title counts at least the given frame; false on time-out, or at
// once when the viewer reports that its connection failed or ended.
bool WaitForFrame(HWND viewer, unsigned frame)
{
    std::string title;
    bool shown = PollUntil(kFramesTime, [&] {
        title = ControlText(viewer);
        return FrameNumber(title) >= frame || ViewerGaveUp(title) || !IsWindow(viewer);
    });
    if (shown && FrameNumber(title) >= frame)
        return true;
    return Fail("the viewer did not reach frame %u; its title is \"%s\"", frame, title.c_str());
}

void PaintScene(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    for (int y = 0; y < area.bottom; y += 4) {
        RECT band = {0, y, area.right, y + 4};
        HBRUSH brush = CreateSolidBrush(RGB(20, 30 + y / 4, 90 + y / 3));
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
    const COLORREF colours[] = {RGB(230, 40, 40), RGB(40, 200, 60), RGB(250, 210, 30), RGB(40, 120, 250)};
    for (int i = 0; i < 4; i++) {
        HBRUSH brush = CreateSolidBrush(colours[i]);
        HGDIOBJ old = SelectObject(dc, brush);
        int x = 30 + i * 72;
        if (i % 2 == 0)
            Ellipse(dc, x, 128, x + 56, 184);
        else
            Rectangle(dc, x, 128, x + 56, 184);
        SelectObject(dc, old);
        DeleteObject(brush);
    }
    HFONT big = CreateFontA(44, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
    HFONT small = CreateFontA(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    HGDIOBJ oldFont = SelectObject(dc, big);
    TextOutA(dc, kSceneWidth / 2, 34, "Lumora 3", 8);
    SelectObject(dc, small);
    const char caption[] = "live desktop around the pointer";
    TextOutA(dc, kSceneWidth / 2, 88, caption, sizeof caption - 1);
    // A clock, so that every frame differs from the one before.
    char clock[64];
    time_t now = std::time(NULL);
    int length = static_cast<int>(std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now)));
    SetTextColor(dc, RGB(255, 240, 120));
    TextOutA(dc, kSceneWidth / 2, 200, clock, length);
    SelectObject(dc, oldFont);
    DeleteObject(big);
    DeleteObject(small);
    EndPaint(window, &paint);
}

LRESULT CALLBACK SceneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: PaintScene(window); return 0;
    case WM_TIMER: InvalidateRect(window, NULL, FALSE); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The scene lives on a thread of its own so that it keeps painting while the main thread waits.
DWORD WINAPI SceneThread(LPVOID)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = SceneWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.lpszClassName = "LumoraAutopilotScene";
    RegisterClassA(&windowClass);
    g_pilot.scene = CreateWindowExA(0, "LumoraAutopilotScene", "Lumora 3 Autopilot", WS_POPUP | WS_VISIBLE,
                                    16, 16, kSceneWidth, kSceneHeight, NULL, NULL, windowClass.hInstance, NULL);
    SetTimer(g_pilot.scene, 1, 500, NULL);
    SetEvent(g_pilot.sceneReady);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

// Starts the thread, which sets the event once it has done its part, and waits for that;
// false when the thread did not start or the event did not come in time.
bool StartThreadAndWait(LPTHREAD_START_ROUTINE routine, HANDLE *event, DWORD milliseconds)
{
    *event = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, routine, NULL, 0, NULL);
    if (!thread)
        return false;
    CloseHandle(thread);
    return WaitForSingleObject(*event, milliseconds) == WAIT_OBJECT_0;
}

bool ShowScene()
{
    if (!StartThreadAndWait(SceneThread, &g_pilot.sceneReady, kStartTime) || !g_pilot.scene)
        return Fail("cannot show the scene window");
    return true;
}

// The scene and the pointer go left of the viewer, so that the 320 by 240 window around
// the pointer shows the scene and not the viewer itself.
void PlaceSceneBeside(HWND viewer)
{
    RECT frame;
    GetWindowRect(viewer, &frame);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int x = frame.left - 16 - kSceneWidth;
    if (x < 0)
        x = 0;
    int y = (screenHeight - kSceneHeight) / 2;
    SetWindowPos(g_pilot.scene, HWND_TOP, x, y, kSceneWidth, kSceneHeight, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetCursorPos(x + kSceneWidth / 2, y + kSceneHeight / 2);
}

DWORD WINAPI InputThread(LPVOID)
{
    char c = 0;
    DWORD got = 0;
    do {
        if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, NULL))
            got = 0;
    } while (got == 1 && c != '\n');
    SetEvent(g_pilot.stopLine);
    return 0;
}

void WaitForStopLine()
{
    if (!StartThreadAndWait(InputThread, &g_pilot.stopLine, kStopLineTime))
        Fail("no stop line came; stopping anyway");
}

bool Demo(const char *codec)
{
    if (!ShowScene() || !StartPilotProgram("Lumora.exe", &g_pilot.server) || !ChooseCompressor(codec))
        return false;
    if (!StartPilotProgram("Quenby.exe", &g_pilot.viewer) || !ConfirmHost("127.0.0.1"))
        return false;
    HWND viewer = WaitForProgramWindow(g_pilot.viewer.pid, "tavio3sv", NULL, kStartTime);
    if (!viewer)
        return Fail("the viewer window did not appear");
    // The viewer centres itself on the stream's size before its first frame; the scene goes
    // beside it after that.
    if (!WaitForFrame(viewer, 1))
        return false;
    PlaceSceneBeside(viewer);
    unsigned placed = FrameNumber(ControlText(viewer));
    if (!WaitForFrame(viewer, placed + kFramesToShow))
        return false;
    RECT frame;
    GetWindowRect(viewer, &frame);
    Say("viewer %ld %ld %ld %ld", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    Say("title %s", ControlText(viewer).c_str());
    Say("ready");
    WaitForStopLine();
    return true;
}

bool Attend()
{
    if (!StartPilotProgram("Lumora.exe", &g_pilot.server))
        return false;
    HWND chooser = WaitForProgramWindow(g_pilot.server.pid, "#32770", "Video Compression", kStartTime);
    if (!chooser)
        return Fail("the server opened no \"Video Compression\" chooser");
    Say("Choose \"Lumora Screen Codec\" and OK; the viewer starts next.");
    if (!PollUntil(kUserChoiceTime, [&] { return !IsWindow(chooser); }))
        return Fail("nobody answered the compressor chooser");
    if (!StartPilotProgram("Quenby.exe", &g_pilot.viewer))
        return false;
    Say("Confirm the host in the viewer; close the viewer to end the session.");
    // The session lasts as long as the user keeps the viewer open (or the server running).
    HANDLE programs[] = {g_pilot.viewer.process, g_pilot.server.process};
    WaitForMultipleObjects(2, programs, FALSE, INFINITE);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // tools/run matches whole lines: no carriage returns before the line feeds.
    _setmode(_fileno(stdout), _O_BINARY);
    std::string mode = argc > 1 ? argv[1] : "";
    bool done;
    if (mode == "demo")
        done = Demo(argc > 2 ? argv[2] : "Lumora Screen Codec");
    else if (mode == "run")
        done = Attend();
    else {
        Fail("usage: autopilot run | autopilot demo [compressor name]");
        return 2;
    }
    StopPrograms();
    if (g_pilot.scene)
        PostMessageA(g_pilot.scene, WM_CLOSE, 0, 0);
    return done ? 0 : 1;
}
