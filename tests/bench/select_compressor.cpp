// Replaces the compressor of a server that a benchmark script started, as a user would:
// the tray menu's "Configure Lumora 3 Server...", "Select...", the item given in the
// chooser, OK, and OK in the dialog. Exit code 0 when every window came and went in time
// and the server showed no message.
//   select_compressor CHOOSER_ITEM
#include "systest.h"
#include "trayui.h"

#include <stdio.h>

#define SERVER_DIALOG_TITLE "Lumora 3 Server Configuration"
#define IDC_SELECT 1002
#define UI_WAIT_MS 15000

static bool Replace(const char *item)
{
    HWND tray = WaitForTrayWindow(0, UI_WAIT_MS);
    if (!tray || !ChooseTrayMenuItem(tray, 0, STEPS_CONFIGURE_SERVER, UI_WAIT_MS))
        return false;
    HWND dialog = WaitForProgramWindow(0, "#32770", SERVER_DIALOG_TITLE, UI_WAIT_MS);
    if (!dialog)
        return false;
    PressDialogButton(dialog, IDC_SELECT);
    HWND chooser = WaitForProgramWindow(0, "#32770", "Video Compression", UI_WAIT_MS);
    if (!chooser || !SelectCompressor(chooser, item))
        return false;
    PressDialogButton(chooser, IDOK);
    if (!PollUntil(UI_WAIT_MS, [&] { return !IsWindow(chooser); }))
        return false;
    // The dialog fills itself again once the swap is done; a message box would say it failed.
    bool quiet = !PollUntil(1000, [] { return FindProgramWindow(0, "#32770", "Lumora 3") != NULL; });
    PressDialogButton(dialog, IDOK);
    return PollUntil(UI_WAIT_MS, [&] { return !IsWindow(dialog); }) && quiet;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: select_compressor CHOOSER_ITEM\n");
        return 2;
    }
    if (Replace(argv[1]))
        return 0;
    fprintf(stderr, "select_compressor: the compressor was not replaced with \"%s\"\n", argv[1]);
    return 1;
}
