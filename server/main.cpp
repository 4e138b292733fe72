// Lumora.exe start-up: the single-instance guard, the shell probe, the interface and
// capture threads, and the listener that gives every viewer a sender thread.
#include <winsock2.h>
#include <windows.h>
#include <shlwapi.h>

#include "capture.h"
#include "sender.h"
#include "state.h"
#include "tray.h"

#define LISTEN_BACKLOG 1
#define BALLOON_SHELL_MAJOR 5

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

static bool StartThread(LPTHREAD_START_ROUTINE procedure, LPVOID param)
{
    HANDLE thread = CreateThread(NULL, 0, procedure, param, 0, NULL);
    if (!thread)
        return false;
    CloseHandle(thread);
    return true;
}

static SOCKET OpenListener()
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(SERVER_PORT);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, LISTEN_BACKLOG) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

// Ends when accept fails, or after a connection once the capture thread has ended.
static void AcceptViewers(SOCKET listener)
{
    sockaddr_in peer;
    int peerLength = sizeof peer;
    while (g_server.running) {
        SOCKET viewer = accept(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (viewer == INVALID_SOCKET)
            return;
        // A connection that no sender serves would stay open for nothing.
        if (!StartThread(SenderThread, reinterpret_cast<LPVOID>(viewer)))
            closesocket(viewer);
    }
}

// Any failure here ends the server silently with exit code 0.
static void ServeViewers()
{
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 0), &winsock) != 0)
        return;
    SOCKET listener = OpenListener();
    if (listener != INVALID_SOCKET) {
        StartThread(CaptureThread, NULL);
        AcceptViewers(listener);
        closesocket(listener);
    }
    WSACleanup();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitServerState();
    g_server.instance = GetModuleHandleA(NULL);
    if (!CreateFrameLock()) {
        MessageBoxA(NULL, "Another instance of Lumora 3 Server is already running.", "Lumora 3",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    g_server.clientCount = 0;
    g_server.balloonSupported = ShellShowsBalloons();
    g_server.taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    // Before Winsock, so the icon shows even when the port cannot be opened.
    StartThread(InterfaceThread, NULL);
    ServeViewers();
    g_server.running = false;
    CloseHandle(g_server.frameLock);
    return 0;
}
