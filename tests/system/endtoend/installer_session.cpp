// The installer's folders, registry values and silent runs, and the fixture around them.
#include "installer_session.h"

#include <shlobj.h>

static std::string ShellFolder(int csidl)
{
    char path[MAX_PATH] = "";
    SHGetFolderPathA(NULL, csidl, NULL, 0, path);
    return path;
}

// The system answers by the width of the asking program: on 64-bit Windows a 32-bit one gets the
// folder for 32-bit programs.
std::string InstallFolder()
{
    return ShellFolder(CSIDL_PROGRAM_FILES) + "\\Lumora 3";
}

std::string StartMenuFolder()
{
    return ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Lumora 3";
}

std::string SystemCodecPath()
{
    char path[MAX_PATH] = "";
    GetSystemDirectoryA(path, MAX_PATH);
    return std::string(path) + "\\" + kCodecFile;
}

std::string SystemCodecPath32()
{
    char path[MAX_PATH] = "";
    GetSystemWow64DirectoryA(path, MAX_PATH);
    return std::string(path) + "\\" + kCodecFile;
}

// True for folders as well as files.
bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RegistryKeyExists(const char *key)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Leaves the caller's text as it was when it returns false.
bool ReadRegistryText(const char *key, const char *value, std::string *text, REGSAM view)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
        return false;
    char buffer[1024] = "";
    // One byte is held back and stays zero, since a registry text may be stored without its end. A
    // value over 1023 bytes makes the query fail and reads as none.
    DWORD size = sizeof buffer - 1;
    LONG result = RegQueryValueExA(handle, value, NULL, NULL, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS)
        return false;
    *text = buffer;
    return true;
}

// A missing value and an empty one both give ""; ReadRegistryText tells them apart.
std::string RegistryText(const char *key, const char *value)
{
    std::string text;
    ReadRegistryText(key, value, &text);
    return text;
}

void WriteRegistryText(const char *key, const char *value, const std::string &text)
{
    HKEY handle;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_SET_VALUE, NULL, &handle, NULL) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value includes its closing zero.
    RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(handle);
}

void DeleteRegistryValue(const char *key, const char *value)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(handle, value);
    RegCloseKey(handle);
}

long RunToEnd(const std::string &command, DWORD milliseconds)
{
    HANDLE job = CreateJobObjectA(NULL, NULL);
    // CreateProcess takes a command line that it may write to, so it gets a copy.
    std::string line = command;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    long result = -1;
    // Started suspended, so that it is in the job before it runs. A child started earlier would be
    // outside the job and would not be waited for.
    if (job && CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, ProgramFolder().c_str(),
                              &startup, &info)) {
        AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
        bool ended = PollUntil(milliseconds, [&] {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
            QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, NULL);
            return accounting.ActiveProcesses == 0;
        });
        // 99 is the code the ended processes get; the caller still sees -1.
        if (!ended)
            TerminateJobObject(job, 99);
        DWORD code = 0;
        // The first process may have ended long before the others. Its handle keeps the exit code
        // readable until it is closed below.
        if (ended && WaitForSingleObject(info.hProcess, 5000) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code))
            result = static_cast<long>(code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    if (job)
        CloseHandle(job);
    return result;
}

std::string SetupPath()
{
#ifdef LUMORA_SETUP_X64
    return ProgramFolder() + "\\Lumora3-Setup-x64.exe";
#else
    return ProgramFolder() + "\\Lumora3-Setup.exe";
#endif
}

long Install()
{
    return RunToEnd("\"" + SetupPath() + "\" /S", kSetupTime);
}

long Uninstall()
{
    return RunToEnd("\"" + InstallFolder() + "\\Uninstall.exe\" /S", kSetupTime);
}

void InstallerSession::SetUp()
{
    CoInitialize(NULL);
    // Noted before the uninstall below, which may take the registration away.
    sessionCodecRegistered = ReadRegistryText(kDrivers32Key, kCodecValue, &sessionCodecValue);
    if (Exists(InstallFolder() + "\\Uninstall.exe"))
        Uninstall();
}

void InstallerSession::TearDown()
{
    // A failed ASSERT leaves the test before its own uninstall, so one may still be due here.
    if (Exists(InstallFolder() + "\\Uninstall.exe"))
        Uninstall();
    // After the uninstall, which could otherwise remove what is put back.
    if (sessionCodecRegistered)
        RegisterBundledCodec(sessionCodecValue);
    CoUninitialize();
}

void InstallerSession::RegisterBundledCodec(const std::string &value)
{
    // The file comes first, so the value does not name a missing driver in between. TRUE keeps
    // CopyFile from replacing a file that is there.
    if (!Exists(SystemCodecPath()))
        CopyFileA((ProgramFolder() + "\\" + kCodecFile).c_str(), SystemCodecPath().c_str(), TRUE);
    WriteRegistryText(kDrivers32Key, kCodecValue, value);
}

void InstallerSession::RemoveCodec()
{
    // The reverse order of registering: first the value, then the file it names.
    DeleteRegistryValue(kDrivers32Key, kCodecValue);
    DeleteFileA(SystemCodecPath().c_str());
}
