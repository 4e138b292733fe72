// The connection dialog: asks for the host, which it stores in the state record on OK.
#include "state.h"
#include "window.h"

#include "resource.h"

static void SelectHostField(HWND dialog)
{
    HWND field = GetDlgItem(dialog, IDC_HOST);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
}

static void StoreHost(HWND dialog)
{
    ViewLock lock;
    GetDlgItemTextA(dialog, IDC_HOST, g_viewer.hostName, HOST_NAME_SIZE);
}

static INT_PTR OnCommand(HWND dialog, WORD id)
{
    switch (id) {
    case IDOK: StoreHost(dialog); EndDialog(dialog, 1); break;
    case IDCANCEL: EndDialog(dialog, 0); break;
    }
    return TRUE;
}

// hostName is read here without viewLock: this thread is its only writer. No exception may
// unwind into the dialog manager: one ends here as a message handled.
INT_PTR CALLBACK ConnectDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    try {
        switch (message) {
        case WM_INITDIALOG: SetDlgItemTextA(dialog, IDC_HOST, g_viewer.hostName); return TRUE;
        case WM_SHOWWINDOW: SelectHostField(dialog); return TRUE;
        case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
        }
    } catch (...) {
        return TRUE;
    }
    return FALSE;
}
