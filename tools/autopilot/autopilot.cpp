// autopilot.exe, the Windows half of tools/run: starts the server and the viewer in order and,
// in "demo" mode, answers their dialogs itself, shows a scene under the pointer and reports
// the viewer window once it has shown frames. Not part of the installed product.
//
//   autopilot run               the user answers the dialogs; ends when the viewer ends
//   autopilot demo [codec]      prints "viewer X Y W H" when frames show, then "ready", and
//                               waits for a line on its input before it stops everything
#include <windows.h>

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
    PROCESS_INFORMATION server;  // main thread only
    PROCESS_INFORMATION viewer;  // main thread only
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

bool PollUntil(DWORD milliseconds, const std::function<bool()> &test)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (test())
            return true;
        if (GetTickCount() - start >= milliseconds)
            return test();
        Sleep(50);
    }
}

// Window texts through the wide API: across processes the 8-bit one may return one character.
std::string Text(HWND window)
{
    wchar_t wide[512] = L"";
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 2000,
                        &copied);
    char text[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
    return text;
}

struct WindowQuery {
    DWORD pid;
    const char *windowClass;
    const char *title;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    WindowQuery *q = reinterpret_cast<WindowQuery *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[256] = "";
    GetClassNameA(window, className, sizeof className);
    if (pid != q->pid || (q->visibleOnly && !IsWindowVisible(window)) || lstrcmpiA(className, q->windowClass) != 0)
        return TRUE;
    if (q->title && Text(window) != q->title)
        return TRUE;
    q->found = window;
    return FALSE;
}

HWND FindWindowOf(DWORD pid, const char *windowClass, const char *title, bool visibleOnly = true)
{
    WindowQuery q = {pid, windowClass, title, visibleOnly, NULL};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

HWND WaitForWindowOf(DWORD pid, const char *windowClass, const char *title, DWORD milliseconds)
{
    HWND found = NULL;
    PollUntil(milliseconds, [&] { return (found = FindWindowOf(pid, windowClass, title)) != NULL; });
    return found;
}

bool Running(const PROCESS_INFORMATION &program)
{
    return program.hProcess && WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT;
}

std::string OwnFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/"));
}

// The programs run from this program's folder, which is also their current folder: the
// server starts the viewer from its current folder.
bool StartProgram(const char *exe, PROCESS_INFORMATION *program)
{
    std::string folder = OwnFolder();
    std::string command = "\"" + folder + "\\" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(), &startup, program))
        return Fail("cannot start %s (error %lu)", exe, GetLastError());
    CloseHandle(program->hThread);
    program->hThread = NULL;
    return true;
}

// Closes the program's window the way a user would, and ends the program by its handle if
// it is still there after that.
void StopProgram(PROCESS_INFORMATION *program, const char *windowClass)
{
    if (!program->hProcess)
        return;
    if (Running(*program)) {
        HWND window = FindWindowOf(program->dwProcessId, windowClass, NULL, false);
        if (window)
            PostMessageA(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(program->hProcess, kExitTime) != WAIT_OBJECT_0) {
            TerminateProcess(program->hProcess, 1);
            WaitForSingleObject(program->hProcess, kExitTime);
        }
    }
    CloseHandle(program->hProcess);
    program->hProcess = NULL;
}

void StopPrograms()
{
    StopProgram(&g_pilot.viewer, "tavio3sv");
    StopProgram(&g_pilot.server, "tavio3srv");
}

void PressButton(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool WaitUntilClosed(HWND window, const char *what)
{
    if (PollUntil(kDialogCloseTime, [&] { return !IsWindow(window); }))
        return true;
    return Fail("the %s did not close", what);
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        wchar_t wide[512] = L"";
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 512)
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide));
        char text[1024] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
        items.push_back(text);
    }
    return items;
}

// The chooser acts on a selection only when told of it, as a click in the list would.
bool ChooseCompressor(const char *name)
{
    HWND chooser = WaitForWindowOf(g_pilot.server.dwProcessId, "#32770", "Video Compression", kStartTime);
    if (!chooser)
        return Fail("the server opened no \"Video Compression\" chooser");
    HWND combo = GetDlgItem(chooser, kChooserCombo);
    std::vector<std::string> items = ComboItems(combo);
    size_t index = 0;
    while (index < items.size() && items[index] != name)
        index++;
    if (index == items.size()) {
        std::string offered;
        for (const std::string &item : items)
            offered += " \"" + item + "\"";
        return Fail("the chooser does not offer \"%s\"; it has:%s", name, offered.c_str());
    }
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(kChooserCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    PressButton(chooser, IDOK);
    return WaitUntilClosed(chooser, "compressor chooser");
}

bool ConfirmHost(const char *host)
{
    HWND dialog = WaitForWindowOf(g_pilot.viewer.dwProcessId, "#32770", "Lumora 3 Viewer - Connection", kStartTime);
    if (!dialog)
        return Fail("the viewer opened no \"Lumora 3 Viewer - Connection\" dialog");
    HWND edit = GetDlgItem(dialog, kHostEdit);
    if (Text(edit) != host)
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(host));
    PressButton(dialog, IDOK);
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
        title = Text(viewer);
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

bool ShowScene()
{
    g_pilot.sceneReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, SceneThread, NULL, 0, NULL);
    if (thread)
        CloseHandle(thread);
    if (!thread || WaitForSingleObject(g_pilot.sceneReady, kStartTime) != WAIT_OBJECT_0 || !g_pilot.scene)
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
    g_pilot.stopLine = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, InputThread, NULL, 0, NULL);
    if (thread)
        CloseHandle(thread);
    if (WaitForSingleObject(g_pilot.stopLine, kStopLineTime) != WAIT_OBJECT_0)
        Fail("no stop line came; stopping anyway");
}

bool Demo(const char *codec)
{
    if (!ShowScene() || !StartProgram("Lumora.exe", &g_pilot.server) || !ChooseCompressor(codec))
        return false;
    if (!StartProgram("Quenby.exe", &g_pilot.viewer) || !ConfirmHost("127.0.0.1"))
        return false;
    HWND viewer = WaitForWindowOf(g_pilot.viewer.dwProcessId, "tavio3sv", NULL, kStartTime);
    if (!viewer)
        return Fail("the viewer window did not appear");
    // The viewer centres itself on the stream's size before its first frame; the scene goes
    // beside it after that.
    if (!WaitForFrame(viewer, 1))
        return false;
    PlaceSceneBeside(viewer);
    unsigned placed = FrameNumber(Text(viewer));
    if (!WaitForFrame(viewer, placed + kFramesToShow))
        return false;
    RECT frame;
    GetWindowRect(viewer, &frame);
    Say("viewer %ld %ld %ld %ld", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    Say("title %s", Text(viewer).c_str());
    Say("ready");
    WaitForStopLine();
    return true;
}

bool Attend()
{
    if (!StartProgram("Lumora.exe", &g_pilot.server))
        return false;
    HWND chooser = WaitForWindowOf(g_pilot.server.dwProcessId, "#32770", "Video Compression", kStartTime);
    if (!chooser)
        return Fail("the server opened no \"Video Compression\" chooser");
    Say("Choose \"Lumora Screen Codec\" and OK; the viewer starts next.");
    if (!PollUntil(kUserChoiceTime, [&] { return !IsWindow(chooser); }))
        return Fail("nobody answered the compressor chooser");
    if (!StartProgram("Quenby.exe", &g_pilot.viewer))
        return false;
    Say("Confirm the host in the viewer; close the viewer to end the session.");
    // The session lasts as long as the user keeps the viewer open (or the server running).
    HANDLE programs[] = {g_pilot.viewer.hProcess, g_pilot.server.hProcess};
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
