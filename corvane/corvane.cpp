// Corvane: codec streams over the Video Compression Manager. No global state: everything
// lives in the CodecStream record, and the caller keeps calls on one stream apart.
#include "corvane.h"
#include "imagesize.h"

#include <stdint.h>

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

// The messages of one mode; the negotiation steps are the same for both.
struct ModeMessages {
    UINT icMode;
    UINT query;
    UINT getFormat;
    UINT begin;
};

static const ModeMessages kCompressMessages = {ICMODE_COMPRESS, ICM_COMPRESS_QUERY,
                                               ICM_COMPRESS_GET_FORMAT, ICM_COMPRESS_BEGIN};
static const ModeMessages kDecompressMessages = {ICMODE_DECOMPRESS, ICM_DECOMPRESS_QUERY,
                                                 ICM_DECOMPRESS_GET_FORMAT, ICM_DECOMPRESS_BEGIN};

// An error, nothing, or a size no frame of this picture needs: a buffer sized by it would be
// absurd, or too small for what the codec then writes. The viewers accept a frame of up to
// the same size.
static bool LargestFrameSane(LRESULT largest, DWORD imageSize)
{
    return largest > 0 && static_cast<uint64_t>(largest) <= LargestFrameBytes(imageSize);
}

// Sizes the output buffer: a compressor names its largest frame, which also stands in the
// coded format; a decompressor's picture takes the larger of its own size and ours. 0 when
// the codec's answer cannot size a buffer.
static DWORD SizeOutputBuffer(CodecStream *s, DWORD imageSize)
{
    if (s->mode == STREAM_COMPRESS) {
        LRESULT largest = Send(s->hic, ICM_COMPRESS_GET_SIZE, &s->rawFormat, &s->codedFormat);
        if (!LargestFrameSane(largest, imageSize))
            return 0;
        s->codedFormat.biSizeImage = static_cast<DWORD>(largest);
        return s->codedFormat.biSizeImage;
    }
    return std::max(s->rawFormat.biSizeImage, imageSize);
}

// Opens the codec and agrees the formats with it: the input format is ours, the output
// format the codec's. Returns 0 once the codec has begun, else the error code.
static DWORD Negotiate(CodecStream *s, DWORD imageSize)
{
    bool compress = s->mode == STREAM_COMPRESS;
    const ModeMessages &m = compress ? kCompressMessages : kDecompressMessages;
    BITMAPINFOHEADER *in = compress ? &s->rawFormat : &s->codedFormat;
    BITMAPINFOHEADER *out = compress ? &s->codedFormat : &s->rawFormat;

    s->hic = ICLocate(ICTYPE_VIDEO, s->fccHandler, in, NULL, static_cast<WORD>(m.icMode));
    if (!s->hic)
        return STREAMERR_NOCODEC;
    if (Send(s->hic, m.query, in, NULL) != ICERR_OK)
        return STREAMERR_BADFORMAT;
    if (!FormatFits(Send(s->hic, m.getFormat, in, NULL)))
        return STREAMERR_BADFORMAT;
    if (Send(s->hic, m.getFormat, in, out) != ICERR_OK)
        return STREAMERR_BADFORMAT;
    s->outputBufferSize = SizeOutputBuffer(s, imageSize);
    if (s->outputBufferSize == 0)
        return STREAMERR_BADFORMAT;
    if (Send(s->hic, m.begin, in, out) != ICERR_OK)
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

    DWORD error = Negotiate(s, imageSize);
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

// A length that a codec wrote beyond the buffer is never reported: a caller would send or
// read that many bytes from it.
CORVANE_API DWORD CORVANE_CALL GetBufferSize(HSTREAM s)
{
    if (!s || !s->outputBuffer)
        return 0;
    if (s->mode != STREAM_COMPRESS)
        return s->rawFormat.biSizeImage;
    return s->codedFormat.biSizeImage <= s->outputBufferSize ? s->codedFormat.biSizeImage : 0;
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
    // A codec that claims no bytes, or more than the buffer holds, has failed on the frame
    // as surely as one that says so.
    DWORD produced = s->codedFormat.biSizeImage;
    if (result != ICERR_OK || produced == 0 || produced > s->outputBufferSize) {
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

// The input format is the one the codec reads the frame with; the caller has checked the
// stream and the data pointer.
static BYTE *Decompress(CodecStream *s, const BYTE *data, BITMAPINFOHEADER *inputFormat, DWORD hurryUp)
{
    if (!EnsureOutputBuffer(s)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    DWORD result = ICDecompress(s->hic, hurryUp ? ICDECOMPRESS_HURRYUP : 0, inputFormat,
                                const_cast<BYTE *>(data), &s->rawFormat, s->outputBuffer);
    if (result != ICERR_OK) {
        SetLastError(STREAMERR_CODECFAILED);
        return NULL;
    }
    s->frameNumber++;
    return s->outputBuffer;
}

// No length goes with the data: the codec finds the frame's end from the frame itself.
CORVANE_API BYTE *CORVANE_CALL DecompressFrame(HSTREAM s, const BYTE *data, DWORD hurryUp)
{
    if (!s || !data || !s->begun) {
        SetLastError(STREAMERR_BADPARAM);
        return NULL;
    }
    return Decompress(s, data, &s->codedFormat, hurryUp);
}

// The frame's length goes to the codec as the input format's biSizeImage, as Video for
// Windows hosts state it, so that a codec reads no further than the bytes that came. 0 is
// refused: to a codec it means "length unknown".
CORVANE_API BYTE *CORVANE_CALL DecompressFrameEx(HSTREAM s, const BYTE *data, DWORD length, DWORD hurryUp)
{
    if (!s || !data || !s->begun || length == 0) {
        SetLastError(STREAMERR_BADPARAM);
        return NULL;
    }
    BITMAPINFOHEADER inputFormat = s->codedFormat;
    inputFormat.biSizeImage = length;
    return Decompress(s, data, &inputFormat, hurryUp);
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
