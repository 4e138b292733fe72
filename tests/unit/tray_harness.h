// The server's tray window made in the test's own process, as the interface thread makes
// it, for tests that drive TrayWindowProc and ConfigDialogProc by messages.
#ifndef LUMORA_TRAY_HARNESS_H
#define LUMORA_TRAY_HARNESS_H

#include <windows.h>

#include "corvane.h"

#include <functional>
#include <string>
#include <vector>

// Sets up ServerState as the start-up does and makes the hidden window with its icon and
// menu. The frame lock is a mutex of this process alone.
HWND MakeTrayWindow();
// Gives the server a stream of the test codec holding this settings value, with the fields
// that the capture set-up fills.
void UseTestCodec(DWORD state);
// The settings value that a stream's test codec instance holds.
DWORD StreamState(HSTREAM stream);
// Whether frameLock is taken by another thread; taken by none, it is given straight back.
bool FrameLockHeldElsewhere();
// Destroys the window (which removes the icon) and takes the quit message it posts.
void DestroyTrayWindow(HWND window);

// Runs a call on this thread while a helper thread runs the script: the menus and dialogs
// that the call opens run their modal loops inside it, and the script drives them.
// Whatever the script leaves open is closed afterwards, so the call always returns. False
// when it had to be ended that way.
bool RunWhile(const std::function<void()> &call, const std::function<void()> &script);
// The same with a message sent to a window of this thread as the call.
bool SendWhile(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const std::function<void()> &script);

// The right-button press on the icon: opens the menu and closes it with Escape once it
// shows. The rectangle is the menu's while it was open (empty if it never showed).
RECT PressRightButton(HWND window);

struct MenuItemSeen {
    UINT id;
    UINT state;
    std::string text;
    HBITMAP bitmap;
};
std::vector<MenuItemSeen> ReadMenu(HMENU menu);

// A visible top-level window of this process with the class and, unless null, the title.
HWND OwnWindow(const char *windowClass, const char *title);
HWND WaitForOwnWindow(const char *windowClass, const char *title, DWORD milliseconds);
int CountOwnWindows(const char *windowClass, const char *title);
bool WaitUntilGone(HWND window, DWORD milliseconds);
// True once the window's thread takes messages again, within the time given.
bool Answers(HWND window, DWORD milliseconds);

#endif
