// The server's resources and its configuration dialog in this process: the templates, how
// the dialog fills itself and closes, and "Select..." with the real chooser and codecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capturerules.h"
#include "codecstream.h"
#include "configdialog.h"
#include "publication.h"
#include "resource.h"
#include "state.h"
#include "systest.h"
#include "testcodec.h"
#include "tray.h"
#include "tray_harness.h"
#include "trayui.h"

namespace {

#define SERVER_DIALOG_TITLE "Lumora 3 Server Configuration"
#define CHOOSER_TITLE "Video Compression"
#define CHOOSER_CONFIGURE 882
#define TEST_CODEC_NAME "Lumora Test Codec"
#define FULL_FRAMES "Full Frames (Uncompressed)"

// Reads a DLGTEMPLATEEX: the header, the font and every control.
class TemplateReader {
public:
    explicit TemplateReader(const BYTE *data) : p(data) {}
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    BYTE Byte() { return Take<BYTE>(); }
    // A string, or an ordinal (0xFFFF and a number), given back as "#number".
    std::string NameOrOrdinal()
    {
        if (Peek() == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    std::string Text()
    {
        std::string text;
        while (WORD c = Word())
            text += static_cast<char>(c);
        return text;
    }
    void AlignToDword()
    {
        while (reinterpret_cast<UINT_PTR>(p) % 4)
            p++;
    }

private:
    template <typename T> T Take()
    {
        T value;
        memcpy(&value, p, sizeof value);
        p += sizeof value;
        return value;
    }
    WORD Peek() const
    {
        WORD value;
        memcpy(&value, p, sizeof value);
        return value;
    }
    const BYTE *p;
};

// A control's class as a name in capitals, whether the template gives it by name or by
// the ordinal of a predefined class.
std::string ClassName(std::string name)
{
    if (name == "#128")
        return "BUTTON";
    if (name == "#130")
        return "STATIC";
    CharUpperA(&name[0]);
    return name;
}

struct ExpectedControl {
    int id;
    const char *windowClass;
    const char *text;
    short x, y, cx, cy;
    DWORD style;
};

#define CHILD (WS_CHILD | WS_VISIBLE)
#define BUTTON "BUTTON"
#define STATIC "STATIC"

const ExpectedControl kControls[] = {
    {1, BUTTON, "OK", 223, 73, 62, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {-1, STATIC, "Video Compressor:", 7, 10, 63, 11, CHILD | SS_LEFT | WS_GROUP},
    {1001, STATIC, "????", 77, 10, 140, 11, CHILD | SS_LEFT | WS_GROUP},
    {1002, BUTTON, "Select...", 223, 8, 62, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
    {-1, BUTTON, "Video Quality", 7, 25, 61, 41, CHILD | BS_GROUPBOX},
    {1003, BUTTON, "16-bit", 15, 37, 41, 11, CHILD | BS_AUTORADIOBUTTON | WS_DISABLED | WS_GROUP},
    {1005, BUTTON, "24-bit", 15, 50, 41, 11, CHILD | BS_AUTORADIOBUTTON | WS_DISABLED},
    {-1, BUTTON, "Compressor Features", 75, 25, 210, 41, CHILD | BS_GROUPBOX},
    {1006, BUTTON, "Fast compression", 81, 37, 72, 10, CHILD | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
    {1007, BUTTON, "Fast decompression", 81, 50, 79, 10, CHILD | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
    {1008, BUTTON, "Crunch", 167, 37, 40, 9, CHILD | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
    {1009, BUTTON, "Draw", 167, 50, 40, 9, CHILD | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
    {1010, BUTTON, "Quality", 222, 37, 47, 9, CHILD | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
    {1011, BUTTON, "Inter-frame", 222, 50, 54, 9, CHILD | BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
};

TEST(ServerResources, DialogIsTheExtendedTemplateOfTheTable)
{
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(104), MAKEINTRESOURCEA(5));
    ASSERT_TRUE(found != NULL);
    TemplateReader t(static_cast<const BYTE *>(LockResource(LoadResource(NULL, found))));
    EXPECT_EQ(1, t.Word()) << "version";
    EXPECT_EQ(0xFFFF, t.Word()) << "extended template";
    t.Dword();
    EXPECT_EQ(static_cast<DWORD>(WS_EX_APPWINDOW), t.Dword());
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT |
                                 DS_FIXEDSYS),
              t.Dword());
    WORD count = t.Word();
    ASSERT_EQ(14, count);
    EXPECT_EQ(0, t.Short());
    EXPECT_EQ(0, t.Short());
    EXPECT_EQ(292, t.Short());
    EXPECT_EQ(94, t.Short());
    EXPECT_EQ("", t.NameOrOrdinal()) << "menu";
    EXPECT_EQ("", t.NameOrOrdinal()) << "class";
    EXPECT_EQ(SERVER_DIALOG_TITLE, t.Text());
    EXPECT_EQ(8, t.Word()) << "points";
    EXPECT_EQ(400, t.Word()) << "weight";
    EXPECT_EQ(0, t.Byte()) << "italic";
    t.Byte();
    EXPECT_EQ("MS Shell Dlg", t.Text());

    for (const ExpectedControl &c : kControls) {
        SCOPED_TRACE(c.text);
        t.AlignToDword();
        t.Dword();
        EXPECT_EQ(0u, t.Dword()) << "extended style";
        EXPECT_EQ(c.style, t.Dword());
        EXPECT_EQ(c.x, t.Short());
        EXPECT_EQ(c.y, t.Short());
        EXPECT_EQ(c.cx, t.Short());
        EXPECT_EQ(c.cy, t.Short());
        EXPECT_EQ(c.id, static_cast<int>(t.Dword()));
        EXPECT_EQ(c.windowClass, ClassName(t.NameOrOrdinal()));
        EXPECT_EQ(c.text, t.NameOrOrdinal());
        EXPECT_EQ(0, t.Word()) << "creation data";
    }
}

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(ServerResources, IconHasSixteenAndThirtyTwoPixelsInSixteenAndTwoHundredFiftySixColours)
{
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(14));
    ASSERT_TRUE(found != NULL);
    const WORD *group = static_cast<const WORD *>(LockResource(LoadResource(NULL, found)));
    ASSERT_EQ(4, group[2]);
    const IconGroupEntry *entries = reinterpret_cast<const IconGroupEntry *>(group + 3);
    std::vector<std::pair<int, int>> images;
    for (int i = 0; i < 4; i++)
        images.push_back({entries[i].width, entries[i].bitCount});
    std::sort(images.begin(), images.end());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{16, 4}, {16, 8}, {32, 4}, {32, 8}}), images);
}

TEST(ServerResources, BannerIsATwoHundredByFortyTrueColourBitmap)
{
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(103), MAKEINTRESOURCEA(2));
    ASSERT_TRUE(found != NULL);
    const BITMAPINFOHEADER *banner = static_cast<const BITMAPINFOHEADER *>(LockResource(LoadResource(NULL, found)));
    EXPECT_EQ(200, banner->biWidth);
    EXPECT_EQ(40, banner->biHeight);
    EXPECT_EQ(24, banner->biBitCount);
}

struct VersionString {
    const char *name;
    const char *value;
};

const VersionString kVersionStrings[] = {
    {"FileDescription", "Lumora 3 Server"}, {"FileVersion", "1, 0, 0, 1"}, {"ProductVersion", "1, 0, 0, 2"},
    {"InternalName", "Lumora"},             {"OriginalFilename", "Lumora"}, {"ProductName", "Lumora"},
};

// The tests link the server's resources, so their own executable carries its version.
TEST(ServerResources, VersionIsOneZeroZeroOneOfAProgram)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    std::vector<BYTE> version(GetFileVersionInfoSizeA(self, NULL));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoA(self, 0, static_cast<DWORD>(version.size()), version.data()));
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueA(version.data(), "\\", reinterpret_cast<void **>(&fixed), &size));
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(1, 0), fixed->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwProductVersionMS);
    EXPECT_EQ(MAKELONG(1, 0), fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    for (const VersionString &v : kVersionStrings) {
        char *value = NULL;
        std::string path = std::string("\\StringFileInfo\\040904b0\\") + v.name;
        ASSERT_TRUE(VerQueryValueA(version.data(), path.c_str(), reinterpret_cast<void **>(&value), &size)) << v.name;
        EXPECT_STREQ(v.value, value) << v.name;
    }
}

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTrayWindow();
        ASSERT_TRUE(window != NULL);
    }
    void TearDown() override { DestroyTrayWindow(window); }

    HWND OpenModeless()
    {
        return CreateDialogParamA(g_server.instance, MAKEINTRESOURCEA(IDD_SERVER_CONFIG), window, ConfigDialogProc,
                                  0);
    }
    // The dialog as the tray menu opens it; the script drives it.
    INT_PTR RunDialog(const std::function<void(HWND)> &script)
    {
        INT_PTR result = -1;
        forced = !RunWhile(
            [&] {
                result = DialogBoxParamA(g_server.instance, MAKEINTRESOURCEA(IDD_SERVER_CONFIG), window,
                                         ConfigDialogProc, 0);
            },
            [&] {
                if (HWND dialog = WaitForOwnWindow("#32770", SERVER_DIALOG_TITLE, 5000))
                    script(dialog);
            });
        return result;
    }

    HWND window = NULL;
    bool forced = false;
};

std::wstring Description(HWND dialog)
{
    wchar_t text[256] = L"";
    GetDlgItemTextW(dialog, IDC_COMPRESSOR_TEXT, text, 256);
    return text;
}

struct FeatureBit {
    int id;
    DWORD flag;
};

const FeatureBit kFeatureBits[] = {
    {1006, 0x20}, {1007, 0x80}, {1008, 0x02}, {1009, 0x10}, {1010, 0x01}, {1011, 0x04},
};

struct FillCase {
    const char *name;
    const wchar_t *description;
    DWORD flags;
    LONG bitDepth;
};

const FillCase kFillCases[] = {
    {"nothing chosen yet", L"", 0, 24},
    {"all six features", L"Lumora Screen Codec", 0xB7, 24},
    {"no feature among the other bits", L"x", 0x48, 24},
    {"fast compression", L"a", 0x20, 24},
    {"fast decompression", L"b", 0x80, 24},
    {"crunch", L"c", 0x02, 24},
    {"draw", L"d", 0x10, 24},
    {"quality", L"e", 0x01, 24},
    {"inter-frame", L"f", 0x04, 24},
    {"16 bits", L"g", 0, 16},
    {"32 bits", L"\u00c9tude \u263a", 0, 32},
};

void ExpectFilled(HWND dialog, const FillCase &c)
{
    EXPECT_EQ(std::wstring(c.description), Description(dialog));
    EXPECT_EQ(c.bitDepth == 16 ? BST_CHECKED : BST_UNCHECKED, IsDlgButtonChecked(dialog, IDC_DEPTH16));
    EXPECT_EQ(c.bitDepth == 16 ? BST_UNCHECKED : BST_CHECKED, IsDlgButtonChecked(dialog, IDC_DEPTH24));
    for (const FeatureBit &bit : kFeatureBits)
        EXPECT_EQ((c.flags & bit.flag) ? BST_CHECKED : BST_UNCHECKED, IsDlgButtonChecked(dialog, bit.id))
            << "box " << bit.id;
}

void SetCodecInfo(const FillCase &c)
{
    lstrcpyW(g_server.codecInfo.szDescription, c.description);
    g_server.codecInfo.dwFlags = c.flags;
    g_server.bitDepth = c.bitDepth;
}

TEST_F(ConfigDialog, FillsItselfFromCodecInfoAndBitDepth)
{
    for (const FillCase &c : kFillCases) {
        SCOPED_TRACE(c.name);
        SetCodecInfo(c);
        HWND dialog = OpenModeless();
        ASSERT_TRUE(dialog != NULL);
        ExpectFilled(dialog, c);
        DestroyWindow(dialog);
    }
}

TEST_F(ConfigDialog, RefreshMessageFillsItAgain)
{
    HWND dialog = OpenModeless();
    ASSERT_TRUE(dialog != NULL);
    for (const FillCase &c : kFillCases) {
        SCOPED_TRACE(c.name);
        SetCodecInfo(c);
        SendMessageA(dialog, WM_REFRESHCONFIG, 0, 0);
        ExpectFilled(dialog, c);
    }
    DestroyWindow(dialog);
}

struct Handled {
    UINT message;
    WPARAM wParam;
    INT_PTR result;
};

// WM_CLOSE goes on to the default handling, which turns it into IDCANCEL.
const Handled kHandled[] = {
    {WM_INITDIALOG, 0, TRUE}, {WM_REFRESHCONFIG, 0, TRUE}, {WM_COMMAND, 4242, TRUE},
    {WM_CLOSE, 0, FALSE},     {WM_TIMER, 1, FALSE},        {WM_USER + 124, 0, FALSE},
};

TEST_F(ConfigDialog, ProcedureTakesItsOwnMessagesOnly)
{
    HWND dialog = OpenModeless();
    ASSERT_TRUE(dialog != NULL);
    for (const Handled &h : kHandled)
        EXPECT_EQ(h.result, ConfigDialogProc(dialog, h.message, h.wParam, 0)) << h.message;
    DestroyWindow(dialog);
}

struct CloseCase {
    const char *name;
    void (*close)(HWND dialog);
};

void PressOk(HWND dialog)
{
    PressDialogButton(dialog, IDOK);
}

void CloseBox(HWND dialog)
{
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void EscapeKey(HWND dialog)
{
    PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
}

const CloseCase kCloseCases[] = {{"OK", PressOk}, {"close box", CloseBox}, {"Escape", EscapeKey}};

TEST_F(ConfigDialog, OkCloseBoxAndEscapeCloseItWithOne)
{
    for (const CloseCase &c : kCloseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, RunDialog([&](HWND dialog) { c.close(dialog); }));
        EXPECT_FALSE(forced) << "the dialog stayed open";
    }
}

TEST_F(ConfigDialog, TrayCommandOpensItOwnedByTheHiddenWindow)
{
    HWND owner = NULL;
    EXPECT_TRUE(SendWhile(window, WM_COMMAND, IDM_CONFIGURE_SERVER, 0, [&] {
        if (HWND dialog = WaitForOwnWindow("#32770", SERVER_DIALOG_TITLE, 5000)) {
            owner = GetWindow(dialog, GW_OWNER);
            PressDialogButton(dialog, IDOK);
        }
    }));
    EXPECT_EQ(window, owner);
}

// What "Select..." leaves behind, read by the script while the dialog is still open.
struct SelectSeen {
    bool chooserShown = false;
    std::vector<std::string> compressors;
    bool chosen = false;
    bool returned = false;
    DWORD returnMilliseconds = 0;
    std::string messageBox;
    std::wstring description;
};

class SelectCompressorTest : public ConfigDialog {
protected:
    // Opens the dialog, presses "Select...", chooses `name` in the chooser (after the
    // codec's own settings from the chooser's Configure when asked) and reads the outcome.
    // A message box left open, or one that does not come when expected, fails the test.
    SelectSeen Select(const char *name, bool messageExpected = false, bool configureInChooser = false)
    {
        SelectSeen seen;
        RunDialog([&](HWND dialog) {
            PressDialogButton(dialog, IDC_SELECT);
            HWND chooser = WaitForOwnWindow("#32770", CHOOSER_TITLE, 5000);
            seen.chooserShown = chooser != NULL;
            if (!chooser)
                return;
            seen.compressors = ComboItems(GetDlgItem(chooser, 880));
            seen.chosen = SelectCompressor(chooser, name);
            if (configureInChooser) {
                PressDialogButton(chooser, CHOOSER_CONFIGURE);
                if (HWND codecDialog = WaitForOwnWindow("#32770", TEST_CODEC_NAME, 5000)) {
                    PressDialogButton(codecDialog, IDOK);
                    WaitUntilGone(codecDialog, 5000);
                }
            }
            DWORD start = GetTickCount();
            PressDialogButton(chooser, seen.chosen ? IDOK : IDCANCEL);
            WaitUntilGone(chooser, 5000);
            HWND box = messageExpected ? WaitForOwnWindow("#32770", "Lumora 3", 5000) : NULL;
            if (box) {
                seen.messageBox = MessageBoxText(box);
                PressDialogButton(box, IDOK);
                WaitUntilGone(box, 5000);
            }
            seen.returned = Answers(dialog, 15000);
            seen.returnMilliseconds = GetTickCount() - start;
            seen.description = Description(dialog);
            PressDialogButton(dialog, IDOK);
        });
        EXPECT_FALSE(forced) << "a window of Select... stayed open";
        return seen;
    }

    // A running stream with one frame made and published, as the capture loop leaves it.
    void RunTestCodec(DWORD state)
    {
        UseTestCodec(state);
        ASSERT_TRUE(g_server.codecStream != NULL);
        static BYTE frame[CAPTURE_WIDTH * 3 * CAPTURE_HEIGHT];
        BYTE *data = CompressFrame(g_server.codecStream, frame, 1, CAPTURE_QUALITY);
        ASSERT_TRUE(data != NULL);
        PublishFrame(CopyFrame(data, GetBufferSize(g_server.codecStream), true, GetTickCount()));
        ASSERT_TRUE(g_server.frame != NULL);
        g_server.keyFrameRequested = false;
    }
};

TEST_F(SelectCompressorTest, ReplacesTheStreamWithTheChosenCodecAndItsSettings)
{
    RunTestCodec(5);
    SelectSeen seen = Select(TEST_CODEC_NAME, false, true);
    ASSERT_TRUE(seen.chooserShown);
    for (const std::string &name : seen.compressors)
        printf("the chooser lists \"%s\"\n", name.c_str());
    ASSERT_TRUE(seen.chosen) << "the chooser does not list the test codec";
    EXPECT_EQ("", seen.messageBox);
    HSTREAM stream = g_server.codecStream;
    ASSERT_TRUE(stream != NULL);
    EXPECT_EQ(0, stream->frameNumber) << "the old stream is still running";
    EXPECT_EQ(1u, StreamState(stream)) << "settings made in the chooser";
    EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), g_server.codecFourcc);
    EXPECT_TRUE(g_server.frame == NULL);
    EXPECT_TRUE(g_server.keyFrameRequested);
    EXPECT_STREQ(L"Lumora Test Codec", g_server.codecInfo.szDescription);
    EXPECT_EQ(static_cast<DWORD>(VIDCF_TEMPORAL), g_server.codecInfo.dwFlags);
    EXPECT_EQ(L"Lumora Test Codec", seen.description);
    EXPECT_FALSE(FrameLockHeldElsewhere());
}

TEST_F(SelectCompressorTest, CancelInTheChooserChangesNothing)
{
    RunTestCodec(5);
    HSTREAM stream = g_server.codecStream;
    Frame *frame = g_server.frame;
    SelectSeen seen = Select("no such compressor");
    ASSERT_TRUE(seen.chooserShown);
    EXPECT_EQ(stream, g_server.codecStream);
    EXPECT_EQ(1, stream->frameNumber);
    EXPECT_EQ(frame, g_server.frame);
    EXPECT_FALSE(g_server.keyFrameRequested);
}

// "Full Frames" comes without a codec, and under Wine the chooser lists every codec that
// opens for compression, whether or not it takes the 320 by 240 picture at 24 bits.
const char *const kUnusableChoices[] = {
    FULL_FRAMES,
    "Wine MS-RLE video codec",
    "Wine Video 1 video codec",
    "Cinepak Video codec",
};

TEST_F(SelectCompressorTest, ChoiceThatCannotTakeThePictureLeavesTheRunningStreamAlone)
{
    RunTestCodec(5);
    HSTREAM stream = g_server.codecStream;
    Frame *frame = g_server.frame;
    for (const char *choice : kUnusableChoices) {
        SCOPED_TRACE(choice);
        SelectSeen seen = Select(choice, true);
        ASSERT_TRUE(seen.chosen);
        // Named as the chooser listed it, and the reason.
        std::string refusal =
            std::string("The compressor \"") + choice + "\" cannot compress the 320 by 240 picture at 24 bits";
        EXPECT_NE(std::string::npos, seen.messageBox.find(refusal)) << seen.messageBox;
        EXPECT_NE(std::string::npos, seen.messageBox.find("goes on with \"Lumora Test Codec\"")) << seen.messageBox;
        EXPECT_EQ(stream, g_server.codecStream);
        EXPECT_EQ(1, stream->frameNumber);
        EXPECT_EQ(5u, StreamState(stream));
        EXPECT_EQ(frame, g_server.frame);
        EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), g_server.codecFourcc);
        EXPECT_FALSE(g_server.keyFrameRequested);
        EXPECT_EQ(L"Lumora Test Codec", seen.description);
    }
}

TEST_F(SelectCompressorTest, ChoiceThatCannotTakeThePictureWithNoStreamSaysNoneIsInUse)
{
    UseTestCodec(0);
    CloseStream(g_server.codecStream);
    g_server.codecStream = NULL;
    g_server.codecFourcc = 0;
    ZeroMemory(&g_server.codecInfo, sizeof g_server.codecInfo);
    SelectSeen seen = Select(FULL_FRAMES, true);
    EXPECT_NE(std::string::npos, seen.messageBox.find("No compressor is in use")) << seen.messageBox;
    EXPECT_TRUE(g_server.codecStream == NULL);

    seen = Select(TEST_CODEC_NAME);
    EXPECT_EQ("", seen.messageBox);
    EXPECT_TRUE(g_server.codecStream != NULL) << "the next Select... starts streaming again";
    EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), g_server.codecFourcc);
}

// An in-process codec that opens and takes the format but, on cue, refuses to begin, so
// that CreateStream fails for it after ICLocate has found it.
#define REFUSING_FOURCC mmioFOURCC('R', 'F', 'S', 'E')

struct RefusingCodec {
    bool refuseBegin;
    int openInstances;
    int settingsGiven;
};

RefusingCodec g_refusing;

LRESULT CALLBACK RefusingDriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM p1, LPARAM p2)
{
    auto *in = reinterpret_cast<const BITMAPINFOHEADER *>(p1);
    auto *out = reinterpret_cast<BITMAPINFOHEADER *>(p2);
    switch (msg) {
    case DRV_OPEN: g_refusing.openInstances++; return 1;
    case DRV_CLOSE: g_refusing.openInstances--; return 1;
    case ICM_COMPRESS_GET_FORMAT:
        if (!out)
            return sizeof *out;
        *out = *in;
        out->biCompression = REFUSING_FOURCC;
        return ICERR_OK;
    case ICM_COMPRESS_GET_SIZE: return 1000;
    case ICM_COMPRESS_BEGIN: return g_refusing.refuseBegin ? ICERR_ERROR : ICERR_OK;
    case ICM_GETSTATE: return 0;
    case ICM_SETSTATE: g_refusing.settingsGiven++; return 0;
    }
    return msg >= DRV_USER ? ICERR_OK : 1;
}

class SwapStream : public SelectCompressorTest {
protected:
    void SetUp() override
    {
        SelectCompressorTest::SetUp();
        g_refusing = RefusingCodec{false, 0, 0};
        ICInstall(ICTYPE_VIDEO, REFUSING_FOURCC, reinterpret_cast<LPARAM>(RefusingDriverProc), NULL,
                  ICINSTALL_FUNCTION);
    }
    void TearDown() override
    {
        CloseStream(g_server.codecStream);
        ICRemove(ICTYPE_VIDEO, REFUSING_FOURCC, 0);
        SelectCompressorTest::TearDown();
    }
    void RunRefusingCodec()
    {
        g_server.codecFourcc = REFUSING_FOURCC;
        g_server.codecStream = CreateStream(REFUSING_FOURCC, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, 24);
        lstrcpyW(g_server.codecInfo.szDescription, L"Refusing");
        ASSERT_TRUE(g_server.codecStream != NULL);
    }
    void ExpectFrameWithdrawnAndKeyFrameAsked()
    {
        EXPECT_TRUE(g_server.frame == NULL);
        EXPECT_TRUE(g_server.keyFrameRequested);
        EXPECT_FALSE(FrameLockHeldElsewhere());
    }
};

TEST_F(SwapStream, CodecThatMakesAStreamTakesOverWithTheSettingsGiven)
{
    RunTestCodec(5);
    DWORD settings = 9;
    EXPECT_EQ(SWAP_DONE, SwapCodecStream(TESTCODEC_FOURCC, &settings, sizeof settings));
    ASSERT_TRUE(g_server.codecStream != NULL);
    EXPECT_EQ(9u, StreamState(g_server.codecStream));
    EXPECT_EQ(0, g_server.codecStream->frameNumber);
    ExpectFrameWithdrawnAndKeyFrameAsked();

    EXPECT_EQ(SWAP_DONE, SwapCodecStream(REFUSING_FOURCC, NULL, 0));
    EXPECT_EQ(static_cast<DWORD>(REFUSING_FOURCC), g_server.codecFourcc);
    EXPECT_EQ(0, g_refusing.settingsGiven) << "no settings block, no settings";
}

TEST_F(SwapStream, CodecThatCannotMakeTheStreamGivesWayToTheOneBeforeWithItsSettings)
{
    RunTestCodec(5);
    g_refusing.refuseBegin = true;
    DWORD settings = 9;
    EXPECT_EQ(SWAP_WENT_BACK, SwapCodecStream(REFUSING_FOURCC, &settings, sizeof settings));
    ASSERT_TRUE(g_server.codecStream != NULL);
    EXPECT_EQ(5u, StreamState(g_server.codecStream));
    EXPECT_EQ(0, g_server.codecStream->frameNumber) << "made anew";
    EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), g_server.codecFourcc);
    EXPECT_STREQ(L"Lumora Test Codec", g_server.codecInfo.szDescription);
    EXPECT_EQ(0, g_refusing.openInstances);
    ExpectFrameWithdrawnAndKeyFrameAsked();
}

TEST_F(SwapStream, WhenTheOneBeforeCannotComeBackEitherThereIsNoStream)
{
    RunRefusingCodec();
    g_refusing.refuseBegin = true;
    EXPECT_EQ(SWAP_NO_STREAM, SwapCodecStream(REFUSING_FOURCC, NULL, 0));
    EXPECT_TRUE(g_server.codecStream == NULL);
    EXPECT_EQ(0u, g_server.codecFourcc);
    EXPECT_STREQ(L"", g_server.codecInfo.szDescription);
    EXPECT_EQ(0, g_refusing.openInstances);
    ExpectFrameWithdrawnAndKeyFrameAsked();

    EXPECT_EQ(SWAP_DONE, SwapCodecStream(TESTCODEC_FOURCC, NULL, 0)) << "the next choice streams again";
    EXPECT_TRUE(g_server.codecStream != NULL);
}

TEST_F(SwapStream, WithoutARunningStreamAFailedCodecLeavesNone)
{
    g_refusing.refuseBegin = true;
    EXPECT_EQ(SWAP_NO_STREAM, SwapCodecStream(REFUSING_FOURCC, NULL, 0));
    EXPECT_TRUE(g_server.codecStream == NULL);
    EXPECT_EQ(0u, g_server.codecFourcc);
}

TEST_F(SelectCompressorTest, GivesUpAfterSevenSecondsWhileTheFrameLockIsHeld)
{
    RunTestCodec(5);
    HSTREAM stream = g_server.codecStream;
    Frame *frame = g_server.frame;
    DWORD length = frame->length;
    HANDLE taken = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread holder([&] {
        WaitForSingleObject(g_server.frameLock, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(release, 30000);
        ReleaseMutex(g_server.frameLock);
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(taken, 5000));

    SelectSeen seen = Select(TEST_CODEC_NAME);
    bool stillHeld = WaitForSingleObject(release, 0) == WAIT_TIMEOUT;
    SetEvent(release);
    holder.join();
    CloseHandle(taken);
    CloseHandle(release);

    ASSERT_TRUE(seen.chosen);
    EXPECT_TRUE(seen.returned);
    EXPECT_TRUE(stillHeld);
    printf("Select... came back after %lu ms\n", seen.returnMilliseconds);
    EXPECT_GE(seen.returnMilliseconds, 6900u) << "it did not wait for the lock";
    EXPECT_EQ("", seen.messageBox);
    EXPECT_EQ(stream, g_server.codecStream);
    EXPECT_EQ(1, stream->frameNumber);
    ASSERT_EQ(frame, g_server.frame);
    EXPECT_EQ(length, g_server.frame->length);
    EXPECT_FALSE(g_server.keyFrameRequested);
    EXPECT_EQ(L"Lumora Test Codec", seen.description);
}

} // namespace
