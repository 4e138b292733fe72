// Tray menu, compressor chooser and dialog buttons, driven by window messages.
#include "trayui.h"

#include "systest.h"

#define CHOOSER_COMPRESSOR_LIST 880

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

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        wchar_t wide[256] = L"";
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 256)
            continue;
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide));
        char text[512] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
        items.push_back(text);
    }
    return items;
}

bool SelectCompressor(HWND chooser, const char *name)
{
    HWND combo = GetDlgItem(chooser, CHOOSER_COMPRESSOR_LIST);
    std::vector<std::string> items = ComboItems(combo);
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i] != name)
            continue;
        SendMessageW(combo, CB_SETCURSEL, i, 0);
        SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(CHOOSER_COMPRESSOR_LIST, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        return true;
    }
    return false;
}
