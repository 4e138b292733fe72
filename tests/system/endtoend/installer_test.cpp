// Lumora3-Setup.exe (Lumora3-Setup-x64.exe in the 64-bit build) under Wine: a silent install puts the programs, the shortcuts, the
// uninstall entry and the LSC1 codec in place and starts nothing, the installed programs start
// from the install folder, and a silent uninstall takes all of it away again, except a codec
// it did not install.
#include "installer_session.h"

#include <shlobj.h>

namespace {

#ifdef LUMORA_INSTALLS_CODEC
constexpr bool kInstallsCodec = true;
#else
constexpr bool kInstallsCodec = false;
#endif

// What a server asks for: a compressor for 320 by 240 pixels at 24 bits, asked of the Video
// Compression Manager of the probe's width. ICLocate falls back to any codec that takes the
// format (the test codec does), so the probe checks that the one found is LSC1.
bool CodecFoundBy(const std::string &probe)
{
    return RunToEnd("\"" + ProgramFolder() + "\\" + probe + "\"", kProgramTime) == 0;
}

bool CodecFound()
{
    return CodecFoundBy("vcm_probe.exe");
}

#ifdef LUMORA_SETUP_X64
// The 64-bit setup also installs the 32-bit codec, which the test session never registers:
// it is there after every install and gone after every uninstall. Its registration is
// checked by its key and file, and through the 32-bit Video Compression Manager where this
// machine runs 32-bit programs (tools/test says in LUMORA_I686_RUNS).
void Expect32BitCodec(bool installed)
{
    std::string value;
    EXPECT_EQ(installed, ReadRegistryText(kDrivers32Key, kCodecValue, &value, KEY_WOW64_32KEY)) << value;
    if (installed) {
        EXPECT_EQ(kCodecFile, value);
    }
    EXPECT_EQ(installed, Exists(SystemCodecPath32())) << SystemCodecPath32();
    char runs[8] = "";
    GetEnvironmentVariableA("LUMORA_I686_RUNS", runs, sizeof runs);
    if (lstrcmpA(runs, "no") != 0) {
        EXPECT_EQ(installed, CodecFoundBy("i686\\vcm_probe.exe")) << "the 32-bit Video Compression Manager";
    }
}
#endif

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

class InstallerTest : public InstallerSession, public ::testing::WithParamInterface<CodecCase> {};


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
    // Anything that the setup started would have kept its job, and so RunToEnd, waiting.
    EXPECT_TRUE(ProcessesNamed("Lumora.exe").empty()) << "the silent install started the server";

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
#ifdef LUMORA_SETUP_X64
        Expect32BitCodec(true);
#endif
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
#ifdef LUMORA_SETUP_X64
    if (kInstallsCodec)
        Expect32BitCodec(false);
#endif
}

std::string CaseName(const ::testing::TestParamInfo<CodecCase> &row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Codec, InstallerTest,
                         ::testing::Values(CodecCase{"NotRegisteredBefore", false}, CodecCase{"RegisteredBefore", true}),
                         CaseName);

}  // namespace
