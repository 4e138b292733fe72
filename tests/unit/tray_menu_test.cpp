// The tray window driven by messages in this process: the icon record, the menu after a
// right-button press, the viewer item, the other mouse messages and the taskbar's return.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "resource.h"
#include "state.h"
#include "tray.h"
#include "tray_harness.h"
#include "viewerpath.h"

namespace {

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTrayWindow();
        ASSERT_TRUE(window != NULL);
    }
    void TearDown() override { DestroyTrayWindow(window); }

    HWND window = NULL;
};

struct ExpectedItem {
    UINT id;
    UINT state;
    const char *text;
};

// The menu as it is made, before its first showing.
const ExpectedItem kMenu[] = {
    {1110, MF_BITMAP, ""},
    {1191, MF_SEPARATOR, ""},
    {1151, MF_DISABLED, ""},
    {1152, MF_DISABLED, ""},
    {1192, MF_SEPARATOR, ""},
    {1112, MF_STRING, "Configure Lumora 3 &Server..."},
    {1111, MF_STRING, "&Configure Compressor..."},
    {1160, MF_GRAYED, "Launch &Viewer..."},
    {1122, MF_STRING, "&Quit"},
};

// Wine reports every separator as grayed and disabled too.
UINT StateAsMade(const MenuItemSeen &item)
{
    return (item.state & MF_SEPARATOR) ? item.state & ~(MF_GRAYED | MF_DISABLED) : item.state;
}

void ExpectMenuAsMade(const std::vector<MenuItemSeen> &items, bool statusAndViewerToo)
{
    ASSERT_EQ(9u, items.size());
    for (size_t i = 0; i < items.size(); i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(kMenu[i].id, items[i].id);
        bool refreshed = kMenu[i].id == IDM_STATUS_COMPRESSOR || kMenu[i].id == IDM_STATUS_CLIENTS ||
                         kMenu[i].id == IDM_LAUNCH_VIEWER;
        if (statusAndViewerToo || !refreshed) {
            EXPECT_EQ(kMenu[i].state, StateAsMade(items[i]));
            EXPECT_EQ(kMenu[i].text, items[i].text);
        }
    }
}

TEST_F(TrayMenu, IsMadeWithTheNineItemsInOrder)
{
    ExpectMenuAsMade(ReadMenu(g_server.trayMenu), true);
}

struct StatusCase {
    const char *name;
    DWORD fourcc;
    LONG clients;
    const char *compressorLine;
    const char *clientsLine;
};

const StatusCase kStatusCases[] = {
    {"no compressor yet", 0, 0, "Compressor: ", "0 Clients connected"},
    {"one viewer", mmioFOURCC('L', 'U', 'M', 'T'), 1, "Compressor: LUMT", "1 Clients connected"},
    {"zero byte in the FourCC", mmioFOURCC('A', 'B', 0, 'D'), 0, "Compressor: AB", "0 Clients connected"},
    {"zero first byte", mmioFOURCC(0, 'B', 'C', 'D'), 2, "Compressor: ", "2 Clients connected"},
    {"lower case", mmioFOURCC('l', 's', 'c', '1'), 12, "Compressor: lsc1", "12 Clients connected"},
};

TEST_F(TrayMenu, RightButtonPressFillsTheStatusLinesAnew)
{
    for (const StatusCase &c : kStatusCases) {
        SCOPED_TRACE(c.name);
        g_server.codecFourcc = c.fourcc;
        g_server.clientCount = c.clients;
        RECT shown = PressRightButton(window);
        EXPECT_LT(shown.left, shown.right) << "the menu never showed";

        std::vector<MenuItemSeen> items = ReadMenu(g_server.trayMenu);
        ExpectMenuAsMade(items, false);
        ASSERT_EQ(9u, items.size());
        EXPECT_EQ(c.compressorLine, items[2].text);
        EXPECT_EQ(c.clientsLine, items[3].text);
        EXPECT_EQ(static_cast<UINT>(MF_DISABLED), items[2].state) << "drawn as text, not grayed";
        EXPECT_EQ(static_cast<UINT>(MF_DISABLED), items[3].state);
    }
}

TEST_F(TrayMenu, BannerIsTheMenusFirstItem)
{
    std::vector<MenuItemSeen> items = ReadMenu(g_server.trayMenu);
    ASSERT_FALSE(items.empty());
    BITMAP banner = {};
    ASSERT_NE(0, GetObjectA(items[0].bitmap, sizeof banner, &banner));
    EXPECT_EQ(200, banner.bmWidth);
    EXPECT_EQ(40, banner.bmHeight);
}

// The bottom-left corner sits at the pointer, and a WM_NULL follows the menu.
TEST_F(TrayMenu, MenuOpensAtThePointerAndIsFollowedByANullMessage)
{
    SetCursorPos(500, 400);
    RECT shown = PressRightButton(window);
    EXPECT_EQ(500, shown.left);
    EXPECT_EQ(400, shown.bottom);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, window, WM_NULL, WM_NULL, PM_REMOVE));
}

TEST_F(TrayMenu, IconRecordIsFilledForTheHiddenWindow)
{
    const NOTIFYICONDATAA &icon = g_server.trayIcon;
    // The shell version 5 record, balloon members included, as this width lays it out.
    const DWORD version5Size = sizeof(void *) == 4 ? 488 : 504;
    EXPECT_EQ(version5Size, icon.cbSize);
    EXPECT_EQ(offsetof(NOTIFYICONDATAA, dwInfoFlags) + sizeof icon.dwInfoFlags, icon.cbSize);
    EXPECT_EQ(window, icon.hWnd);
    EXPECT_EQ(1u, icon.uID);
    EXPECT_EQ(7u, icon.uFlags);
    EXPECT_EQ(0x8001u, icon.uCallbackMessage);
    EXPECT_STREQ("Tavio 3 Server", icon.szTip);
    for (size_t i = sizeof "Tavio 3 Server"; i < sizeof icon.szTip; i++)
        ASSERT_EQ(0, icon.szTip[i]) << "tip byte " << i;
    EXPECT_TRUE(icon.hIcon != NULL);
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ("Lumora 3 Server", title);
    EXPECT_FALSE(IsWindowVisible(window));
}

// Wine never broadcasts "TaskbarCreated"; the test stands in for the new taskbar. The shell
// answers NIM_MODIFY only for an icon that it has.
TEST_F(TrayMenu, TaskbarCreatedAddsTheIconAgainWithTheWholeRecord)
{
    NOTIFYICONDATAA &icon = g_server.trayIcon;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &icon));
    icon.uFlags = NIF_INFO;
    icon.hIcon = NULL;
    lstrcpyA(icon.szTip, "stale");
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &icon));

    SendMessageA(window, g_server.taskbarCreatedMessage, 0, 0);
    EXPECT_EQ(7u, icon.uFlags);
    EXPECT_STREQ("Tavio 3 Server", icon.szTip);
    EXPECT_TRUE(icon.hIcon != NULL);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &icon));
}

// Wine drops the icons of a window that is gone, so WM_DESTROY is handed to the procedure
// while the window is still there, to see the procedure itself remove the icon.
TEST_F(TrayMenu, DestroyRemovesTheIconAndEndsTheMessageLoop)
{
    EXPECT_EQ(0, TrayWindowProc(window, WM_DESTROY, 0, 0));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &g_server.trayIcon));
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
}

// Nothing but a right-button press and a left double click does anything; a menu or a
// dialog would open inside the send and be seen, and a command would leave a message.
TEST_F(TrayMenu, OtherMouseMessagesOnTheIconDoNothing)
{
    const UINT kMessages[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP, WM_RBUTTONDBLCLK,
                              WM_MOUSEMOVE,   WM_MBUTTONDOWN, WM_MBUTTONUP, WM_CONTEXTMENU};
    for (UINT mouse : kMessages) {
        SCOPED_TRACE(mouse);
        EXPECT_TRUE(SendWhile(window, WM_TRAYICON, 1, mouse, [] {}));
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    }
}

class ViewerItem : public TrayMenu {
protected:
    void SetUp() override
    {
        TrayMenu::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "lumora-viewer-item-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), NULL);
        GetCurrentDirectoryA(MAX_PATH, previous);
        SetCurrentDirectoryA(folder.c_str());
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(previous);
        DeleteFileA(viewer().c_str());
        RemoveDirectoryA(folder.c_str());
        TrayMenu::TearDown();
    }
    std::string viewer() const { return folder + "\\Quenby.exe"; }
    UINT viewerState()
    {
        PressRightButton(window);
        return GetMenuState(g_server.trayMenu, IDM_LAUNCH_VIEWER, MF_BYCOMMAND);
    }

    std::string folder;
    char previous[MAX_PATH] = "";
};

TEST_F(ViewerItem, FollowsTheViewerFileInTheCurrentDirectory)
{
    EXPECT_EQ(static_cast<UINT>(MF_GRAYED), viewerState()) << "no file";

    HANDLE file = CreateFileA(viewer().c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(static_cast<UINT>(MF_GRAYED), viewerState()) << "held without read sharing";
    CloseHandle(file);
    EXPECT_EQ(static_cast<UINT>(MF_ENABLED), viewerState()) << "file there";

    ASSERT_TRUE(DeleteFileA(viewer().c_str()));
    EXPECT_EQ(static_cast<UINT>(MF_GRAYED), viewerState()) << "file removed";
}

struct PathCase {
    const char *directory;
    const char *path;
};

const PathCase kPathCases[] = {
    {"C:\\Work", "C:\\Work\\Quenby.exe"},
    {"C:\\", "C:\\Quenby.exe"},
    {"Z:\\tmp\\a b", "Z:\\tmp\\a b\\Quenby.exe"},
    {"\\\\host\\share", "\\\\host\\share\\Quenby.exe"},
    {"\\\\host\\share\\", "\\\\host\\share\\Quenby.exe"},
};

TEST(ViewerPath, IsTheViewerInTheDirectoryWithOneBackslash)
{
    for (const PathCase &c : kPathCases)
        EXPECT_EQ(c.path, ViewerPathIn(c.directory)) << c.directory;
}

} // namespace
