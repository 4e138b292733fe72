// A VCM driver function installed in-process (ICINSTALL_FUNCTION) that records every
// message it gets and refuses, on cue, any one of them.
#ifndef LUMORA_SCRIPTED_DRIVER_H
#define LUMORA_SCRIPTED_DRIVER_H

#include <windows.h>
#include <vfw.h>

#include <vector>

#define SCRIPTED_FOURCC mmioFOURCC('S', 'C', 'R', 'P')

struct DriverScript {
    // Replies the tests set before a case.
    UINT refuseMessage;         // answer this message with an error...
    int refuseOccurrence;       // ...on its n-th arrival (1 = the first)
    LRESULT formatSize;         // GET_FORMAT with no output header
    DWORD largestFrame;         // ICM_COMPRESS_GET_SIZE, as LRESULT (0xFFFFFFFF is -1)
    DWORD decodedSizeImage;     // biSizeImage written into the decompressor's output format
    DWORD codedCompression;     // biCompression of the compressor's output format
    DWORD frameLength;          // bytes a compression reports in biSizeImage (it writes no
                                // more than largestFrame of them)

    // What the driver saw.
    std::vector<UINT> messages;
    int openInstances;
    DWORD lastFlags;
    LONG lastFrameNumber;
    DWORD lastQuality;
    const void *lastPrevious;
    BYTE lastPreviousFirstByte;
    void *lastOutput;
    DWORD lastInputSizeImage;   // biSizeImage of the input format of the last decompression
    HWND lastConfigureOwner;
};

extern DriverScript g_script;

// Installs the driver for SCRIPTED_FOURCC and resets the script to answers that succeed.
void ResetScript();
void InstallScriptedDriver();
void RemoveScriptedDriver();
int CountMessages(UINT message);

#endif
