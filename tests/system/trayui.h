// Driving the server's user interface from a test, in the server's process or in another:
// the hidden tray window and its menu, and the compressor chooser that the configuration
// dialog opens. Every wait has a deadline.
#ifndef LUMORA_TRAYUI_H
#define LUMORA_TRAYUI_H

#include <windows.h>

#include <string>
#include <vector>

// VK_DOWN presses from a freshly opened tray menu to each item that can be chosen: the
// keyboard skips the separators only, so the banner and the status lines count.
enum TrayMenuSteps {
    STEPS_HOMEPAGE = 1,
    STEPS_CONFIGURE_SERVER = 4,
    STEPS_CONFIGURE_COMPRESSOR = 5,
    STEPS_LAUNCH_VIEWER = 6,
    STEPS_QUIT = 7,
};

// The hidden window "tavio3srv" of the process (pid 0: any), which is never visible.
HWND FindTrayWindow(DWORD pid);
HWND WaitForTrayWindow(DWORD pid, DWORD milliseconds);

// A visible pop-up menu window ("#32768") of the process.
HWND WaitForMenuWindow(DWORD pid, DWORD milliseconds);
// Posts the icon's callback message for a right-button press and waits for the menu.
HWND OpenTrayMenu(HWND trayWindow, DWORD pid, DWORD milliseconds);
// Moves down through an open menu and presses Return.
void ChooseMenuItem(HWND menuWindow, int downs);
void CloseMenu(HWND menuWindow);
// Opens the tray menu and chooses an item; false when the menu did not show or stayed open.
bool ChooseTrayMenuItem(HWND trayWindow, DWORD pid, int downs, DWORD milliseconds);

// The compressor's replacement as a user makes it, in steps, so that a test can look between
// them: the tray menu's "Configure Lumora 3 Server..." of the process (pid 0: any) gives the
// configuration dialog, or null when the menu did not work or no dialog came in time.
HWND OpenConfigurationDialog(DWORD pid, DWORD milliseconds);
// "Select..." in that dialog and the compressor with this name selected in the chooser that
// it opens: the chooser, still open for its OK; null when none came in time or it does not
// offer the name, and then that chooser is cancelled.
HWND PressSelectAndChoose(HWND dialog, DWORD pid, const char *compressor, DWORD milliseconds);

#endif
