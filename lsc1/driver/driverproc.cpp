// lsc1.dll's entry points: DllMain and the VCM DriverProc, which dispatches each message to
// one handler; instance lifetime, codec information and the settings block live here too.
#include <cstring>
#include <new>

#include "drivermessages.h"
#include "instance.h"
#include "settings.h"

HMODULE lsc1Module;

namespace {

constexpr DWORD LSC1_DRIVER_VERSION = 1;

// Every message carries the id that DRV_OPEN returned; anything else is not ours.
Lsc1Instance *InstanceOf(DWORD_PTR id)
{
    Lsc1Instance *inst = reinterpret_cast<Lsc1Instance *>(id);
    return inst && inst->magic == LSC1_INSTANCE_MAGIC ? inst : nullptr;
}

bool IsVideoType(DWORD fcc)
{
    for (int i = 0; i < 4; i++) {
        BYTE c = BYTE(fcc >> (8 * i)), want = BYTE(ICTYPE_VIDEO >> (8 * i));
        if (c != want && c != want - 'a' + 'A')
            return false;
    }
    return true;
}

LRESULT Open(ICOPEN *open)
{
    if (open && open->fccType && !IsVideoType(open->fccType))
        return 0;
    Lsc1Instance *inst = new (std::nothrow) Lsc1Instance();
    if (!inst)
        return 0;
    inst->magic = LSC1_INSTANCE_MAGIC;
    inst->level = LSC1_DEFAULT_LEVEL;
    if (open)
        open->dwError = ICERR_OK;
    return reinterpret_cast<LRESULT>(inst);
}

LRESULT Close(Lsc1Instance *inst)
{
    if (!inst)
        return 0;
    Lsc1CompressEnd(inst);
    Lsc1DecompressEnd(inst);
    inst->magic = 0;
    delete inst;
    return 1;
}

// The flags say what the codec does: frames that refer to the previous one (TEMPORAL), and a
// decoder that keeps its own copy of that frame, so it needs no previous picture handed back
// (FASTTEMPORALD). The encoder does need ICCOMPRESS's lpPrev, so no FASTTEMPORALC; it is
// lossless and has no quality, data rate or drawing to offer.
LRESULT GetInfo(ICINFO *info, DWORD size)
{
    if (!info)
        return sizeof(ICINFO);
    if (size < sizeof(ICINFO))
        return 0;
    std::memset(info, 0, sizeof(ICINFO));
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = LSC1_FOURCC;
    info->dwFlags = VIDCF_TEMPORAL | VIDCF_FASTTEMPORALD;
    info->dwVersion = LSC1_DRIVER_VERSION;
    info->dwVersionICM = ICVERSION;
    lstrcpyW(info->szName, L"LSC1");
    lstrcpyW(info->szDescription, L"Lumora Screen Codec");
    return sizeof(ICINFO);
}

LRESULT GetState(Lsc1Instance *inst, void *block, DWORD size)
{
    if (!block)
        return LSC1_STATE_BYTES;
    if (size < LSC1_STATE_BYTES)
        return ICERR_BADSIZE;
    Lsc1WriteState(inst->level, static_cast<uint8_t *>(block));
    return ICERR_OK;
}

// Answers the bytes taken, or 0 for a block that is not ours; no block restores the default.
LRESULT SetState(Lsc1Instance *inst, const void *block, DWORD size)
{
    if (!block) {
        inst->level = LSC1_DEFAULT_LEVEL;
        return 0;
    }
    int level = Lsc1ReadState(static_cast<const uint8_t *>(block), size);
    if (!level)
        return 0;
    inst->level = level;
    return LSC1_STATE_BYTES;
}

LRESULT Dispatch(DWORD_PTR id, UINT msg, LPARAM p1, LPARAM p2)
{
    LRESULT answer;
    if (Lsc1AnswerDriverMessage(msg, &answer))
        return answer;
    Lsc1Instance *inst = InstanceOf(id);
    auto in = reinterpret_cast<const BITMAPINFOHEADER *>(p1);
    auto out = reinterpret_cast<BITMAPINFOHEADER *>(p2);
    if (msg >= DRV_USER && !inst)
        return ICERR_BADHANDLE;
    switch (msg) {
        case DRV_OPEN: return Open(reinterpret_cast<ICOPEN *>(p2));
        case DRV_CLOSE: return Close(inst);
        case ICM_GETINFO: return GetInfo(reinterpret_cast<ICINFO *>(p1), DWORD(p2));
        case ICM_GETSTATE: return GetState(inst, reinterpret_cast<void *>(p1), DWORD(p2));
        case ICM_SETSTATE: return SetState(inst, reinterpret_cast<const void *>(p1), DWORD(p2));
        case ICM_CONFIGURE: return Lsc1Configure(inst, reinterpret_cast<HWND>(p1));
        case ICM_ABOUT: return Lsc1About(inst, reinterpret_cast<HWND>(p1));
        case ICM_COMPRESS_QUERY: return Lsc1QueryFormats(LSC1_COMPRESSING, in, out);
        case ICM_COMPRESS_GET_FORMAT: return Lsc1GetFormat(LSC1_COMPRESSING, in, out);
        case ICM_COMPRESS_GET_SIZE: return Lsc1CompressGetSize(inst, in, out);
        case ICM_COMPRESS_BEGIN: return Lsc1CompressBegin(inst, in, out);
        case ICM_COMPRESS: return Lsc1Compress(inst, reinterpret_cast<ICCOMPRESS *>(p1), DWORD(p2));
        case ICM_COMPRESS_END: return Lsc1CompressEnd(inst);
        case ICM_DECOMPRESS_QUERY: return Lsc1QueryFormats(LSC1_DECOMPRESSING, in, out);
        case ICM_DECOMPRESS_GET_FORMAT: return Lsc1GetFormat(LSC1_DECOMPRESSING, in, out);
        case ICM_DECOMPRESS_BEGIN: return Lsc1DecompressBegin(inst, in, out);
        case ICM_DECOMPRESS: return Lsc1Decompress(inst, reinterpret_cast<ICDECOMPRESS *>(p1), DWORD(p2));
        case ICM_DECOMPRESS_END: return Lsc1DecompressEnd(inst);
        default: return ICERR_UNSUPPORTED;
    }
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        lsc1Module = module;
        DisableThreadLibraryCalls(module);
        // The statically linked thread runtime frees a thread's handles only when the thread
        // ends, not when the DLL is unloaded: the VCM loads and unloads a driver with every
        // chooser and stream, so each unload would leak. Pinned, the DLL stays loaded.
        HMODULE pinned;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCSTR>(module), &pinned);
    }
    return TRUE;
}

// No exception may unwind into the VCM, which is not C++: it ends here as the answer that
// says what failed, and an open that fails answers 0.
extern "C" LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR, UINT msg, LPARAM p1, LPARAM p2)
{
    try {
        return Dispatch(id, msg, p1, p2);
    } catch (const std::bad_alloc &) {
        return msg == DRV_OPEN ? 0 : ICERR_MEMORY;
    } catch (...) {
        return msg == DRV_OPEN ? 0 : ICERR_INTERNAL;
    }
}
