// lsc1setup.exe: installs the Lumora Screen Codec (/install) or removes it (/remove); /quiet
// leaves out the message box, and the exit code says how it went (0 done, 1 failed, 2 usage).
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <cstring>

namespace {

constexpr DWORD LSC1_FOURCC = mmioFOURCC('L', 'S', 'C', '1');
const char DLL_NAME[] = "lsc1.dll";
const char TITLE[] = "Lumora Screen Codec Setup";

bool HasSwitch(const char *commandLine, const char *name)
{
    for (const char *p = commandLine; (p = std::strstr(p, name)) != nullptr; p++) {
        char after = p[std::strlen(name)];
        if ((p == commandLine || p[-1] == ' ' || p[-1] == '\t') &&
            (after == 0 || after == ' ' || after == '\t'))
            return true;
    }
    return false;
}

// `file` in the folder of this program (0) or in the system folder (1).
bool PathIn(int folder, const char *file, char *path)
{
    DWORD length =
        folder == 0 ? GetModuleFileNameA(nullptr, path, MAX_PATH) : GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    if (folder == 0) {
        char *slash = std::strrchr(path, '\\');
        if (!slash)
            return false;
        *slash = 0;
    }
    if (std::strlen(path) + 1 + std::strlen(file) >= MAX_PATH)
        return false;
    lstrcatA(path, "\\");
    lstrcatA(path, file);
    return true;
}

// Copies lsc1.dll from beside this program into the system folder and registers it.
const char *Install()
{
    char source[MAX_PATH], target[MAX_PATH];
    if (!PathIn(0, DLL_NAME, source) || !PathIn(1, DLL_NAME, target))
        return "The folders could not be found.";
    if (!CopyFileA(source, target, FALSE))
        return "lsc1.dll could not be copied into the system folder.";
    // A bare name: the VCM finds it in the system folder, and a path with a space would fail.
    if (!ICInstall(ICTYPE_VIDEO, LSC1_FOURCC, reinterpret_cast<LPARAM>(DLL_NAME), nullptr, ICINSTALL_DRIVER))
        return "The codec could not be registered.";
    return nullptr;
}

const char *Remove()
{
    char target[MAX_PATH];
    if (!ICRemove(ICTYPE_VIDEO, LSC1_FOURCC, 0))
        return "The codec is not registered.";
    // A DLL still in use goes at the next start instead.
    if (PathIn(1, DLL_NAME, target) && !DeleteFileA(target) && GetLastError() != ERROR_FILE_NOT_FOUND)
        MoveFileExA(target, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return nullptr;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    bool quiet = HasSwitch(commandLine, "/quiet");
    bool install = HasSwitch(commandLine, "/install"), remove = HasSwitch(commandLine, "/remove");
    if (install == remove) {
        if (!quiet)
            MessageBoxA(nullptr, "Usage: lsc1setup /install | /remove [/quiet]", TITLE,
                        MB_OK | MB_ICONINFORMATION);
        return 2;
    }
    const char *failure = install ? Install() : Remove();
    if (!quiet) {
        const char *done =
            install ? "The Lumora Screen Codec is installed." : "The Lumora Screen Codec is removed.";
        MessageBoxA(nullptr, failure ? failure : done, TITLE,
                    MB_OK | (failure ? MB_ICONERROR : MB_ICONINFORMATION));
    }
    return failure ? 1 : 0;
}
