// Lumora3-Setup.exe run as a user runs it, page by page: the welcome and finish pages show
// the project's wizard picture, and the finish page offers "Run Lumora 3 Server", ticked,
// which starts the installed server in the install folder.
#include "installer_session.h"

#include "trayui.h"

namespace {

#define WIZARD_TITLE "Lumora 3 Setup"
#define RUN_SERVER_TEXT "Run Lumora 3 Server"
// The wizard's Next button, which is also Install and Finish.
#define WIZARD_NEXT 1

// resources/gen/make_images.py: 164 by 314 pixels, a blue that brightens downwards from the
// top row's to the bottom row's.
const int kPictureWidth = 164;
const int kPictureHeight = 314;
const COLORREF kPictureTop = RGB(0x10, 0x20, 0x60);
const COLORREF kPictureBottom = RGB(0x30, 0x70, 0xC0);

struct PictureQuery {
    HWND found;
};

BOOL CALLBACK MatchPicture(HWND control, LPARAM param)
{
    char className[64] = "";
    GetClassNameA(control, className, sizeof className);
    if (!IsWindowVisible(control) || lstrcmpiA(className, "Static") != 0 ||
        (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP)
        return TRUE;
    reinterpret_cast<PictureQuery *>(param)->found = control;
    return FALSE;
}

// The page's bitmap control.
HWND PictureControl(HWND wizard)
{
    PictureQuery q = {NULL};
    EnumChildWindows(wizard, MatchPicture, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

COLORREF PixelAt(const std::vector<BYTE> &dib, int width, int height, int x, int y)
{
    size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    const BYTE *p = &dib[static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3];
    return RGB(p[2], p[1], p[0]);
}

// The picture fills its control unscaled, its top and bottom rows the project's blue. The
// control may paint after the page's texts show: look again until it has.
::testing::AssertionResult ShowsWizardPicture(HWND wizard)
{
    HWND picture = PictureControl(wizard);
    if (!picture)
        return ::testing::AssertionFailure() << "no picture";
    RECT r;
    GetWindowRect(picture, &r);
    if (r.right - r.left != kPictureWidth || r.bottom - r.top != kPictureHeight)
        return ::testing::AssertionFailure() << "a picture of " << r.right - r.left << " by " << r.bottom - r.top;
    COLORREF top = 0, bottom = 0;
    bool shown = PollUntil(kProgramTime, [&] {
        std::vector<BYTE> pixels = CaptureScreen(r.left, r.top, kPictureWidth, kPictureHeight);
        if (pixels.empty())
            return false;
        top = PixelAt(pixels, kPictureWidth, kPictureHeight, 0, 0);
        bottom = PixelAt(pixels, kPictureWidth, kPictureHeight, 0, kPictureHeight - 1);
        return top == kPictureTop && bottom == kPictureBottom;
    });
    if (shown)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "the top row begins with 0x" << top
                                         << " and the bottom row with 0x" << bottom;
}

HWND WaitForControl(HWND wizard, const char *windowClass, const char *text)
{
    HWND found = NULL;
    PollUntil(kSetupTime, [&] { return (found = FindChildControl(wizard, windowClass, text)) != NULL; });
    return found;
}

// A program that another one started, found by its window and opened so that the test can
// end it.
Program ProgramOfWindow(HWND window)
{
    Program program = {NULL, 0};
    GetWindowThreadProcessId(window, &program.pid);
    program.process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, program.pid);
    return program;
}

bool SamePath(const std::string &a, const std::string &b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

class InstallerWizard : public InstallerSession {
protected:
    void TearDown() override
    {
        StopProgram(viewer);
        StopProgram(server);
        StopProgram(setup);
        InstallerSession::TearDown();
    }

    Program setup = {NULL, 0};
    Program server = {NULL, 0};
    Program viewer = {NULL, 0};
};

TEST_F(InstallerWizard, FinishPageOffersToRunTheServerTickedAndStartsItInTheInstallFolder)
{
    // With no LSC1 registered the setup installs its own, into the system folder, after
    // the programs: the server must still start in the install folder.
    RemoveCodec();
    setup = StartProgramAt(SetupPath(), "", ProgramFolder());
    ASSERT_TRUE(setup.process != NULL);
    HWND wizard = WaitForProgramWindow(setup.pid, "#32770", WIZARD_TITLE, kSetupTime);
    ASSERT_TRUE(wizard != NULL);
    ASSERT_TRUE(WaitForControl(wizard, "Static", "Welcome to Lumora 3 Setup")) << "no welcome page";
    EXPECT_TRUE(ShowsWizardPicture(wizard)) << "welcome page";

    PressDialogButton(wizard, WIZARD_NEXT);
    HWND folder = WaitForControl(wizard, "Edit", nullptr);
    ASSERT_TRUE(folder != NULL) << "no folder page";
    EXPECT_EQ(InstallFolder(), ControlText(folder));

    // The files page goes on to the finish page by itself once the files are in.
    PressDialogButton(wizard, WIZARD_NEXT);
    HWND run = WaitForControl(wizard, "Button", RUN_SERVER_TEXT);
    ASSERT_TRUE(run != NULL) << "the finish page offers no run option";
    EXPECT_EQ(BST_CHECKED, SendMessageA(run, BM_GETCHECK, 0, 0)) << "not ticked";
    EXPECT_TRUE(FindChildControl(wizard, "Static", "Completing Lumora 3 Setup"));
    EXPECT_TRUE(ShowsWizardPicture(wizard)) << "finish page";
    EXPECT_EQ("&Finish", ControlText(GetDlgItem(wizard, WIZARD_NEXT)));
    EXPECT_TRUE(ProcessesNamed("Lumora.exe").empty()) << "the server started before Finish";

    PressDialogButton(wizard, WIZARD_NEXT);
    DWORD code = 99;
    EXPECT_TRUE(WaitForExit(setup, kSetupTime, &code)) << "the setup did not end on Finish";
    EXPECT_EQ(0u, code);

    // The installed server opens its chooser. It looks for the viewer in its current folder,
    // so "Launch Viewer..." starts the installed one only when that is the install folder.
    HWND chooser = WaitForProgramWindow(0, "#32770", "Video Compression", kProgramTime);
    ASSERT_TRUE(chooser != NULL) << "Finish started no server";
    server = ProgramOfWindow(chooser);
    EXPECT_TRUE(SamePath(InstallFolder() + "\\Lumora.exe", ProcessImage(server.pid))) << ProcessImage(server.pid);
    HWND tray = WaitForTrayWindow(server.pid, kProgramTime);
    ASSERT_TRUE(tray != NULL);
    ASSERT_TRUE(ChooseTrayMenuItem(tray, server.pid, STEPS_LAUNCH_VIEWER, kProgramTime));
    HWND connect = WaitForProgramWindow(0, "#32770", "Lumora 3 Viewer - Connection", kProgramTime);
    ASSERT_TRUE(connect != NULL) << "no viewer in the server's current folder";
    viewer = ProgramOfWindow(connect);
    EXPECT_TRUE(SamePath(InstallFolder() + "\\Quenby.exe", ProcessImage(viewer.pid))) << ProcessImage(viewer.pid);
}

} // namespace
