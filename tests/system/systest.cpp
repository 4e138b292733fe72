// Process, window, socket and screen helpers for the system tests.
#include "systest.h"

#include <gtest/gtest.h>

std::string BinFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/"));
}

Program StartProgram(const char *exe, const char *directory)
{
    std::string folder = BinFolder();
    return StartProgramAt(folder + "\\" + exe, "", directory ? directory : folder);
}

Program StartProgramAt(const std::string &path, const std::string &arguments, const std::string &directory)
{
    std::string command = "\"" + path + "\"";
    if (!arguments.empty())
        command += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    Program program = {NULL, 0};
    if (CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, directory.c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        program.process = info.hProcess;
        program.pid = info.dwProcessId;
    }
    return program;
}

bool WaitForExit(const Program &program, DWORD milliseconds, DWORD *exitCode)
{
    if (!program.process || WaitForSingleObject(program.process, milliseconds) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(program.process, exitCode);
    return true;
}

void StopProgram(Program &program)
{
    if (!program.process)
        return;
    if (WaitForSingleObject(program.process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(program.process, 99);
        WaitForSingleObject(program.process, 5000);
    }
    CloseHandle(program.process);
    program.process = NULL;
}

bool PollUntil(DWORD milliseconds, const std::function<bool()> &test)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (test())
            return true;
        if (GetTickCount() - start >= milliseconds)
            return test();
        Sleep(20);
    }
}

struct WindowQuery {
    DWORD pid;
    const char *windowClass;
    const char *title;
    bool visibleOnly;
    HWND found;
};

static BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    WindowQuery *q = reinterpret_cast<WindowQuery *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[256] = "";
    GetClassNameA(window, className, sizeof className);
    if ((q->pid && pid != q->pid) || (q->visibleOnly && !IsWindowVisible(window)) ||
        lstrcmpiA(className, q->windowClass) != 0)
        return TRUE;
    if (q->title && WindowText(window) != q->title)
        return TRUE;
    q->found = window;
    return FALSE;
}

HWND FindProgramWindow(DWORD pid, const char *windowClass, const char *title, bool visibleOnly)
{
    WindowQuery q = {pid, windowClass, title, visibleOnly, NULL};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

HWND WaitForProgramWindow(DWORD pid, const char *windowClass, const char *title, DWORD milliseconds)
{
    HWND found = NULL;
    PollUntil(milliseconds, [&] { return (found = FindProgramWindow(pid, windowClass, title)) != NULL; });
    return found;
}

std::string WindowText(HWND window)
{
    char text[512] = "";
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &copied);
    return text;
}

std::string ControlText(HWND control)
{
    wchar_t wide[512] = L"";
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 2000,
                        &copied);
    char text[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
    return text;
}

bool SetControlText(HWND control, const char *text)
{
    wchar_t wide[1024] = L"";
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 2000,
                               &result) &&
           result;
}

#define CHOOSER_COMBO 880

// A message to another process's window that gives up on a hung one.
static LRESULT SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &result);
    return static_cast<LRESULT>(result);
}

// Items are read through the wide API: across processes CB_GETLBTEXT through the "A" form
// gives only the first character.
static int FindComboItem(HWND combo, const char *text)
{
    int count = static_cast<int>(SendWithin(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++) {
        wchar_t wide[256] = L"";
        if (SendWithin(combo, CB_GETLBTEXTLEN, i, 0) >= 256)
            continue;
        SendWithin(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide));
        char narrow[512] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, NULL, NULL);
        if (lstrcmpA(narrow, text) == 0)
            return i;
    }
    return -1;
}

bool AnswerCompressorChooser(DWORD pid, const char *item, DWORD milliseconds)
{
    HWND chooser = WaitForProgramWindow(pid, "#32770", "Video Compression", milliseconds);
    if (!chooser)
        return false;
    if (!item) {
        PressDialogButton(chooser, IDCANCEL);
        return true;
    }
    HWND combo = GetDlgItem(chooser, CHOOSER_COMBO);
    int index = FindComboItem(combo, item);
    if (index < 0)
        return false;
    SendWithin(combo, CB_SETCURSEL, index, 0);
    SendWithin(chooser, WM_COMMAND, MAKEWPARAM(CHOOSER_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    PressDialogButton(chooser, IDOK);
    return true;
}

std::string MessageBoxText(HWND box)
{
    return ControlText(GetDlgItem(box, 0xFFFF));
}

void PressDialogButton(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

static sockaddr_in Loopback(unsigned short port, u_long address = INADDR_LOOPBACK)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

SOCKET ConnectLocal(unsigned short port, DWORD milliseconds)
{
    SOCKET s = INVALID_SOCKET;
    PollUntil(milliseconds, [&] {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        closesocket(s);
        s = INVALID_SOCKET;
        return false;
    });
    return s;
}

static bool Readable(SOCKET s, DWORD milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    return select(0, &set, NULL, NULL, &wait) == 1;
}

bool ReceiveExact(SOCKET s, void *buffer, int length, DWORD milliseconds)
{
    char *p = static_cast<char *>(buffer);
    DWORD start = GetTickCount();
    while (length > 0) {
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds || !Readable(s, milliseconds - spent))
            return false;
        int got = recv(s, p, length, 0);
        if (got <= 0)
            return false;
        p += got;
        length -= got;
    }
    return true;
}

bool SendAll(SOCKET s, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        int piece = length > 65536 ? 65536 : static_cast<int>(length);
        int sent = send(s, p, piece, 0);
        if (sent <= 0)
            return false;
        p += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool WaitForClose(SOCKET s, DWORD milliseconds, int *received)
{
    DWORD start = GetTickCount();
    char scratch[4096];
    if (received)
        *received = 0;
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds || !Readable(s, milliseconds - spent))
            return false;
        int got = recv(s, scratch, sizeof scratch, 0);
        if (got <= 0)
            return true;
        if (received)
            *received += got;
    }
}

SOCKET ListenLocal(unsigned short port, u_long address, int backlog)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    BOOL reuse = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&reuse), sizeof reuse);
    sockaddr_in local = Loopback(port, address);
    if (bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || listen(s, backlog) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET AcceptWithin(SOCKET listener, DWORD milliseconds)
{
    if (!Readable(listener, milliseconds))
        return INVALID_SOCKET;
    return accept(listener, NULL, NULL);
}

std::vector<BYTE> CaptureScreen(int x, int y, int width, int height)
{
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::vector<BYTE> pixels(((width * 3 + 3) & ~3) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// Winsock for every system test executable.
class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 0), &data);
    }
    void TearDown() override { WSACleanup(); }
};

static ::testing::Environment *const g_winsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);
