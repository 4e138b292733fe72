// Driving the programs from outside, as a user would: start and stop them, find their
// windows, read and set their controls, answer the compressor chooser; every wait bounded.
#include "desktopdrive.h"

#include <cstdio>

std::string ProgramFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/"));
}

Program StartProgram(const char *exe, const char *directory)
{
    std::string folder = ProgramFolder();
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
    // On a loaded machine Wine now and then fails to create a process that starts at the next
    // attempt; a program that cannot start fails every attempt, and each failure is told.
    for (int attempt = 1; attempt <= START_ATTEMPTS; attempt++) {
        if (CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, directory.c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            program.process = info.hProcess;
            program.pid = info.dwProcessId;
            return program;
        }
        fprintf(stderr, "desktopdrive: starting %s failed with error %lu (attempt %d of %d)\n", path.c_str(),
                GetLastError(), attempt, START_ATTEMPTS);
        if (attempt < START_ATTEMPTS)
            Sleep(START_RETRY_MS);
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
    const char *windowClass; // null: any
    const char *title;       // null: any
    bool visibleOnly;
    bool countAll;           // go on after the first match
    HWND found;
    int count;
};

static BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    WindowQuery *q = reinterpret_cast<WindowQuery *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[256] = "";
    GetClassNameA(window, className, sizeof className);
    if ((q->pid && pid != q->pid) || (q->visibleOnly && !IsWindowVisible(window)) ||
        (q->windowClass && lstrcmpiA(className, q->windowClass) != 0))
        return TRUE;
    if (q->title && WindowText(window) != q->title)
        return TRUE;
    q->found = window;
    q->count++;
    return q->countAll;
}

HWND FindProgramWindow(DWORD pid, const char *windowClass, const char *title, bool visibleOnly)
{
    WindowQuery q = {pid, windowClass, title, visibleOnly, false, NULL, 0};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

int CountProgramWindows(DWORD pid, const char *windowClass, const char *title)
{
    WindowQuery q = {pid, windowClass, title, true, true, NULL, 0};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&q));
    return q.count;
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

struct ControlQuery {
    const char *windowClass;
    const char *text;
    HWND found;
};

static BOOL CALLBACK MatchControl(HWND control, LPARAM param)
{
    ControlQuery *q = reinterpret_cast<ControlQuery *>(param);
    char className[256] = "";
    GetClassNameA(control, className, sizeof className);
    if (!IsWindowVisible(control) || lstrcmpiA(className, q->windowClass) != 0 ||
        (q->text && ControlText(control) != q->text))
        return TRUE;
    q->found = control;
    return FALSE;
}

HWND FindChildControl(HWND window, const char *windowClass, const char *text)
{
    ControlQuery q = {windowClass, text, NULL};
    EnumChildWindows(window, MatchControl, reinterpret_cast<LPARAM>(&q));
    return q.found;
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

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    int count = static_cast<int>(SendWithin(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++) {
        wchar_t wide[256] = L"";
        if (SendWithin(combo, CB_GETLBTEXTLEN, i, 0) < 256)
            SendWithin(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide));
        char narrow[512] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, NULL, NULL);
        items.push_back(narrow);
    }
    return items;
}

bool SelectCompressor(HWND chooser, const char *name)
{
    HWND combo = GetDlgItem(chooser, CHOOSER_COMBO);
    std::vector<std::string> items = ComboItems(combo);
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i] != name)
            continue;
        // The chooser acts on a selection only when told of it, as a click in the list does.
        SendWithin(combo, CB_SETCURSEL, i, 0);
        SendWithin(chooser, WM_COMMAND, MAKEWPARAM(CHOOSER_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        return true;
    }
    return false;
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
    if (!SelectCompressor(chooser, item))
        return false;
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

bool PressOkUntilClosed(HWND dialog, DWORD milliseconds)
{
    PressDialogButton(dialog, IDOK);
    return PollUntil(milliseconds, [&] { return !IsWindow(dialog); });
}
