// The interface thread: the hidden window "tavio3srv", the tray icon, its menu and the
// menu's commands.
#include "tray.h"

#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "codecstream.h"
#include "configdialog.h"
#include "resource.h"
#include "state.h"
#include "viewerpath.h"

// The site is a build setting (LUMORA_HOME_SITE in server/CMakeLists.txt); the path and
// the query are the product's.
#define HOME_PAGE_ADDRESS LUMORA_HOME_SITE "/lumora/?ref=tavio3srv"

struct TrayMenuItem {
    UINT flags;
    UINT id;
    const char *text;
};

// The status texts are filled in before each showing; the banner bitmap is loaded at creation.
static const TrayMenuItem kTrayMenu[] = {
    {MF_BITMAP, IDM_HOMEPAGE, NULL},
    {MF_SEPARATOR, IDM_SEPARATOR_1, NULL},
    {MF_DISABLED, IDM_STATUS_COMPRESSOR, ""},
    {MF_DISABLED, IDM_STATUS_CLIENTS, ""},
    {MF_SEPARATOR, IDM_SEPARATOR_2, NULL},
    {MF_STRING, IDM_CONFIGURE_SERVER, "Configure Lumora 3 &Server..."},
    {MF_STRING, IDM_CONFIGURE_COMPRESSOR, "&Configure Compressor..."},
    {MF_GRAYED, IDM_LAUNCH_VIEWER, "Launch &Viewer..."},
    {MF_STRING, IDM_QUIT, "&Quit"},
};

void AddTrayIcon(HWND window)
{
    NOTIFYICONDATAA &icon = g_server.trayIcon;
    icon.cbSize = TRAY_ICON_RECORD_SIZE;
    icon.hWnd = window;
    icon.uID = TRAY_ICON_ID;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = WM_TRAYICON;
    icon.hIcon = LoadIconA(g_server.instance, MAKEINTRESOURCEA(IDI_SERVER));
    lstrcpynA(icon.szTip, TRAY_ICON_TIP, sizeof icon.szTip);
    Shell_NotifyIconA(NIM_ADD, &icon);
}

static void BuildTrayMenu()
{
    g_server.trayMenu = CreatePopupMenu();
    HBITMAP banner = LoadBitmapA(g_server.instance, MAKEINTRESOURCEA(IDB_BANNER));
    for (const TrayMenuItem &item : kTrayMenu) {
        const char *content = (item.flags & MF_BITMAP) ? reinterpret_cast<const char *>(banner) : item.text;
        AppendMenuA(g_server.trayMenu, item.flags, item.id, content);
    }
}

static std::string CurrentViewerPath()
{
    char directory[2000] = "";
    GetCurrentDirectoryA(sizeof directory, directory);
    return ViewerPathIn(directory);
}

// Only whether the viewer can be opened for reading counts: a file that another program
// holds without read sharing leaves the menu item grayed.
static bool ViewerPresent()
{
    HANDLE file = CreateFileA(CurrentViewerPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == NULL || file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

static void SetMenuText(UINT id, UINT flags, const char *text)
{
    ModifyMenuA(g_server.trayMenu, id, MF_BYCOMMAND | flags | MF_STRING, id, text);
}

static void RefreshTrayMenu()
{
    // The FourCC's bytes in memory order; a zero byte among them ends the text early.
    char fourcc[5] = "";
    DWORD code = g_server.codecFourcc;
    memcpy(fourcc, &code, 4);
    char text[64];
    snprintf(text, sizeof text, "Compressor: %s", fourcc);
    SetMenuText(IDM_STATUS_COMPRESSOR, MF_DISABLED, text);
    snprintf(text, sizeof text, "%u Clients connected", static_cast<unsigned>(g_server.clientCount.load()));
    SetMenuText(IDM_STATUS_CLIENTS, MF_DISABLED, text);
    SetMenuText(IDM_LAUNCH_VIEWER, ViewerPresent() ? MF_ENABLED : MF_GRAYED, "Launch &Viewer...");
}

static void ShowTrayMenu(HWND window)
{
    RefreshTrayMenu();
    POINT cursor;
    GetCursorPos(&cursor);
    // A menu whose owner is not in the foreground does not close when the user clicks
    // elsewhere, and without the message that follows it the next showing closes at once.
    SetForegroundWindow(window);
    TrackPopupMenuEx(g_server.trayMenu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y,
                     window, NULL);
    PostMessageA(window, WM_NULL, 0, 0);
}

// The codec's own dialog has no owner and is easily left open, so it works on an instance
// of its own, as the chooser does, and capture and senders go on meanwhile: frameLock is
// held only to read the running stream's settings and to hand confirmed ones back. The
// dialog's message loop still dispatches this window's messages: a second request made
// from there is refused here, and "Select..." refuses through CompressorSettingsOpen().
static void ConfigureRunningCompressor()
{
    DWORD fourcc = 0;
    CodecState running = {NULL, 0};
    if (CompressorSettingsOpen() || !ReadRunningCodec(&fourcc, &running))
        return;
    SetCompressorSettingsOpen(true);
    CodecState confirmed = {NULL, 0};
    HIC hic = ICOpen(ICTYPE_VIDEO, fourcc, ICMODE_COMPRESS);
    if (hic) {
        if (running.block)
            ICSendMessage(hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(running.block), running.size);
        if (ICConfigure(hic, NULL) == ICERR_OK)
            confirmed = GetCodecState(hic);
        ICClose(hic);
    }
    HandSettingsToRunningStream(fourcc, confirmed);
    FreeCodecState(running);
    FreeCodecState(confirmed);
    SetCompressorSettingsOpen(false);
}

static void ShowStartupBalloon()
{
    if (!g_server.balloonSupported)
        return;
    NOTIFYICONDATAA &icon = g_server.trayIcon;
    icon.uFlags = NIF_INFO;
    lstrcpynA(icon.szInfoTitle, "Lumora 3 Server", sizeof icon.szInfoTitle);
    lstrcpynA(icon.szInfo,
              "Lumora 3 Server is now running.\r\nRight click on the Lumora 3 Tray Icon to open the menu.",
              sizeof icon.szInfo);
    icon.uTimeout = 5000;
    icon.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconA(NIM_MODIFY, &icon);
}

// The start-up chooser's stream runs: its facts are known now.
static void OnStreamOpened()
{
    RefreshCodecInfo();
    ShowStartupBalloon();
}

static void OnTrayIcon(HWND window, LPARAM mouseMessage)
{
    switch (mouseMessage) {
    case WM_RBUTTONDOWN: ShowTrayMenu(window); break;
    case WM_LBUTTONDBLCLK: SendMessageA(window, WM_COMMAND, IDM_CONFIGURE_COMPRESSOR, 0); break;
    }
}

static void OnCommand(HWND window, WORD id)
{
    switch (id) {
    case IDM_HOMEPAGE:
        ShellExecuteA(window, "open", HOME_PAGE_ADDRESS, NULL, "c:\\", SW_SHOWNORMAL);
        break;
    case IDM_CONFIGURE_COMPRESSOR:
        ConfigureRunningCompressor();
        break;
    case IDM_CONFIGURE_SERVER:
        DialogBoxParamA(g_server.instance, MAKEINTRESOURCEA(IDD_SERVER_CONFIG), window, ConfigDialogProc, 0);
        break;
    case IDM_QUIT:
        DestroyWindow(window);
        break;
    case IDM_LAUNCH_VIEWER:
        ShellExecuteA(window, "open", CurrentViewerPath().c_str(), NULL, NULL, SW_SHOWNORMAL);
        break;
    }
}

static void OnDestroy()
{
    Shell_NotifyIconA(NIM_DELETE, &g_server.trayIcon);
    PostQuitMessage(0);
}

// No exception may unwind into the system's message dispatch: one ends here as a message
// handled.
LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case WM_CREATE:
            AddTrayIcon(window);
            BuildTrayMenu();
            break;
        case WM_TRAYICON: OnTrayIcon(window, lParam); break;
        case WM_STREAMOPENED: OnStreamOpened(); break;
        case WM_COMMAND: OnCommand(window, LOWORD(wParam)); break;
        case WM_DESTROY: OnDestroy(); return 0;
        }
    } catch (...) {
        return 0;
    }
    // A new taskbar (the shell restarted) has no icons: add ours again. The id is 0 only
    // until the start-up has registered the message.
    if (message == g_server.taskbarCreatedMessage && message != 0)
        AddTrayIcon(window);
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterTrayWindowClass()
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = TrayWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.hIcon = LoadIconA(NULL, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.lpszClassName = TRAY_WINDOW_CLASS;
    RegisterClassA(&windowClass);
}

// Never shown: it exists to own the icon, the menu and the dialogs. Its handle lives only
// in trayIcon, where WM_CREATE puts it.
HWND CreateTrayWindow()
{
    return CreateWindowExA(0, TRAY_WINDOW_CLASS, TRAY_WINDOW_TITLE, WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

// No exception may unwind into the system's thread start: the server then ends as after
// "Quit".
DWORD WINAPI InterfaceThread(LPVOID)
{
    try {
        RegisterTrayWindowClass();
        CreateTrayWindow();
        SetEvent(g_server.trayReady);
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    } catch (...) {
    }
    // Quitting ends every thread at once; none of them has clean-up that must run.
    ExitProcess(0);
}
