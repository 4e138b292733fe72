// Lumora3-Setup.exe under Wine: a silent install puts the programs, the shortcuts, the
// uninstall entry and the LSC1 codec in place, the installed programs start from the install
// folder, and a silent uninstall takes all of it away again, except a codec it did not install.
#include "systest.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <vfw.h>

namespace {

#ifdef LUMORA_INSTALLS_CODEC
constexpr bool kInstallsCodec = true;
#else
constexpr bool kInstallsCodec = false;
#endif

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumora 3";
const char kDrivers32Key[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
const char kCodecValue[] = "vidc.LSC1";
const char kCodecFile[] = "lsc1.dll";

// Silent NSIS runs take well under a second under Wine; these are bounds, not expectations.
const DWORD kSetupTime = 30000;
const DWORD kProgramTime = 15000;

std::string ShellFolder(int csidl)
{
    char path[MAX_PATH] = "";
    SHGetFolderPathA(NULL, csidl, NULL, 0, path);
    return path;
}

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

// The text of a HKLM value, or false when there is none.
bool ReadRegistryText(const char *key, const char *value, std::string *text)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    char buffer[1024] = "";
    DWORD size = sizeof buffer - 1;
    LONG result = RegQueryValueExA(handle, value, NULL, NULL, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS)
        return false;
    *text = buffer;
    return true;
}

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

// What a server asks for: a compressor for 320 by 240 pixels at 24 bits. ICLocate falls back
// to any codec that takes the format (the test codec does), so the one found must be LSC1.
bool CodecFound()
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
        return false;
    ICINFO info = {};
    info.dwSize = sizeof info;
    ICGetInfo(hic, &info, sizeof info);
    ICClose(hic);
    // The case of a FourCC depends on who wrote it: compare as text, ignoring case.
    char fourcc[5] = {};
    CopyMemory(fourcc, &info.fccHandler, 4);
    return lstrcmpiA(fourcc, "LSC1") == 0;
}

// Runs a command line to its end together with every process that it starts, all in one job:
// NSIS's uninstaller hands its work to a copy of itself in the temporary folder and returns
// at once. At the deadline the job's processes are ended. Returns the first process's exit
// code, or -1 when the command did not start or did not end in time.
long RunToEnd(const std::string &command, DWORD milliseconds)
{
    HANDLE job = CreateJobObjectA(NULL, NULL);
    std::string line = command;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    long result = -1;
    if (job && CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, ProgramFolder().c_str(),
                              &startup, &info)) {
        AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
        bool ended = PollUntil(milliseconds, [&] {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
            QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, NULL);
            return accounting.ActiveProcesses == 0;
        });
        if (!ended)
            TerminateJobObject(job, 99);
        DWORD code = 0;
        if (ended && WaitForSingleObject(info.hProcess, 5000) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code))
            result = static_cast<long>(code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    if (job)
        CloseHandle(job);
    return result;
}

long Install()
{
    return RunToEnd("\"" + ProgramFolder() + "\\Lumora3-Setup.exe\" /S", kSetupTime);
}

long Uninstall()
{
    return RunToEnd("\"" + InstallFolder() + "\\Uninstall.exe\" /S", kSetupTime);
}

std::vector<std::string> ProgramFiles()
{
    std::string folder = InstallFolder();
    return {folder + "\\Corvane.dll", folder + "\\Lumora.exe", folder + "\\Quenby.exe", folder + "\\Uninstall.exe"};
}

struct Shortcut {
    const char *name;
    const char *target;
};

const Shortcut kShortcuts[] = {
    {"Lumora 3 Server.lnk", "Lumora.exe"},
    {"Lumora 3 Viewer.lnk", "Quenby.exe"},
    {"Uninstall Lumora 3.lnk", "Uninstall.exe"},
};

struct LinkInfo {
    std::string target;
    std::string folder;
};

LinkInfo ReadShortcut(const std::string &path)
{
    LinkInfo link;
    IShellLinkA *shellLink = NULL;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&shellLink))))
        return link;
    IPersistFile *file = NULL;
    wchar_t widePath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH);
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
        SUCCEEDED(file->Load(widePath, STGM_READ))) {
        char text[MAX_PATH] = "";
        shellLink->GetPath(text, MAX_PATH, NULL, 0);
        link.target = text;
        text[0] = '\0';
        shellLink->GetWorkingDirectory(text, MAX_PATH);
        link.folder = text;
    }
    if (file)
        file->Release();
    shellLink->Release();
    return link;
}

// The installed viewer opens with its connection dialog; Cancel there ends it with 0.
void ExpectViewerStartsAndCancels()
{
    Program viewer = StartProgramAt(InstallFolder() + "\\Quenby.exe", "", InstallFolder());
    ASSERT_TRUE(viewer.process) << "Quenby.exe did not start from the install folder";
    HWND dialog = WaitForProgramWindow(viewer.pid, "#32770", "Lumora 3 Viewer - Connection", kProgramTime);
    EXPECT_TRUE(dialog) << "the installed viewer showed no connection dialog";
    if (dialog)
        PressDialogButton(dialog, IDCANCEL);
    DWORD code = 99;
    EXPECT_TRUE(WaitForExit(viewer, kProgramTime, &code)) << "the viewer did not end after Cancel";
    EXPECT_EQ(0u, code);
    StopProgram(viewer);
}

// The installed server opens the compressor chooser. With the installed codec chosen it
// streams LSC1 on port 8844; without one, Cancel leaves it in the tray. Either way it ends
// with 0 when its hidden window is closed.
void ExpectServerStartsAndCloses()
{
    Program server = StartProgramAt(InstallFolder() + "\\Lumora.exe", "", InstallFolder());
    ASSERT_TRUE(server.process) << "Lumora.exe did not start from the install folder";
    if (kInstallsCodec) {
        EXPECT_TRUE(AnswerCompressorChooser(server.pid, "Lumora Screen Codec", kProgramTime))
            << "the installed server's chooser does not offer the installed codec";
        SOCKET viewer = ConnectLocal(8844, kProgramTime);
        char fourcc[5] = {};
        EXPECT_TRUE(viewer != INVALID_SOCKET && ReceiveExact(viewer, fourcc, 4, kProgramTime))
            << "the installed server sends no stream header";
        EXPECT_EQ(0, lstrcmpiA(fourcc, "LSC1")) << fourcc;
        if (viewer != INVALID_SOCKET)
            closesocket(viewer);
    } else {
        EXPECT_TRUE(AnswerCompressorChooser(server.pid, NULL, kProgramTime))
            << "the installed server showed no compressor chooser";
    }
    HWND hidden = NULL;
    PollUntil(kProgramTime, [&] {
        return (hidden = FindProgramWindow(server.pid, "tavio3srv", "Lumora 3 Server", false)) != NULL;
    });
    EXPECT_TRUE(hidden) << "the server has no hidden window";
    if (hidden)
        PostMessageA(hidden, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(WaitForExit(server, kProgramTime, &code)) << "the server did not end when its window closed";
    EXPECT_EQ(0u, code);
    StopProgram(server);
}

struct CodecCase {
    const char *name;
    // An LSC1 registration made by someone else (here: the test session) before the install.
    bool registeredBefore;
};

void PrintTo(const CodecCase &c, std::ostream *out)
{
    *out << c.name;
}

// Each case starts from the prefix without Lumora 3 and puts back the codec registration of
// the test session afterwards, which the other tests use; the test runs alone (SERIAL).
class InstallerTest : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override
    {
        CoInitialize(NULL);
        sessionCodecRegistered = ReadRegistryText(kDrivers32Key, kCodecValue, &sessionCodecValue);
        if (Exists(InstallFolder() + "\\Uninstall.exe"))
            Uninstall();
    }

    void TearDown() override
    {
        if (Exists(InstallFolder() + "\\Uninstall.exe"))
            Uninstall();
        if (sessionCodecRegistered)
            RegisterBundledCodec(sessionCodecValue);
        CoUninitialize();
    }

    // As tools/wineenv registers it: the built driver in the system folder by its bare name.
    static void RegisterBundledCodec(const std::string &value)
    {
        if (!Exists(SystemCodecPath()))
            CopyFileA((ProgramFolder() + "\\" + kCodecFile).c_str(), SystemCodecPath().c_str(), TRUE);
        WriteRegistryText(kDrivers32Key, kCodecValue, value);
    }

    static void RemoveCodec()
    {
        DeleteRegistryValue(kDrivers32Key, kCodecValue);
        DeleteFileA(SystemCodecPath().c_str());
    }

    bool sessionCodecRegistered = false;
    std::string sessionCodecValue;
};

TEST_P(InstallerTest, InstallsStartsAndUninstallsCleanly)
{
    const CodecCase &c = GetParam();
    if (c.registeredBefore && !kInstallsCodec)
        GTEST_SKIP() << "this build has no LSC1 codec";
    if (c.registeredBefore)
        RegisterBundledCodec(kCodecFile);
    else
        RemoveCodec();
    ASSERT_EQ(c.registeredBefore, CodecFound());
    ASSERT_FALSE(Exists(InstallFolder())) << "an earlier install is still there";

    ASSERT_EQ(0, Install());

    for (const std::string &file : ProgramFiles())
        EXPECT_TRUE(Exists(file)) << file;
    for (const Shortcut &s : kShortcuts) {
        LinkInfo link = ReadShortcut(StartMenuFolder() + "\\" + s.name);
        EXPECT_EQ(InstallFolder() + "\\" + s.target, link.target) << s.name;
        // The server starts Quenby.exe from its current folder.
        EXPECT_EQ(InstallFolder(), link.folder) << s.name;
    }
    EXPECT_EQ("Lumora 3", RegistryText(kUninstallKey, "DisplayName"));
    EXPECT_EQ("\"" + InstallFolder() + "\\Uninstall.exe\"", RegistryText(kUninstallKey, "UninstallString"));
    EXPECT_EQ(InstallFolder(), RegistryText(kUninstallKey, "InstallLocation"));
    if (kInstallsCodec) {
        EXPECT_EQ(kCodecFile, RegistryText(kDrivers32Key, kCodecValue));
        EXPECT_TRUE(Exists(SystemCodecPath()));
        EXPECT_TRUE(CodecFound()) << "ICLocate finds no LSC1 compressor after the install";
    }

    ExpectViewerStartsAndCancels();
    ExpectServerStartsAndCloses();

    ASSERT_EQ(0, Uninstall());

    for (const std::string &file : ProgramFiles())
        EXPECT_FALSE(Exists(file)) << file;
    EXPECT_FALSE(Exists(InstallFolder()));
    EXPECT_FALSE(Exists(StartMenuFolder()));
    EXPECT_FALSE(RegistryKeyExists(kUninstallKey));
    std::string value;
    EXPECT_EQ(c.registeredBefore, ReadRegistryText(kDrivers32Key, kCodecValue, &value)) << value;
    EXPECT_EQ(c.registeredBefore, Exists(SystemCodecPath()));
    EXPECT_EQ(c.registeredBefore, CodecFound());
}

std::string CaseName(const ::testing::TestParamInfo<CodecCase> &row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Codec, InstallerTest,
                         ::testing::Values(CodecCase{"NotRegisteredBefore", false}, CodecCase{"RegisteredBefore", true}),
                         CaseName);

}  // namespace
