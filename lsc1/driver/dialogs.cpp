// The driver's two dialogs: the settings (ICM_CONFIGURE) and the about box (ICM_ABOUT).
#include "instance.h"
#include "resource.h"

namespace {

// ICQueryConfigure and ICQueryAbout pass -1 as the owner to ask whether there is a dialog.
const HWND QUERY_OWNER = reinterpret_cast<HWND>(-1);

const char *const LEVEL_NAMES[] = {
    "1 - fastest", "2", "3", "4", "5", "6 - default", "7", "8", "9 - smallest frames",
};

INT_PTR OnInitDialog(HWND dialog, Lsc1Instance *inst)
{
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(inst));
    HWND combo = GetDlgItem(dialog, IDC_LSC1_LEVEL);
    for (const char *name : LEVEL_NAMES)
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageA(combo, CB_SETCURSEL, WPARAM(inst->level - LSC1_FASTEST_LEVEL), 0);
    return TRUE;
}

INT_PTR OnCommand(HWND dialog, WORD id)
{
    if (id != IDOK && id != IDCANCEL)
        return FALSE;
    if (id == IDOK) {
        auto inst = reinterpret_cast<Lsc1Instance *>(GetWindowLongPtrA(dialog, DWLP_USER));
        LRESULT selected = SendDlgItemMessageA(dialog, IDC_LSC1_LEVEL, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR)
            inst->level = LSC1_FASTEST_LEVEL + int(selected);
    }
    EndDialog(dialog, id);
    return TRUE;
}

// No exception may unwind into the dialog manager: one ends here as a message handled.
INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
{
    try {
        switch (msg) {
            case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<Lsc1Instance *>(lp));
            case WM_COMMAND: return OnCommand(dialog, LOWORD(wp));
            default: return FALSE;
        }
    } catch (...) {
        return TRUE;
    }
}

} // namespace

// The dialog ran, whether it ended with OK or Cancel: ICERR_OK either way.
LRESULT Lsc1Configure(Lsc1Instance *inst, HWND owner)
{
    if (owner == QUERY_OWNER)
        return ICERR_OK;
    INT_PTR ended = DialogBoxParamA(lsc1Module, MAKEINTRESOURCEA(IDD_LSC1_SETTINGS), owner,
                                    SettingsDialogProc, reinterpret_cast<LPARAM>(inst));
    return ended == -1 || ended == 0 ? ICERR_ERROR : ICERR_OK;
}

LRESULT Lsc1About(Lsc1Instance *, HWND owner)
{
    if (owner == QUERY_OWNER)
        return ICERR_OK;
    MessageBoxA(owner,
                "Lumora Screen Codec (LSC1) 1.0\n\nLossless compression of screen pictures for Lumora 3.",
                "About Lumora Screen Codec", MB_OK | MB_ICONINFORMATION);
    return ICERR_OK;
}
