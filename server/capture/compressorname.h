// The name of the compressor that the user chose, as the compressor chooser listed it, for
// the messages that refuse it.
#ifndef LUMORA_SERVER_COMPRESSORNAME_H
#define LUMORA_SERVER_COMPRESSORNAME_H

#include <windows.h>
#include <vfw.h>

#include <stddef.h>

// The chooser's first entry, which stands for no codec at all.
#define FULL_FRAMES_NAME "Full Frames (Uncompressed)"
#define FULL_FRAMES_FOURCC mmioFOURCC('D', 'I', 'B', ' ')

// Room for any codec's description (ICINFO holds 128 UTF-16 characters).
#define COMPRESSOR_NAME_SIZE 512

// From the chooser's answer (the COMPVARS hic and fccHandler), before ICCompressorFree;
// the name is cut to the size given. No allocation, so the capture thread may call it.
void ChosenCompressorName(HIC hic, DWORD fourcc, char *name, size_t size);

#endif
