// Lumora.exe start-up: the single-instance guard, the shell probe, the interface, capture
// and web port threads, and the accept loop of port 8844: every viewer there gets a sender
// thread.
#include <winsock2.h>
#include <windows.h>
#include <shlwapi.h>

#include "capture.h"
#include "livehistory.h"
#include "sender.h"
#include "state.h"
#include "streamwire.h"
#include "tray.h"
#include "usersettings.h"
#include "viewerlimit.h"
#include "webport.h"

// A burst of viewers connecting at once waits in the system's queue until it is accepted;
// with a shorter queue the system leaves the surplus half open, unserved and unrefused.
#define LISTEN_BACKLOG SOMAXCONN
#define BALLOON_SHELL_MAJOR 5
// A sender needs only a few kilobytes of stack; a small reservation leaves the address
// space to the viewers.
#define SENDER_STACK_RESERVE (64 * 1024)

// False when another server process holds the name.
static bool CreateFrameLock()
{
    HANDLE mutex = CreateMutexA(NULL, FALSE, SERVER_MUTEX_NAME);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    // Any other failure (the name held by another kind of object, for one) costs only the
    // single-instance guard: a lock of this process alone serves as frameLock.
    g_server.frameLock = mutex ? mutex : CreateMutexA(NULL, FALSE, NULL);
    return true;
}

static bool ShellShowsBalloons()
{
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell)
        return false;
    // Through void (*)(), which converts to any function type without a warning.
    DLLGETVERSIONPROC getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "DllGetVersion")));
    bool supported = false;
    if (getVersion) {
        DLLVERSIONINFO version = {};
        version.cbSize = sizeof version;
        supported = getVersion(&version) >= 0 && version.dwMajorVersion >= BALLOON_SHELL_MAJOR;
    }
    FreeLibrary(shell);
    return supported;
}

// A stackReserve of 0 gives the program's default stack.
static bool StartThread(LPTHREAD_START_ROUTINE procedure, LPVOID param, SIZE_T stackReserve = 0)
{
    HANDLE thread = CreateThread(NULL, stackReserve, procedure, param,
                                 stackReserve ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, NULL);
    if (!thread)
        return false;
    CloseHandle(thread);
    return true;
}

// A connection that no sender serves would stay open for nothing.
static void AdmitViewer(SOCKET viewer)
{
    if (!CountViewerIn()) {
        closesocket(viewer);
    } else if (!StartThread(SenderThread, reinterpret_cast<LPVOID>(viewer), SENDER_STACK_RESERVE)) {
        CountViewerOut();
        closesocket(viewer);
    }
}

static SOCKET OpenListener(u_short port)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, LISTEN_BACKLOG) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

// This computer's own viewers are those that connect from 127.0.0.1, as Quenby does for the
// host 127.0.0.1 or localhost; every other address counts as elsewhere.
static bool IsThisComputer(const sockaddr_in &peer)
{
    return peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// Port 8844's viewers, each to a sender; when the presenter lets only this computer watch
// there, a connection from elsewhere is closed at once, as one beyond the limit is. Ends when
// the listener fails, or after a connection once the capture thread has ended.
static void AcceptViewers(SOCKET listener)
{
    bool localOnly = ReadNumberSetting(SETTING_DIRECT_VIEWERS, DIRECT_FROM_ANYWHERE) == DIRECT_FROM_THIS_COMPUTER;
    while (g_server.running) {
        sockaddr_in peer = {};
        int peerLength = sizeof peer;
        SOCKET viewer = accept(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (viewer == INVALID_SOCKET)
            break;
        if (localOnly && !IsThisComputer(peer))
            closesocket(viewer);
        else
            AdmitViewer(viewer);
    }
}

// The browser port is optional: when it cannot be had, port 8844 is served alone.
static void StartWebPort()
{
    SOCKET web = OpenListener(WEB_PORT);
    if (web != INVALID_SOCKET && !(OpenWebPort(web) && StartThread(WebPortThread, NULL)))
        closesocket(web);
}

// Any failure here ends the server silently with exit code 0.
static void ServeViewers()
{
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 0), &winsock) != 0)
        return;
    SOCKET listener = OpenListener(STREAM_PORT);
    if (listener != INVALID_SOCKET) {
        StartWebPort();
        StartThread(CaptureThread, NULL);
        AcceptViewers(listener);
        closesocket(listener);
    }
    WSACleanup();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitServerState();
    InitLiveHistory();
    g_server.instance = GetModuleHandleA(NULL);
    if (!CreateFrameLock()) {
        MessageBoxA(NULL, "Another instance of Lumora 3 Server is already running.", "Lumora 3",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    g_server.clientCount = 0;
    g_server.balloonSupported = ShellShowsBalloons();
    g_server.taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    g_server.trayReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    // Before Winsock, so the icon shows even when the port cannot be opened.
    StartThread(InterfaceThread, NULL);
    ServeViewers();
    g_server.running = false;
    CloseHandle(g_server.frameLock);
    return 0;
}
