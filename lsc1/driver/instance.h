// What one open LSC1 driver instance holds, and the handlers that DriverProc dispatches to.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <atomic>

#include "lsc1.h"

constexpr DWORD LSC1_FOURCC = mmioFOURCC('L', 'S', 'C', '1');

// Marks memory that DRV_OPEN handed out, so that a stray driver id is refused.
constexpr DWORD LSC1_INSTANCE_MAGIC = mmioFOURCC('L', 's', 'c', 'I');

struct Lsc1Instance {
    DWORD magic;
    // Written by the settings dialog and ICM_SETSTATE, read by ICM_COMPRESS: the dialog may
    // run on another thread while frames are being compressed.
    std::atomic<int> level;
    Lsc1Encoder *encoder; // between ICM_COMPRESS_BEGIN and ICM_COMPRESS_END, else null
    Lsc1Decoder *decoder; // between ICM_DECOMPRESS_BEGIN and ICM_DECOMPRESS_END, else null
};

extern HMODULE lsc1Module;

// The driver's two sides: compressing takes raw pictures in and gives LSC1 frames out,
// decompressing the reverse.
enum Lsc1Side { LSC1_COMPRESSING, LSC1_DECOMPRESSING };

// The geometry of a format, or false when the format is not one this codec takes.
bool Lsc1RawGeometry(const BITMAPINFOHEADER *bi, Lsc1Geometry *g);
bool Lsc1CodedGeometry(const BITMAPINFOHEADER *bi, Lsc1Geometry *g);
bool Lsc1SameGeometry(const Lsc1Geometry &a, const Lsc1Geometry &b);
// Whether the side takes `in` (to `out`, when given); the geometry goes to `g`.
bool Lsc1Accepts(Lsc1Side side, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out, Lsc1Geometry *g);

// Each side's ICM_*_QUERY and ICM_*_GET_FORMAT.
LRESULT Lsc1QueryFormats(Lsc1Side side, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out);
LRESULT Lsc1GetFormat(Lsc1Side side, const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out);

LRESULT Lsc1CompressGetSize(Lsc1Instance *inst, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out);
LRESULT Lsc1CompressBegin(Lsc1Instance *inst, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out);
LRESULT Lsc1Compress(Lsc1Instance *inst, ICCOMPRESS *icc, DWORD size);
LRESULT Lsc1CompressEnd(Lsc1Instance *inst);

LRESULT Lsc1DecompressBegin(Lsc1Instance *inst, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out);
LRESULT Lsc1Decompress(Lsc1Instance *inst, ICDECOMPRESS *icd, DWORD size);
LRESULT Lsc1DecompressEnd(Lsc1Instance *inst);

LRESULT Lsc1Configure(Lsc1Instance *inst, HWND owner);
LRESULT Lsc1About(Lsc1Instance *inst, HWND owner);
