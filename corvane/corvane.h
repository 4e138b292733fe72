// Corvane.dll: one installed Video Compression Manager codec behind thirteen plain-named
// functions. The one header that the programs and the tests include.
#ifndef CORVANE_H
#define CORVANE_H

#include <windows.h>
#include <vfw.h>

#ifdef CORVANE_BUILD
#define CORVANE_API extern "C" __declspec(dllexport)
#else
#define CORVANE_API extern "C" __declspec(dllimport)
#endif

// Every export uses the stdcall convention; Corvane.def strips the decoration so that
// the names in the DLL are the plain ones.
#define CORVANE_CALL __stdcall

// Error codes, set with SetLastError. Bit 29 marks them as the application's own.
#define STREAMERR_BADMODE 0x20000001
#define STREAMERR_NOCODEC 0x20000002
#define STREAMERR_BADFORMAT 0x20000003
#define STREAMERR_CODECFAILED 0x20000004
#define STREAMERR_BADPARAM 0x20000005

#define STREAM_COMPRESS 1
#define STREAM_DECOMPRESS 2

// The record behind a stream handle. Callers touch only hic, which therefore comes first.
struct CodecStream {
    HIC hic;
    DWORD mode;
    DWORD fccHandler;
    BITMAPINFOHEADER rawFormat;
    BITMAPINFOHEADER codedFormat;
    BYTE *outputBuffer;
    BYTE *previousFrame;
    DWORD outputBufferSize;
    LONG begun;
    LONG frameNumber;
};

typedef CodecStream *HSTREAM;

CORVANE_API HSTREAM CORVANE_CALL CreateStream(DWORD fourcc, WORD mode, LONG width, LONG height,
                                              DWORD compression, DWORD bitCount);
CORVANE_API DWORD CORVANE_CALL CloseStream(HSTREAM stream);
CORVANE_API BITMAPINFOHEADER *CORVANE_CALL GetOriginalBITMAPINFO(HSTREAM stream);
CORVANE_API BITMAPINFOHEADER *CORVANE_CALL GetCompressedBITMAPINFO(HSTREAM stream);
CORVANE_API DWORD CORVANE_CALL GetBufferSize(HSTREAM stream);
CORVANE_API BYTE *CORVANE_CALL GetBuffer(HSTREAM stream);
CORVANE_API DWORD CORVANE_CALL GetCompression(HSTREAM stream);
CORVANE_API BYTE *CORVANE_CALL CompressFrame(HSTREAM stream, const BYTE *frame, DWORD keyFrame,
                                             DWORD quality);
CORVANE_API BYTE *CORVANE_CALL DecompressFrame(HSTREAM stream, const BYTE *data, DWORD hurryUp);
// DecompressFrame for a frame of `length` bytes (not 0): the codec reads no further.
CORVANE_API BYTE *CORVANE_CALL DecompressFrameEx(HSTREAM stream, const BYTE *data, DWORD length,
                                                 DWORD hurryUp);
CORVANE_API DWORD CORVANE_CALL ConfigureCompressor(HSTREAM stream, HWND owner);
CORVANE_API DWORD CORVANE_CALL GetFCC(const char *characters);
CORVANE_API DWORD CORVANE_CALL GetDefaultCompressor(void);

#endif
