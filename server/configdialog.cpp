// The server configuration dialog: fills itself from codecInfo and bitDepth; "Select..."
// lets the user choose a compressor and replaces the codec stream under frameLock.
#include "configdialog.h"

#include <vfw.h>

#include <stdio.h>

#include <string>

#include "codecsettings.h"
#include "compressorname.h"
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

// The settings go in after CreateStream, when the codec has begun, as at capture set-up.
static HSTREAM OpenCaptureStream(DWORD fourcc, const void *settings, DWORD settingsSize)
{
    HSTREAM stream = CreateStream(fourcc, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, g_server.bitDepth);
    if (stream && settings)
        ICSendMessage(stream->hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(settings), settingsSize);
    return stream;
}

static void ReadCodecInfo()
{
    ZeroMemory(&g_server.codecInfo, sizeof g_server.codecInfo);
    g_server.codecInfo.dwSize = sizeof g_server.codecInfo;
    if (g_server.codecStream)
        ICGetInfo(g_server.codecStream->hic, &g_server.codecInfo, sizeof g_server.codecInfo);
}

// Interface thread: the dialog while it is open.
static HWND g_openDialog;

void RefreshCodecInfo()
{
    if (!TakeFrameLock(CONFIG_LOCK_WAIT))
        return;
    ReadCodecInfo();
    ReleaseFrameLock();
    if (g_openDialog)
        SendMessageA(g_openDialog, WM_REFRESHCONFIG, 0, 0);
}

// A swap runs on the interface thread, and a codec may pump that thread's messages while
// its stream opens (a message box at ICM_COMPRESS_BEGIN): the tray's commands and the dialog
// then run inside the swap, with frameLock, a mutex, already this thread's.
static bool g_swapping;

// The published frame is the old stream's, so it is withdrawn in the same hold of the lock
// that closes the stream; a sender still sending it holds its own reference to the copy.
// No stream is published while the new one opens, so that whatever runs meanwhile finds
// none rather than the closed one, and "Select..." refuses to begin a second swap. A codec that
// cannot make the stream gives way to the one that ran before, made anew with the settings
// it had.
SwapOutcome SwapCodecStream(DWORD fourcc, const void *settings, DWORD settingsSize)
{
    if (!TakeFrameLock(CONFIG_LOCK_WAIT))
        return SWAP_NOT_LOCKED;
    g_swapping = true;
    DWORD previousFourcc = g_server.codecFourcc;
    bool hadStream = g_server.codecStream != NULL;
    CodecState previous = GetCodecState(hadStream ? g_server.codecStream->hic : NULL);
    CloseStream(g_server.codecStream);
    g_server.codecStream = NULL;
    PublishFrame(NULL);
    SwapOutcome outcome = SWAP_DONE;
    g_server.codecStream = OpenCaptureStream(fourcc, settings, settingsSize);
    if (!g_server.codecStream) {
        fourcc = previousFourcc;
        g_server.codecStream = hadStream ? OpenCaptureStream(fourcc, previous.block, previous.size) : NULL;
        outcome = g_server.codecStream ? SWAP_WENT_BACK : SWAP_NO_STREAM;
    }
    g_server.codecFourcc = g_server.codecStream ? fourcc : 0;
    g_server.keyFrameRequested = true;
    ReadCodecInfo();
    g_swapping = false;
    ReleaseFrameLock();
    FreeCodecState(previous);
    return outcome;
}

// Says what is in use now, as the dialog behind the message shows it.
static void ReportUnusableCompressor(HWND dialog, const std::string &chosen)
{
    char picture[64];
    snprintf(picture, sizeof picture, "the %d by %d picture at %ld bits", CAPTURE_WIDTH, CAPTURE_HEIGHT,
             static_cast<long>(g_server.bitDepth));
    std::string text = "The compressor \"" + chosen + "\" cannot compress " + picture + ".\r\n";
    if (g_server.codecFourcc != 0)
        text += "Lumora 3 Server goes on with \"" + Narrow(g_server.codecInfo.szDescription) + "\".";
    else
        text += "No compressor is in use: Lumora 3 Server sends no pictures until another one is selected.";
    MessageBoxA(dialog, text.c_str(), "Lumora 3", MB_OK | MB_ICONWARNING);
}

// A codec that refuses the capture format (and "Full Frames", which has no codec) is
// refused before the stream is touched: CreateStream would not fail for it, since ICLocate
// then hands out any other installed codec that takes the format, under the chosen FourCC.
static bool TakesTheCaptureFormat(HIC hic)
{
    return hic && ICCompressQuery(hic, &g_server.captureHeader, NULL) == ICERR_OK;
}

static void OnSelect(HWND dialog)
{
    // Reached from the message loop of the codec's own settings dialog: once confirmed,
    // that dialog's settings would overwrite what is chosen here. Reached from inside a
    // swap, the choice would be lost to it.
    if (CompressorSettingsOpen() || g_swapping)
        return;
    COMPVARS choice = {};
    choice.cbSize = sizeof choice;
    choice.dwFlags = ICMF_COMPVARS_VALID;
    choice.fccType = ICTYPE_VIDEO;
    choice.fccHandler = g_server.codecFourcc;
    choice.lQ = CAPTURE_QUALITY;
    if (!ICCompressorChoose(NULL, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, &g_server.captureHeader, NULL, &choice,
                            NULL))
        return;
    DWORD fourcc = choice.fccHandler;
    char chosenName[COMPRESSOR_NAME_SIZE];
    ChosenCompressorName(choice.hic, fourcc, chosenName, sizeof chosenName);
    bool refused = !TakesTheCaptureFormat(choice.hic);
    CodecState chosen = refused ? CodecState{NULL, 0} : GetCodecState(choice.hic);
    ICCompressorFree(&choice);
    if (!refused) {
        SwapOutcome outcome = SwapCodecStream(fourcc, chosen.block, chosen.size);
        refused = outcome == SWAP_WENT_BACK || outcome == SWAP_NO_STREAM;
    }
    FreeCodecState(chosen);
    SendMessageA(dialog, WM_REFRESHCONFIG, 0, 0);
    if (refused)
        ReportUnusableCompressor(dialog, chosenName);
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
