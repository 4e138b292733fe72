// The live codec stream's one owner: how a compressor is chosen, and how its stream is
// opened, given its settings, swapped and closed. codecStream and codecFourcc change only
// here, together, holding frameLock; the capture thread compresses with the stream and the
// senders read its formats under the same lock.
#ifndef LUMORA_SERVER_CODECSTREAM_H
#define LUMORA_SERVER_CODECSTREAM_H

#include <windows.h>
#include <vfw.h>

#include "codecsettings.h"
#include "compressorname.h"

enum ChoiceResult {
    CHOICE_CANCELLED, // the user cancelled the chooser
    CHOICE_REFUSED,   // the chosen codec (or "Full Frames", which has none) cannot take the capture format
    CHOICE_MADE,
};

// What the chooser gave: the name it showed for the choice (for the messages that refuse it)
// and, when made, the codec and the settings that the user gave it there. The caller frees
// the settings.
struct CompressorChoice {
    DWORD fourcc;
    CodecState settings;
    char name[COMPRESSOR_NAME_SIZE];
};

// The compressor chooser, modal on the calling thread and opened on `preset`.
ChoiceResult ChooseCompressor(DWORD preset, CompressorChoice *choice);

// The start-up choice: the chooser until a codec's stream opens or the user cancels (false).
// A refused codec is named to the user, who chooses again. A stream left by a "Select..."
// made meanwhile gives way: the later choice wins.
bool OpenChosenStream();

enum SwapOutcome {
    SWAP_DONE,       // the codec's stream runs
    SWAP_NOT_LOCKED, // frameLock not had in time: nothing changed
    SWAP_WENT_BACK,  // no stream of the codec: the one before runs again, with its settings
    SWAP_NO_STREAM,  // neither could be made: no stream, codecFourcc 0
};

// Replaces codecStream by a stream of the codec that gets the settings block (none when
// null), waiting at most CONFIG_LOCK_WAIT for frameLock; "Select..." does this with the
// chooser's choice, on the interface thread. The current frame, the old stream's, is
// withdrawn, the next one is a key frame, and codecInfo describes the stream that runs.
SwapOutcome SwapCodecStream(DWORD fourcc, const void *settings, DWORD settingsSize);

// True while a swap runs on this (the interface) thread: a codec that pumps messages while
// its stream opens lets the tray's commands run inside it, and those must not start another.
bool CodecStreamSwapping();

// The running stream's codec and a copy of its settings, read under frameLock; false when
// there is no stream or the lock is not had within CONFIG_LOCK_WAIT.
bool ReadRunningCodec(DWORD *fourcc, CodecState *settings);

// Settings confirmed in the codec's own dialog go to the running stream, under frameLock,
// only if it is still a stream of the codec that was configured: another codec would
// misread the block. The next frame is then a key frame.
void HandSettingsToRunningStream(DWORD fourcc, const CodecState &settings);

// The running codec's description and capability flags (empty without a stream), read under
// frameLock; false, leaving `info` alone, when the lock is not had within CONFIG_LOCK_WAIT.
bool ReadRunningCodecInfo(ICINFO *info);

// The capture thread's end: the stream closes, and its frame is withdrawn in the same hold
// of the lock, so that no sender takes a frame of a stream that is gone; a sender still
// sending one holds its own reference to the copy.
void CloseCodecStream();

#endif
