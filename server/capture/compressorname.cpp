// A chosen compressor's name as the chooser showed it: the chooser lists each codec by the
// description that ICGetInfo gives for an instance of it, and "Full Frames" by its own text.
#include "compressorname.h"

#include <string.h>

// "Full Frames" comes back without a codec instance, as 'DIB '. A codec that gives no
// description, which the chooser then lists as an empty line, is named by its FourCC.
void ChosenCompressorName(HIC hic, DWORD fourcc, char *name, size_t size)
{
    if (size == 0)
        return;
    name[0] = '\0';
    if (!hic && fourcc == FULL_FRAMES_FOURCC) {
        lstrcpynA(name, FULL_FRAMES_NAME, static_cast<int>(size));
        return;
    }
    ICINFO info = {};
    info.dwSize = sizeof info;
    if (hic && ICGetInfo(hic, &info, sizeof info))
        WideCharToMultiByte(CP_ACP, 0, info.szDescription, -1, name, static_cast<int>(size), NULL, NULL);
    if (name[0] == '\0') {
        char characters[5] = "";
        memcpy(characters, &fourcc, 4);
        lstrcpynA(name, characters, static_cast<int>(size));
    }
}
