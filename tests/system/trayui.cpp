// Tray menu, compressor chooser and dialog buttons, driven by window messages.
#include "trayui.h"

#include "systest.h"

#define SERVER_DIALOG_TITLE "Lumora 3 Server Configuration"
#define CHOOSER_TITLE "Video Compression"
#define IDC_SELECT 1002

HWND FindTrayWindow(DWORD pid)
{
    return FindProgramWindow(pid, "tavio3srv", "Lumora 3 Server", false);
}

HWND WaitForTrayWindow(DWORD pid, DWORD milliseconds)
{
    HWND found = NULL;
    PollUntil(milliseconds, [&] { return (found = FindTrayWindow(pid)) != NULL; });
    return found;
}

HWND WaitForMenuWindow(DWORD pid, DWORD milliseconds)
{
    return WaitForProgramWindow(pid, "#32768", NULL, milliseconds);
}

HWND OpenTrayMenu(HWND trayWindow, DWORD pid, DWORD milliseconds)
{
    PostMessageA(trayWindow, WM_APP + 1, 1, WM_RBUTTONDOWN);
    return WaitForMenuWindow(pid, milliseconds);
}

static void PostKey(HWND window, WPARAM key)
{
    PostMessageA(window, WM_KEYDOWN, key, 1);
    PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

void ChooseMenuItem(HWND menuWindow, int downs)
{
    for (int i = 0; i < downs; i++)
        PostKey(menuWindow, VK_DOWN);
    PostKey(menuWindow, VK_RETURN);
}

void CloseMenu(HWND menuWindow)
{
    PostKey(menuWindow, VK_ESCAPE);
}

// A closed menu's window can linger for a moment; the next menu must not be taken for it.
bool ChooseTrayMenuItem(HWND trayWindow, DWORD pid, int downs, DWORD milliseconds)
{
    HWND menu = OpenTrayMenu(trayWindow, pid, milliseconds);
    if (!menu)
        return false;
    ChooseMenuItem(menu, downs);
    return PollUntil(milliseconds, [&] { return !IsWindow(menu) || !IsWindowVisible(menu); });
}

HWND OpenConfigurationDialog(DWORD pid, DWORD milliseconds)
{
    HWND tray = WaitForTrayWindow(pid, milliseconds);
    if (!tray || !ChooseTrayMenuItem(tray, pid, STEPS_CONFIGURE_SERVER, milliseconds))
        return NULL;
    return WaitForProgramWindow(pid, "#32770", SERVER_DIALOG_TITLE, milliseconds);
}

HWND PressSelectAndChoose(HWND dialog, DWORD pid, const char *compressor, DWORD milliseconds)
{
    PressDialogButton(dialog, IDC_SELECT);
    HWND chooser = WaitForProgramWindow(pid, "#32770", CHOOSER_TITLE, milliseconds);
    if (!chooser || SelectCompressor(chooser, compressor))
        return chooser;
    PressDialogButton(chooser, IDCANCEL);
    return NULL;
}
