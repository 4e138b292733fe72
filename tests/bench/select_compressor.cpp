// Replaces the compressor of a server that a benchmark script started, as a user would:
// the tray menu's "Configure Lumora 3 Server...", "Select...", the item given in the
// chooser, OK, and OK in the dialog. Exit code 0 when every window came and went in time
// and the server showed no message.
//   select_compressor CHOOSER_ITEM
#include "systest.h"
#include "trayui.h"

#include <stdio.h>

#define UI_WAIT_MS 15000

static bool Replace(const char *item)
{
    HWND dialog = OpenConfigurationDialog(0, UI_WAIT_MS);
    if (!dialog)
        return false;
    HWND chooser = PressSelectAndChoose(dialog, 0, item, UI_WAIT_MS);
    if (!chooser || !PressOkUntilClosed(chooser, UI_WAIT_MS))
        return false;
    // The dialog fills itself again once the swap is done; a message box would say it failed.
    bool quiet = !PollUntil(1000, [] { return FindProgramWindow(0, "#32770", "Lumora 3") != NULL; });
    return PressOkUntilClosed(dialog, UI_WAIT_MS) && quiet;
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
