// The scripted in-process VCM driver used by the Corvane tests.
#include "scripted_driver.h"

#include <algorithm>

// Answers VCM messages from a global script and records there what it received. The driver
// procedure logs a message, refuses it if the script says so, and otherwise passes it to a helper
// or gives a default reply. ResetScript overwrites the replies and the records alike, so it has to
// run before a test sets its own values.
DriverScript g_script;

void ResetScript()
{
    g_script.refuseMessage = 0;
    g_script.refuseOccurrence = 1;
    g_script.formatSize = sizeof(BITMAPINFOHEADER);
    g_script.largestFrame = 5000;
    g_script.decodedSizeImage = 0;
    g_script.codedCompression = SCRIPTED_FOURCC;
    g_script.frameLength = 123;
    g_script.messages.clear();
    g_script.openInstances = 0;
    // All ones and -1 show that no frame has arrived yet, since 0 is a valid flag value and frame
    // number.
    g_script.lastFlags = 0xFFFFFFFF;
    g_script.lastFrameNumber = -1;
    g_script.lastQuality = 0;
    g_script.lastPrevious = NULL;
    g_script.lastPreviousFirstByte = 0;
    g_script.lastOutput = NULL;
    g_script.lastInputSizeImage = 0;
    g_script.lastConfigureOwner = NULL;
}

int CountMessages(UINT message)
{
    return static_cast<int>(std::count(g_script.messages.begin(), g_script.messages.end(), message));
}

static bool Refused(UINT message)
{
    // The current message is already logged, so its first arrival counts as 1. With
    // refuseOccurrence 2, only the second arrival is refused and the third succeeds again.
    return message == g_script.refuseMessage && CountMessages(message) == g_script.refuseOccurrence;
}

static LRESULT Compress(ICCOMPRESS *c)
{
    g_script.lastFlags = c->dwFlags;
    g_script.lastFrameNumber = c->lFrameNum;
    g_script.lastQuality = c->dwQuality;
    g_script.lastPrevious = c->lpPrev;
    // Copied during the call, because the caller may reuse the buffer afterwards.
    g_script.lastPreviousFirstByte = c->lpPrev ? *static_cast<BYTE *>(c->lpPrev) : 0;
    g_script.lastOutput = c->lpOutput;
    // With frameLength 6000 and largestFrame 5000, 5000 bytes are written but 6000 reported. Each
    // byte is the low byte of the frame number.
    FillMemory(c->lpOutput, std::min(g_script.frameLength, g_script.largestFrame), static_cast<BYTE>(c->lFrameNum));
    c->lpbiOutput->biSizeImage = g_script.frameLength;
    return ICERR_OK;
}

// Carries over only the first byte, which is enough to show which frame was decoded.
static LRESULT Decompress(ICDECOMPRESS *d)
{
    g_script.lastFlags = d->dwFlags;
    g_script.lastOutput = d->lpOutput;
    g_script.lastInputSizeImage = d->lpbiInput->biSizeImage;
    *static_cast<BYTE *>(d->lpOutput) = *static_cast<BYTE *>(d->lpInput);
    return ICERR_OK;
}

static LRESULT GetFormat(const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out, bool compress)
{
    // A null output header is the question for the format's size.
    if (!out)
        return g_script.formatSize;
    *out = *in;
    if (compress) {
        out->biCompression = g_script.codedCompression;
    } else {
        out->biCompression = BI_RGB;
        out->biSizeImage = g_script.decodedSizeImage;
    }
    return ICERR_OK;
}

static LRESULT CALLBACK ScriptedDriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM p1, LPARAM p2)
{
    // Logged before the refusal check, which counts this entry. A refused open or close therefore
    // appears in the log but leaves openInstances alone.
    g_script.messages.push_back(msg);
    if (Refused(msg))
        return msg == ICM_COMPRESS_GET_SIZE ? 0 : ICERR_ERROR;
    auto *in = reinterpret_cast<const BITMAPINFOHEADER *>(p1);
    auto *out = reinterpret_cast<BITMAPINFOHEADER *>(p2);
    switch (msg) {
    case DRV_OPEN: g_script.openInstances++; return 1;
    case DRV_CLOSE: g_script.openInstances--; return 1;
    case ICM_COMPRESS_GET_FORMAT: return GetFormat(in, out, true);
    case ICM_DECOMPRESS_GET_FORMAT: return GetFormat(in, out, false);
    case ICM_COMPRESS_GET_SIZE: return g_script.largestFrame;
    case ICM_COMPRESS: return Compress(reinterpret_cast<ICCOMPRESS *>(p1));
    case ICM_DECOMPRESS: return Decompress(reinterpret_cast<ICDECOMPRESS *>(p1));
    case ICM_CONFIGURE: g_script.lastConfigureOwner = reinterpret_cast<HWND>(p1); return ICERR_OK;
    }
    // ICM messages succeed with 0, while the general driver messages below DRV_USER signal success
    // with a nonzero value.
    return msg >= DRV_USER ? ICERR_OK : 1;
}

void InstallScriptedDriver()
{
    // With ICINSTALL_FUNCTION the third argument is the procedure's address, not a file name.
    ICInstall(ICTYPE_VIDEO, SCRIPTED_FOURCC, reinterpret_cast<LPARAM>(ScriptedDriverProc), NULL,
              ICINSTALL_FUNCTION);
}

void RemoveScriptedDriver()
{
    ICRemove(ICTYPE_VIDEO, SCRIPTED_FOURCC, 0);
}
