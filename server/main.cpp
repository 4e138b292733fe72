// Lumora.exe start-up.
#include <windows.h>

#include "corvane.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    CloseStream(CreateStream(GetDefaultCompressor(), STREAM_COMPRESS, 320, 240, 0, 24));
    return 0;
}
