// A codec's settings on their way from one instance to another, and whether the codec's own
// settings dialog is open: what the tray menu and the configuration dialog both use.
#ifndef LUMORA_SERVER_CODECSETTINGS_H
#define LUMORA_SERVER_CODECSETTINGS_H

#include <windows.h>
#include <vfw.h>

// How long the interface thread waits for frameLock before it gives up on the action.
#define CONFIG_LOCK_WAIT 7000

// A codec's settings as ICM_GETSTATE gives them, to be handed to another instance.
struct CodecState {
    void *block; // null: the codec has no settings to give, or the block could not be had
    DWORD size;
};

// No allocation beyond the block, so the capture thread may call it too.
CodecState GetCodecState(HIC hic);
void FreeCodecState(CodecState &state);

// True while the codec's own settings dialog is open on the interface thread. Its settings,
// once confirmed, go to the running stream: nothing reachable from that dialog's message
// loop may open another settings dialog or choose another compressor meanwhile.
bool CompressorSettingsOpen();
void SetCompressorSettingsOpen(bool open);

#endif
