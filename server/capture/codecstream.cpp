// The live codec stream: the compressor chooser, and opening, configuring, swapping and
// closing codecStream under frameLock.
#include "codecstream.h"

#include <stdio.h>

#include "capturerules.h"
#include "publication.h"
#include "state.h"

// The chooser's preset at start, before any codec runs.
#define STARTUP_PRESET mmioFOURCC('D', 'I', 'V', 'X')

// The chooser lists every codec that opens for compression, and "Full Frames" comes back
// without one. Asked by name, ICLocate would quietly fall back to any other codec that takes
// the format, under the chosen FourCC, so the chosen codec's own instance is asked here.
static bool TakesCaptureFormat(HIC hic)
{
    return hic && ICCompressQuery(hic, &g_server.captureHeader, NULL) == ICERR_OK;
}

ChoiceResult ChooseCompressor(DWORD preset, CompressorChoice *choice)
{
    *choice = {};
    COMPVARS chooser = {};
    chooser.cbSize = sizeof chooser;
    chooser.dwFlags = ICMF_COMPVARS_VALID;
    chooser.fccType = ICTYPE_VIDEO;
    chooser.fccHandler = preset;
    chooser.lQ = CAPTURE_QUALITY;
    if (!ICCompressorChoose(NULL, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, &g_server.captureHeader, NULL,
                            &chooser, NULL))
        return CHOICE_CANCELLED;
    ChosenCompressorName(chooser.hic, chooser.fccHandler, choice->name, sizeof choice->name);
    ChoiceResult result = CHOICE_REFUSED;
    if (TakesCaptureFormat(chooser.hic)) {
        choice->fourcc = chooser.fccHandler;
        // The settings that the user made in the chooser through the codec's own dialog.
        choice->settings = GetCodecState(chooser.hic);
        result = CHOICE_MADE;
    }
    ICCompressorFree(&chooser);
    return result;
}

// The settings go in after CreateStream, once the codec has begun: that is when a codec
// takes them for the frames to come.
static void GiveSettings(HSTREAM stream, const void *settings, DWORD settingsSize)
{
    if (stream && settings)
        ICSendMessage(stream->hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(settings), settingsSize);
}

static HSTREAM OpenCaptureStream(DWORD fourcc, const void *settings, DWORD settingsSize)
{
    HSTREAM stream = CreateStream(fourcc, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, g_server.bitDepth);
    GiveSettings(stream, settings, settingsSize);
    return stream;
}

// Holding frameLock. The published frame is the closed stream's: it is withdrawn in the
// same hold of the lock, and the next stream's first frame is a key frame. A sender still
// sending the old frame holds its own reference to the copy. codecFourcc stays until the
// next stream runs.
static void CloseRunningStream()
{
    CloseStream(g_server.codecStream);
    g_server.codecStream = NULL;
    PublishFrame(NULL);
    g_server.keyFrameRequested = true;
}

// Holding frameLock. The FourCC is published only with a stream, so a waiting sender never
// finds one without the other.
static void RunStream(HSTREAM stream, DWORD fourcc)
{
    g_server.codecStream = stream;
    g_server.codecFourcc = stream ? fourcc : 0;
    g_server.streamEpoch++;
}

// False when the codec cannot compress the capture format.
static bool OpenStartupStream(DWORD fourcc, const CodecState &settings)
{
    if (!TakeFrameLock(INFINITE))
        return false;
    HSTREAM stream = OpenCaptureStream(fourcc, settings.block, settings.size);
    if (stream) {
        CloseRunningStream();
        RunStream(stream, fourcc);
    }
    ReleaseFrameLock();
    return stream != NULL;
}

// The user hears why the compressor cannot be used, and chooses again.
static void TellCompressorRefused(const char *name)
{
    char text[COMPRESSOR_NAME_SIZE + 160];
    snprintf(text, sizeof text,
             "The compressor \"%s\" cannot compress the %d by %d picture at %ld bits.\r\n"
             "Please choose another compressor.",
             name, CAPTURE_WIDTH, CAPTURE_HEIGHT, static_cast<long>(g_server.bitDepth));
    MessageBoxA(NULL, text, "Lumora 3", MB_OK | MB_ICONERROR);
}

bool OpenChosenStream()
{
    for (;;) {
        CompressorChoice choice;
        ChoiceResult result = ChooseCompressor(STARTUP_PRESET, &choice);
        if (result == CHOICE_CANCELLED)
            return false;
        bool opened = result == CHOICE_MADE && OpenStartupStream(choice.fourcc, choice.settings);
        FreeCodecState(choice.settings);
        if (opened)
            return true;
        TellCompressorRefused(choice.name);
    }
}

// Holding frameLock.
static void ReadStreamInfo(ICINFO *info)
{
    ZeroMemory(info, sizeof *info);
    info->dwSize = sizeof *info;
    if (g_server.codecStream)
        ICGetInfo(g_server.codecStream->hic, info, sizeof *info);
}

static bool g_swapping;

bool CodecStreamSwapping()
{
    return g_swapping;
}

// A swap runs on the interface thread, and a codec may pump that thread's messages while its
// stream opens (a message box at ICM_COMPRESS_BEGIN): the tray's commands and the dialog then
// run inside the swap, with frameLock, a mutex, already this thread's. No stream is published
// while the new one opens, so that whatever runs meanwhile finds none rather than the closed
// one. A codec that cannot make the stream gives way to the one that ran before, made anew
// with the settings it had.
SwapOutcome SwapCodecStream(DWORD fourcc, const void *settings, DWORD settingsSize)
{
    if (!TakeFrameLock(CONFIG_LOCK_WAIT))
        return SWAP_NOT_LOCKED;
    g_swapping = true;
    DWORD previousFourcc = g_server.codecFourcc;
    bool hadStream = g_server.codecStream != NULL;
    CodecState previous = GetCodecState(hadStream ? g_server.codecStream->hic : NULL);
    CloseRunningStream();
    SwapOutcome outcome = SWAP_DONE;
    HSTREAM stream = OpenCaptureStream(fourcc, settings, settingsSize);
    if (!stream) {
        fourcc = previousFourcc;
        stream = hadStream ? OpenCaptureStream(fourcc, previous.block, previous.size) : NULL;
        outcome = stream ? SWAP_WENT_BACK : SWAP_NO_STREAM;
    }
    RunStream(stream, fourcc);
    ReadStreamInfo(&g_server.codecInfo);
    g_swapping = false;
    ReleaseFrameLock();
    FreeCodecState(previous);
    return outcome;
}

bool ReadRunningCodec(DWORD *fourcc, CodecState *settings)
{
    if (!g_server.codecStream || !TakeFrameLock(CONFIG_LOCK_WAIT))
        return false;
    bool running = g_server.codecStream != NULL;
    if (running) {
        *fourcc = g_server.codecFourcc;
        *settings = GetCodecState(g_server.codecStream->hic);
    }
    ReleaseFrameLock();
    return running;
}

// The stream may have been made anew meanwhile (the start-up chooser answered late, or a
// "Select..."), hence the FourCC's check.
void HandSettingsToRunningStream(DWORD fourcc, const CodecState &settings)
{
    if (!settings.block || !TakeFrameLock(CONFIG_LOCK_WAIT))
        return;
    if (g_server.codecStream && g_server.codecFourcc == fourcc) {
        GiveSettings(g_server.codecStream, settings.block, settings.size);
        // Frames made with the new settings may not follow on from the ones made before.
        g_server.keyFrameRequested = true;
    }
    ReleaseFrameLock();
}

bool ReadRunningCodecInfo(ICINFO *info)
{
    if (!TakeFrameLock(CONFIG_LOCK_WAIT))
        return false;
    ReadStreamInfo(info);
    ReleaseFrameLock();
    return true;
}

void CloseCodecStream()
{
    if (!TakeFrameLock(INFINITE))
        return;
    CloseRunningStream();
    ReleaseFrameLock();
}
