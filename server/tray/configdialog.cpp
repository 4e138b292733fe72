// The server configuration dialog: fills itself from codecInfo and bitDepth; "Select..."
// lets the user choose a compressor, which then replaces the running one.
#include "configdialog.h"

#include <vfw.h>

#include <stdio.h>

#include <string>

#include "capturerules.h"
#include "codecstream.h"
#include "resource.h"
#include "state.h"

struct FeatureBox {
    int id;
    DWORD flag;
};

static const FeatureBox kFeatureBoxes[] = {
    {IDC_FAST_COMPRESSION, VIDCF_FASTTEMPORALC},
    {IDC_FAST_DECOMPRESSION, VIDCF_FASTTEMPORALD},
    {IDC_CRUNCH, VIDCF_CRUNCH},
    {IDC_DRAW, VIDCF_DRAW},
    {IDC_QUALITY, VIDCF_QUALITY},
    {IDC_INTERFRAME, VIDCF_TEMPORAL},
};

static void FillConfigDialog(HWND dialog)
{
    SetDlgItemTextW(dialog, IDC_COMPRESSOR_TEXT, g_server.codecInfo.szDescription);
    CheckRadioButton(dialog, IDC_DEPTH16, IDC_DEPTH24, g_server.bitDepth == 16 ? IDC_DEPTH16 : IDC_DEPTH24);
    for (const FeatureBox &box : kFeatureBoxes)
        CheckDlgButton(dialog, box.id, (g_server.codecInfo.dwFlags & box.flag) ? BST_CHECKED : BST_UNCHECKED);
}

static std::string Narrow(const WCHAR *text)
{
    char narrow[256] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL);
    return narrow;
}

// Interface thread: the dialog while it is open.
static HWND g_openDialog;

void RefreshCodecInfo()
{
    if (ReadRunningCodecInfo(&g_server.codecInfo) && g_openDialog)
        SendMessageA(g_openDialog, WM_REFRESHCONFIG, 0, 0);
}

// Says what is in use now, as the dialog behind the message shows it.
static void ReportUnusableCompressor(HWND dialog, const char *chosen)
{
    char picture[64];
    snprintf(picture, sizeof picture, "the %d by %d picture at %ld bits", CAPTURE_WIDTH, CAPTURE_HEIGHT,
             static_cast<long>(g_server.bitDepth));
    std::string text = std::string("The compressor \"") + chosen + "\" cannot compress " + picture + ".\r\n";
    if (g_server.codecFourcc != 0)
        text += "Lumora 3 Server goes on with \"" + Narrow(g_server.codecInfo.szDescription) + "\".";
    else
        text += "No compressor is in use: Lumora 3 Server sends no pictures until another one is selected.";
    MessageBoxA(dialog, text.c_str(), "Lumora 3", MB_OK | MB_ICONWARNING);
}

static void OnSelect(HWND dialog)
{
    // Reached from the message loop of the codec's own settings dialog: once confirmed,
    // that dialog's settings would overwrite what is chosen here. Reached from inside a
    // swap, the choice would be lost to it.
    if (CompressorSettingsOpen() || CodecStreamSwapping())
        return;
    CompressorChoice choice;
    ChoiceResult result = ChooseCompressor(g_server.codecFourcc, &choice);
    if (result == CHOICE_CANCELLED)
        return;
    bool refused = result == CHOICE_REFUSED;
    if (!refused) {
        SwapOutcome outcome = SwapCodecStream(choice.fourcc, choice.settings.block, choice.settings.size);
        refused = outcome == SWAP_WENT_BACK || outcome == SWAP_NO_STREAM;
    }
    FreeCodecState(choice.settings);
    SendMessageA(dialog, WM_REFRESHCONFIG, 0, 0);
    if (refused)
        ReportUnusableCompressor(dialog, choice.name);
}

// The close box and Escape close the dialog like OK: there is nothing to cancel.
static void OnConfigCommand(HWND dialog, WORD id)
{
    switch (id) {
    case IDOK:
    case IDCANCEL: EndDialog(dialog, IDOK); break;
    case IDC_SELECT: OnSelect(dialog); break;
    }
}

// No exception may unwind into the dialog manager: one ends here as a message handled.
INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    try {
        switch (message) {
        case WM_INITDIALOG: g_openDialog = dialog; FillConfigDialog(dialog); return TRUE;
        case WM_REFRESHCONFIG: FillConfigDialog(dialog); return TRUE;
        case WM_DESTROY: g_openDialog = NULL; return FALSE;
        case WM_COMMAND: OnConfigCommand(dialog, LOWORD(wParam)); return TRUE;
        }
    } catch (...) {
        return TRUE;
    }
    return FALSE;
}
