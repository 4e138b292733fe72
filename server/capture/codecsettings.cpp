// Codec settings blocks, and the flag of the open settings dialog (interface thread only).
#include "codecsettings.h"

static bool g_settingsOpen;

CodecState GetCodecState(HIC hic)
{
    CodecState state = {NULL, 0};
    LRESULT size = hic ? ICSendMessage(hic, ICM_GETSTATE, 0, 0) : 0;
    if (size <= 0)
        return state;
    state.block = HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size));
    if (state.block) {
        state.size = static_cast<DWORD>(size);
        ICSendMessage(hic, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(state.block), state.size);
    }
    return state;
}

void FreeCodecState(CodecState &state)
{
    if (state.block)
        HeapFree(GetProcessHeap(), 0, state.block);
    state.block = NULL;
}

bool CompressorSettingsOpen()
{
    return g_settingsOpen;
}

void SetCompressorSettingsOpen(bool open)
{
    g_settingsOpen = open;
}
