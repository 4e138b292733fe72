// Corvane: codec streams over the Video Compression Manager. No global state: everything
// lives in the CodecStream record, and the caller keeps calls on one stream apart.
#include "corvane.h"
#include "imagesize.h"

#include <algorithm>

static void BuildRawFormat(BITMAPINFOHEADER *format, LONG width, LONG height, DWORD bitCount,
                           DWORD imageSize)
{
    format->biSize = sizeof(BITMAPINFOHEADER);
    format->biWidth = width;
    format->biHeight = height;
    format->biPlanes = 1;
    format->biBitCount = LOWORD(bitCount);
    format->biCompression = BI_RGB;
    format->biSizeImage = imageSize;
}

static LRESULT Send(HIC hic, UINT message, const void *first, const void *second)
{
    return ICSendMessage(hic, message, reinterpret_cast<DWORD_PTR>(first),
                         reinterpret_cast<DWORD_PTR>(second));
}

// A codec may write a format only once it has said that the format fits in one header.
static bool FormatFits(LRESULT size)
{
    DWORD bytes = static_cast<DWORD>(size);
    return bytes >= 1 && bytes <= sizeof(BITMAPINFOHEADER);
}

// Returns 0 once the codec has begun compressing, else the error code.
static DWORD NegotiateCompress(CodecStream *s)
{
    s->hic = ICLocate(ICTYPE_VIDEO, s->fccHandler, &s->rawFormat, NULL, ICMODE_COMPRESS);
    if (!s->hic)
        return STREAMERR_NOCODEC;
    if (Send(s->hic, ICM_COMPRESS_QUERY, &s->rawFormat, NULL) != ICERR_OK)
        return STREAMERR_BADFORMAT;
    if (!FormatFits(Send(s->hic, ICM_COMPRESS_GET_FORMAT, &s->rawFormat, NULL)))
        return STREAMERR_BADFORMAT;
    if (Send(s->hic, ICM_COMPRESS_GET_FORMAT, &s->rawFormat, &s->codedFormat) != ICERR_OK)
        return STREAMERR_BADFORMAT;
    DWORD largest =
        static_cast<DWORD>(Send(s->hic, ICM_COMPRESS_GET_SIZE, &s->rawFormat, &s->codedFormat));
    s->codedFormat.biSizeImage = largest;
    s->outputBufferSize = largest;
    if (largest == 0)
        return STREAMERR_BADFORMAT;
    if (Send(s->hic, ICM_COMPRESS_BEGIN, &s->rawFormat, &s->codedFormat) != ICERR_OK)
        return STREAMERR_CODECFAILED;
    return 0;
}

// Returns 0 once the codec has begun decompressing, else the error code. The codec
// chooses the picture format; the buffer takes whichever size is larger.
static DWORD NegotiateDecompress(CodecStream *s, DWORD imageSize)
{
    s->hic = ICLocate(ICTYPE_VIDEO, s->fccHandler, &s->codedFormat, NULL, ICMODE_DECOMPRESS);
    if (!s->hic)
        return STREAMERR_NOCODEC;
    if (Send(s->hic, ICM_DECOMPRESS_QUERY, &s->codedFormat, NULL) != ICERR_OK)
        return STREAMERR_BADFORMAT;
    if (!FormatFits(Send(s->hic, ICM_DECOMPRESS_GET_FORMAT, &s->codedFormat, NULL)))
        return STREAMERR_BADFORMAT;
    if (Send(s->hic, ICM_DECOMPRESS_GET_FORMAT, &s->codedFormat, &s->rawFormat) != ICERR_OK)
        return STREAMERR_BADFORMAT;
    s->outputBufferSize = std::max(s->rawFormat.biSizeImage, imageSize);
    if (s->outputBufferSize == 0)
        return STREAMERR_BADFORMAT;
    if (Send(s->hic, ICM_DECOMPRESS_BEGIN, &s->codedFormat, &s->rawFormat) != ICERR_OK)
        return STREAMERR_CODECFAILED;
    return 0;
}

CORVANE_API HSTREAM CORVANE_CALL CreateStream(DWORD fourcc, WORD mode, LONG width, LONG height,
                                              DWORD compression, DWORD bitCount)
{
    if (mode != STREAM_COMPRESS && mode != STREAM_DECOMPRESS) {
        SetLastError(STREAMERR_BADMODE);
        return NULL;
    }
    // The viewer passes sizes from the network: refuse any whose buffers would be too small.
    if (!ImageSizeValid(width, height, bitCount)) {
        SetLastError(STREAMERR_BADFORMAT);
        return NULL;
    }
    CodecStream *s =
        static_cast<CodecStream *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *s));
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    s->fccHandler = fourcc;
    s->mode = mode;
    DWORD imageSize = ImageSize(width, height, bitCount);
    BuildRawFormat(&s->rawFormat, width, height, bitCount, imageSize);
    s->codedFormat = s->rawFormat;
    s->codedFormat.biCompression = compression;

    DWORD error = mode == STREAM_COMPRESS ? NegotiateCompress(s) : NegotiateDecompress(s, imageSize);
    if (error) {
        CloseStream(s);
        SetLastError(error);
        return NULL;
    }
    s->begun = 1;
    return s;
}

CORVANE_API DWORD CORVANE_CALL CloseStream(HSTREAM s)
{
    if (!s)
        return 0;
    if (s->begun) {
        ICSendMessage(s->hic, s->mode == STREAM_COMPRESS ? ICM_COMPRESS_END : ICM_DECOMPRESS_END, 0,
                      0);
        s->begun = 0;
    }
    if (s->hic) {
        ICClose(s->hic);
        s->hic = NULL;
    }
    HANDLE heap = GetProcessHeap();
    if (s->outputBuffer)
        HeapFree(heap, 0, s->outputBuffer);
    if (s->previousFrame)
        HeapFree(heap, 0, s->previousFrame);
    HeapFree(heap, 0, s);
    return 1;
}

CORVANE_API BITMAPINFOHEADER *CORVANE_CALL GetOriginalBITMAPINFO(HSTREAM s)
{
    return s ? &s->rawFormat : NULL;
}

CORVANE_API BITMAPINFOHEADER *CORVANE_CALL GetCompressedBITMAPINFO(HSTREAM s)
{
    return s ? &s->codedFormat : NULL;
}

CORVANE_API DWORD CORVANE_CALL GetBufferSize(HSTREAM s)
{
    if (!s || !s->outputBuffer)
        return 0;
    return s->mode == STREAM_COMPRESS ? s->codedFormat.biSizeImage : s->rawFormat.biSizeImage;
}

CORVANE_API BYTE *CORVANE_CALL GetBuffer(HSTREAM s)
{
    return s ? s->outputBuffer : NULL;
}

CORVANE_API DWORD CORVANE_CALL GetCompression(HSTREAM s)
{
    return s ? s->codedFormat.biCompression : 0;
}

// The output buffer is made at the first frame call and reused for every later one.
static bool EnsureOutputBuffer(CodecStream *s)
{
    if (!s->outputBuffer)
        s->outputBuffer = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, s->outputBufferSize));
    return s->outputBuffer != NULL;
}

CORVANE_API BYTE *CORVANE_CALL CompressFrame(HSTREAM s, const BYTE *frame, DWORD keyFrame,
                                             DWORD quality)
{
    if (!s || !frame || !s->begun) {
        SetLastError(STREAMERR_BADPARAM);
        return NULL;
    }
    if (!EnsureOutputBuffer(s)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    DWORD chunkId = 0;
    DWORD frameFlags = 0;
    BITMAPINFOHEADER *previousFormat = s->previousFrame ? &s->rawFormat : NULL;
    DWORD result = ICCompress(s->hic, keyFrame ? ICCOMPRESS_KEYFRAME : 0, &s->codedFormat,
                              s->outputBuffer, &s->rawFormat, const_cast<BYTE *>(frame), &chunkId,
                              &frameFlags, s->frameNumber, 0, quality, previousFormat,
                              s->previousFrame);
    if (result != ICERR_OK) {
        SetLastError(STREAMERR_CODECFAILED);
        return NULL;
    }
    s->frameNumber++;
    // Without room for the previous frame the codec simply gets none; the next call retries.
    if (!s->previousFrame)
        s->previousFrame = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, s->rawFormat.biSizeImage));
    if (s->previousFrame)
        CopyMemory(s->previousFrame, frame, s->rawFormat.biSizeImage);
    return s->outputBuffer;
}

CORVANE_API BYTE *CORVANE_CALL DecompressFrame(HSTREAM s, const BYTE *data, DWORD hurryUp)
{
    if (!s || !data || !s->begun) {
        SetLastError(STREAMERR_BADPARAM);
        return NULL;
    }
    if (!EnsureOutputBuffer(s)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    DWORD result = ICDecompress(s->hic, hurryUp ? ICDECOMPRESS_HURRYUP : 0, &s->codedFormat,
                                const_cast<BYTE *>(data), &s->rawFormat, s->outputBuffer);
    if (result != ICERR_OK) {
        SetLastError(STREAMERR_CODECFAILED);
        return NULL;
    }
    s->frameNumber++;
    return s->outputBuffer;
}

CORVANE_API DWORD CORVANE_CALL ConfigureCompressor(HSTREAM s, HWND owner)
{
    if (!s || !s->hic)
        return 0;
    return ICSendMessage(s->hic, ICM_CONFIGURE, reinterpret_cast<DWORD_PTR>(owner), 0) == ICERR_OK;
}

CORVANE_API DWORD CORVANE_CALL GetFCC(const char *characters)
{
    const BYTE *b = reinterpret_cast<const BYTE *>(characters);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
}

CORVANE_API DWORD CORVANE_CALL GetDefaultCompressor(void)
{
    return mmioFOURCC('M', 'S', 'V', 'C');
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
