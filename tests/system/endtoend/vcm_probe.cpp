// vcm_probe.exe: asks the Video Compression Manager of this program's width for an LSC1
// compressor of 320 by 240 pixels at 24 bits, as the server does. The 64-bit installer test
// runs its 32-bit build to see that 32-bit programs find the codec. Exit code 0: found.
#include <windows.h>
#include <vfw.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    BITMAPINFOHEADER format = {};
    format.biSize = sizeof format;
    format.biWidth = 320;
    format.biHeight = 240;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biSizeImage = 320 * 3 * 240;
    HIC hic = ICLocate(ICTYPE_VIDEO, mmioFOURCC('L', 'S', 'C', '1'), &format, NULL, ICMODE_COMPRESS);
    if (!hic)
        return 1;
    ICINFO info = {};
    info.dwSize = sizeof info;
    ICGetInfo(hic, &info, sizeof info);
    ICClose(hic);
    // The case of a FourCC depends on who wrote it: compare as text, ignoring case.
    char fourcc[5] = {};
    CopyMemory(fourcc, &info.fccHandler, 4);
    return lstrcmpiA(fourcc, "LSC1") == 0 ? 0 : 2;
}
