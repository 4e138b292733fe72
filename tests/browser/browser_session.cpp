// The Windows side of the browser tests, driven line by line over stdin by a Node test:
//   server CHOOSER_ITEM   start Lumora.exe and answer its chooser with that compressor
//   stop                  end the server as the tray's Quit does
//   kill                  end the server at once, as a crash or a killed process ends
//   caches ADDRESSES      the server's CacheAddresses setting, for the servers started
//                         after it (an empty list removes it)
//   select CHOOSER_ITEM   change the running server's compressor as a user does: the tray
//                         menu, "Configure Lumora 3 Server...", "Select...", the chooser, OK
//   lock, unlock          take and give back the server's frame lock (its named mutex), so
//                         that it publishes no frame meanwhile
//   viewer                start Quenby.exe and confirm its connection dialog (127.0.0.1)
//   scene FILE            show the test scene in the capture window and write what the
//                         screen shows there to FILE: 320 by 240 24-bit rows, bottom-up
//   play RECORDING        show a recording's frames (320 by 240, 24-bit rows top-down) in
//                         the capture window instead, one a second, over and over
//   quit
// Each command answers one line, "ok" or "error WHAT". Everything it started ends with it.
#include "scene.h"
#include "systest.h"
#include "trayui.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// The capture window around this pointer position lies in the bottom-right corner of the
// 1024 by 768 screen, clear of the viewer's centred window and of Wine's tray window.
#define POINTER_X 860
#define POINTER_Y 620
#define CAPTURE_LEFT (POINTER_X - 160)
#define CAPTURE_TOP (POINTER_Y - 120)
#define CAPTURE_WIDTH 320
#define CAPTURE_HEIGHT 240
#define CONNECT_TITLE "Lumora 3 Viewer - Connection"
#define FRAME_LOCK_NAME "tavio3srv"
#define START_WAIT_MS APPEAR_WAIT_MS
#define EXIT_WAIT_MS 10000
#define SHOWN_WAIT_MS 30000
#define SCENE_REDRAW_MS 1000

struct Session {
    Program server;
    Program viewer;
    HANDLE sceneThread;
    HANDLE sceneShown;
    HANDLE frameLock;  // held by the command loop's thread between "lock" and "unlock"
    volatile LONG stopScene;
    std::vector<BYTE> recording;  // set before the scene thread starts, read by it alone
};

#define FRAME_BYTES (static_cast<size_t>(CAPTURE_WIDTH) * CAPTURE_HEIGHT * 3)

// Colours that change from pixel to pixel, so that a picture off by one pixel, one row or
// one channel anywhere shows: blue from x, green from y, red from both.
static void FillPattern(std::vector<BYTE> *pixels)
{
    for (int y = 0; y < CAPTURE_HEIGHT; y++) {
        for (int x = 0; x < CAPTURE_WIDTH; x++) {
            BYTE *p = &(*pixels)[(static_cast<size_t>(y) * CAPTURE_WIDTH + x) * 3];
            p[0] = static_cast<BYTE>(x);
            p[1] = static_cast<BYTE>(y);
            p[2] = static_cast<BYTE>((x ^ y) * 7 + (x / 40) * 30);
        }
    }
}

// The recording's frame of this second; 0 for the pattern.
static size_t SceneFrame(const std::vector<BYTE> &recording)
{
    return recording.empty() ? 0 : (GetTickCount() / 1000) % (recording.size() / FRAME_BYTES);
}

// The pattern, or with a recording its frame of this second; rows top-down.
static void DrawScene(HDC dc, const std::vector<BYTE> &recording)
{
    BITMAPINFOHEADER header = {sizeof header, CAPTURE_WIDTH, -CAPTURE_HEIGHT, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> pixels(FRAME_BYTES);
    if (recording.empty())
        FillPattern(&pixels);
    else
        memcpy(pixels.data(), &recording[SceneFrame(recording) * FRAME_BYTES], FRAME_BYTES);
    SetDIBitsToDevice(dc, 0, 0, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, 0, 0, CAPTURE_HEIGHT, pixels.data(),
                      reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
}

static DWORD WINAPI SceneThread(LPVOID param)
{
    Session *s = static_cast<Session *>(param);
    HWND window = CreateSceneWindow("LumoraBrowserScene", NULL, CAPTURE_LEFT, CAPTURE_TOP, CAPTURE_WIDTH,
                                    CAPTURE_HEIGHT);
    size_t drawn = SIZE_MAX;
    DWORD drawnAt = 0;
    while (!s->stopScene) {
        // The pointer is put back whenever it moved: the server's capture window follows it.
        POINT pointer = {0, 0};
        GetCursorPos(&pointer);
        if (pointer.x != POINTER_X || pointer.y != POINTER_Y)
            SetCursorPos(POINTER_X, POINTER_Y);
        // Drawn when the recording's frame changes, and again each second in case another
        // window drew over it; drawing it ten times a second would cost the server under test
        // much of a loaded machine.
        if (SceneFrame(s->recording) != drawn || GetTickCount() - drawnAt >= SCENE_REDRAW_MS) {
            HDC dc = GetDC(window);
            DrawScene(dc, s->recording);
            ReleaseDC(window, dc);
            drawn = SceneFrame(s->recording);
            drawnAt = GetTickCount();
        }
        PumpMessages(100);
        SetEvent(s->sceneShown);
    }
    DestroyWindow(window);
    return 0;
}

static bool WriteFileBytes(const char *path, const std::vector<BYTE> &bytes)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    bool whole = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && whole;
}

static std::string ShowScene(Session *s, const char *path)
{
    if (!s->sceneThread)
        s->sceneThread = CreateThread(NULL, 0, SceneThread, s, 0, NULL);
    if (!s->recording.empty())
        return "error a recording plays";
    if (WaitForSingleObject(s->sceneShown, SHOWN_WAIT_MS) != WAIT_OBJECT_0)
        return "error the scene did not show";
    std::vector<BYTE> shown;
    // Twice the same: the scene is on the screen, not on its way there.
    bool steady = PollUntil(SHOWN_WAIT_MS, [&] {
        std::vector<BYTE> again = CaptureScreen(CAPTURE_LEFT, CAPTURE_TOP, CAPTURE_WIDTH, CAPTURE_HEIGHT);
        bool same = again == shown;
        shown = again;
        return same;
    });
    if (!steady)
        return "error the scene kept changing";
    return WriteFileBytes(path, shown) ? "ok" : "error cannot write the scene";
}

// The tray window's WM_CLOSE ends the server as Quit does.
static void StopServer(Program &server)
{
    if (!server.process)
        return;
    HWND tray = FindProgramWindow(server.pid, "tavio3srv", NULL, false);
    if (tray)
        PostMessageA(tray, WM_CLOSE, 0, 0);
    WaitForExit(server, EXIT_WAIT_MS);
    StopProgram(server);
    server = Program{NULL, 0};
}

static std::string SetCacheAddresses(const std::string &addresses)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora 3\\Server", 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return "error the settings key cannot be made";
    LONG result = addresses.empty() ? RegDeleteValueA(key, "CacheAddresses")
                                    : RegSetValueExA(key, "CacheAddresses", 0, REG_SZ,
                                                     reinterpret_cast<const BYTE *>(addresses.c_str()),
                                                     static_cast<DWORD>(addresses.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS || (addresses.empty() && result == ERROR_FILE_NOT_FOUND) ? "ok"
                                                                                             : "error the setting was not written";
}

static std::string PlayRecording(Session *s, const char *path)
{
    if (s->sceneThread)
        return "error the scene shows already";
    FILE *file = fopen(path, "rb");
    if (!file)
        return "error cannot open the recording";
    std::vector<BYTE> frame(FRAME_BYTES);
    while (fread(frame.data(), 1, frame.size(), file) == frame.size())
        s->recording.insert(s->recording.end(), frame.begin(), frame.end());
    fclose(file);
    if (s->recording.empty())
        return "error the recording holds no frame";
    s->sceneThread = CreateThread(NULL, 0, SceneThread, s, 0, NULL);
    return WaitForSingleObject(s->sceneShown, SHOWN_WAIT_MS) == WAIT_OBJECT_0 ? "ok" : "error the scene did not show";
}

static std::string StartServer(Session *s, const char *item)
{
    StopServer(s->server);
    s->server = StartProgram("Lumora.exe");
    if (!s->server.process)
        return "error Lumora.exe did not start";
    return AnswerCompressorChooser(s->server.pid, item, START_WAIT_MS) ? "ok" : "error no chooser or no such item";
}

static std::string StartViewer(Session *s)
{
    if (s->viewer.process)
        return "error a viewer runs already";
    s->viewer = StartProgram("Quenby.exe");
    HWND dialog = WaitForProgramWindow(s->viewer.pid, "#32770", CONNECT_TITLE, START_WAIT_MS);
    if (!dialog)
        return "error no connection dialog";
    PressDialogButton(dialog, IDOK);
    return WaitForProgramWindow(s->viewer.pid, "tavio3sv", NULL, START_WAIT_MS) ? "ok" : "error no viewer window";
}

static std::string SelectCompressorOfServer(Session *s, const char *item)
{
    HWND dialog = OpenConfigurationDialog(s->server.pid, START_WAIT_MS);
    if (!dialog)
        return "error the tray menu opened no configuration dialog";
    HWND chooser = PressSelectAndChoose(dialog, s->server.pid, item, START_WAIT_MS);
    if (!chooser)
        return "error no chooser or no such item";
    if (!PressOkUntilClosed(chooser, START_WAIT_MS))
        return "error the chooser stayed open";
    return PressOkUntilClosed(dialog, START_WAIT_MS) ? "ok" : "error the dialog stayed open";
}

static std::string LockFrames(Session *s)
{
    if (s->frameLock)
        return "error locked already";
    s->frameLock = OpenMutexA(SYNCHRONIZE, FALSE, FRAME_LOCK_NAME);
    if (s->frameLock && WaitForSingleObject(s->frameLock, START_WAIT_MS) == WAIT_OBJECT_0)
        return "ok";
    if (s->frameLock)
        CloseHandle(s->frameLock);
    s->frameLock = NULL;
    return "error the frame lock was not had";
}

static std::string UnlockFrames(Session *s)
{
    if (!s->frameLock)
        return "error not locked";
    ReleaseMutex(s->frameLock);
    CloseHandle(s->frameLock);
    s->frameLock = NULL;
    return "ok";
}

static std::string Run(Session *s, const std::string &line)
{
    std::string command = line.substr(0, line.find(' '));
    std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "server")
        return StartServer(s, argument.c_str());
    if (command == "stop") {
        StopServer(s->server);
        return "ok";
    }
    if (command == "kill") {
        StopProgram(s->server);
        s->server = Program{NULL, 0};
        return "ok";
    }
    if (command == "caches")
        return SetCacheAddresses(argument);
    if (command == "viewer")
        return StartViewer(s);
    if (command == "select")
        return SelectCompressorOfServer(s, argument.c_str());
    if (command == "lock")
        return LockFrames(s);
    if (command == "unlock")
        return UnlockFrames(s);
    if (command == "scene")
        return ShowScene(s, argument.c_str());
    if (command == "play")
        return PlayRecording(s, argument.c_str());
    return "error unknown command " + command;
}

int main()
{
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    Session s = {{NULL, 0}, {NULL, 0}, NULL, CreateEventA(NULL, FALSE, FALSE, NULL), NULL, 0, {}};
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, stdin)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line == "quit")
            break;
        printf("%s\n", Run(&s, line).c_str());
        fflush(stdout);
    }
    if (s.viewer.process) {
        HWND window = FindProgramWindow(s.viewer.pid, "tavio3sv", NULL);
        if (window)
            PostMessageA(window, WM_CLOSE, 0, 0);
        WaitForExit(s.viewer, EXIT_WAIT_MS);
        StopProgram(s.viewer);
    }
    if (s.frameLock)
        UnlockFrames(&s);
    StopServer(s.server);
    if (s.sceneThread) {
        s.stopScene = 1;
        WaitForSingleObject(s.sceneThread, EXIT_WAIT_MS);
    }
    WSACleanup();
    return 0;
}
