// lsc1.dll through the real Video Compression Manager, as the test prefix registers it: lookup,
// formats, streams in both modes (direct and through Corvane), flags, settings and dialogs.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "corvane.h"
#include "lsc1_pictures.h"
#include "settings.h"
#include "systest.h"

namespace {

// Drives the registered LSC1 driver through VCM calls and Corvane streams and checks its answers
// against pictures and settings blocks built here. Compressor carries a begun compression through
// the frame tests, and its headers then serve to begin a decompressor. StateOf reads the settings
// of a handle and Block builds the expected ones, so the settings and dialog tests compare whole
// blocks. The dialog calls wait for the user, so they run on a second thread while the test thread
// finds the window and clicks.
const DWORD LSC1 = mmioFOURCC('L', 'S', 'C', '1');
const DWORD LSC1_LOWER = mmioFOURCC('l', 's', 'c', '1');

// The VCM hands a handler back in the case of its registry value name.
bool SameFourcc(DWORD a, DWORD b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        char x = static_cast<char>(a >> shift), y = static_cast<char>(b >> shift);
        // Setting bit 0x20 folds ASCII case: 'L' (0x4C) becomes 'l' (0x6C), while '1' (0x31)
        // already has the bit and stays as it is.
        if (x != y && (x | 0x20) != (y | 0x20))
            return false;
    }
    return true;
}

// The handle is null when the open fails, so callers check it first; the caller also has to close
// it.
HIC OpenLsc1(UINT mode)
{
    return ICOpen(ICTYPE_VIDEO, LSC1, mode);
}

// As a Video for Windows host does, the input format states the frame's length.
DWORD DecompressWhole(HIC hic, BITMAPINFOHEADER coded, const std::vector<BYTE> &frame, BITMAPINFOHEADER *raw,
                      std::vector<BYTE> *output)
{
    // The header is passed by value, so the length goes into a copy and the caller can use one
    // header for frames of different lengths. The output must already have the size of the raw
    // picture.
    coded.biSizeImage = static_cast<DWORD>(frame.size());
    return ICDecompress(hic, 0, &coded, const_cast<BYTE *>(frame.data()), raw, output->data());
}

TEST(Lsc1Vcm, ListedByICInfo)
{
    bool found = false;
    ICINFO info = {};
    // ICInfo returns FALSE once the index is past the last handler, which ends the loop.
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); i++)
        found = found || SameFourcc(info.fccHandler, LSC1);
    EXPECT_TRUE(found);
}

TEST(Lsc1Vcm, FoundByICLocateInBothModesWhateverTheCase)
{
    for (DWORD fcc : {LSC1, LSC1_LOWER}) {
        // A compressor is looked up by the raw format it takes in, a decompressor by the coded
        // one.
        BITMAPINFOHEADER raw = Format(320, 240, 24), coded = Format(320, 240, 24, fcc);
        HIC compressor = ICLocate(ICTYPE_VIDEO, fcc, &raw, NULL, ICMODE_COMPRESS);
        EXPECT_NE(nullptr, compressor);
        HIC decompressor = ICLocate(ICTYPE_VIDEO, fcc, &coded, NULL, ICMODE_DECOMPRESS);
        EXPECT_NE(nullptr, decompressor);
        // ICLocate returns an open handle. The checks above are EXPECTs, so a failed lookup still
        // lets the other handle be closed here.
        if (compressor)
            ICClose(compressor);
        if (decompressor)
            ICClose(decompressor);
    }
}

TEST(Lsc1Vcm, GetInfoDescribesTheCodec)
{
    HIC hic = OpenLsc1(ICMODE_QUERY);
    ASSERT_NE(nullptr, hic);
    ICINFO info = {};
    // 568 is the size of ICINFO: six DWORDs (24 bytes) and 272 wide characters (544 bytes). It
    // holds no pointers, so the number is the same in 32-bit and 64-bit builds.
    EXPECT_EQ(568, ICGetInfo(hic, &info, 568));
    EXPECT_EQ(568u, info.dwSize);
    EXPECT_EQ(static_cast<DWORD>(ICTYPE_VIDEO), info.fccType);
    EXPECT_TRUE(SameFourcc(info.fccHandler, LSC1));
    // The flags are compared for equality, so an additional capability flag fails the test as well
    // as a missing one.
    EXPECT_EQ(static_cast<DWORD>(VIDCF_TEMPORAL | VIDCF_FASTTEMPORALD), info.dwFlags);
    EXPECT_EQ(0, lstrcmpW(L"Lumora Screen Codec", info.szDescription));
    EXPECT_EQ(0, lstrcmpW(L"LSC1", info.szName));
    ICClose(hic);
}

struct FormatCase {
    const char *name;
    BITMAPINFOHEADER in;
    bool compress; // else decompress
    // Expected reply to the query on the input format alone; a case that expects a refusal ends
    // after that query.
    LRESULT answer;
};

// Each refused row differs from an accepted 320x240 24-bit row in one argument to Format, so a
// failure points at that property. The odd width makes rows that need padding, and 1 by 1 is the
// smallest picture.
const FormatCase kFormats[] = {
    {"24-bit", Format(320, 240, 24), true, ICERR_OK},
    {"16-bit", Format(320, 240, 16), true, ICERR_OK},
    {"32-bit", Format(320, 240, 32), true, ICERR_OK},
    {"odd width", Format(321, 7, 24), true, ICERR_OK},
    {"1 by 1", Format(1, 1, 24), true, ICERR_OK},
    {"8-bit", Format(320, 240, 8), true, ICERR_BADFORMAT},
    {"top-down", Format(320, -240, 24), true, ICERR_BADFORMAT},
    {"no width", Format(0, 240, 24), true, ICERR_BADFORMAT},
    {"already compressed", Format(320, 240, 24, LSC1), true, ICERR_BADFORMAT},
    {"LSC1", Format(320, 240, 24, LSC1), false, ICERR_OK},
    {"lsc1", Format(320, 240, 24, LSC1_LOWER), false, ICERR_OK},
    {"LSC1 at 32 bits", Format(64, 64, 32, LSC1), false, ICERR_OK},
    {"another codec", Format(320, 240, 24, mmioFOURCC('M', 'S', 'V', 'C')), false, ICERR_BADFORMAT},
    {"uncompressed", Format(320, 240, 24), false, ICERR_BADFORMAT},
};

TEST(Lsc1Vcm, NegotiatesFormats)
{
    HIC hic = OpenLsc1(ICMODE_QUERY);
    ASSERT_NE(nullptr, hic);
    for (const FormatCase &c : kFormats) {
        SCOPED_TRACE(c.name);
        BITMAPINFOHEADER in = c.in, out = {};
        UINT query = c.compress ? ICM_COMPRESS_QUERY : ICM_DECOMPRESS_QUERY;
        UINT format = c.compress ? ICM_COMPRESS_GET_FORMAT : ICM_DECOMPRESS_GET_FORMAT;
        // With 0 as the second parameter, the codec judges the input format without an output
        // format.
        EXPECT_EQ(c.answer, ICSendMessage(hic, query, reinterpret_cast<DWORD_PTR>(&in), 0));
        if (c.answer != ICERR_OK)
            continue;
        // Without an output header the codec returns the size of the format it would write: 40
        // bytes, a bare BITMAPINFOHEADER with no colour table.
        EXPECT_EQ(40, ICSendMessage(hic, format, reinterpret_cast<DWORD_PTR>(&in), 0));
        ASSERT_EQ(ICERR_OK, ICSendMessage(hic, format, reinterpret_cast<DWORD_PTR>(&in),
                                          reinterpret_cast<DWORD_PTR>(&out)));
        EXPECT_EQ(in.biWidth, out.biWidth);
        EXPECT_EQ(in.biHeight, out.biHeight);
        EXPECT_EQ(in.biBitCount, out.biBitCount);
        // The codec has to accept the very pair it has just proposed.
        EXPECT_EQ(ICERR_OK, ICSendMessage(hic, query, reinterpret_cast<DWORD_PTR>(&in),
                                          reinterpret_cast<DWORD_PTR>(&out)));
        if (c.compress) {
            EXPECT_EQ(LSC1, out.biCompression);
            LRESULT largest = ICSendMessage(hic, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(&in),
                                            reinterpret_cast<DWORD_PTR>(&out));
            // The worst case must exceed the raw size, 230400 bytes for 320x240 at 24 bits, so a
            // picture that does not shrink still has room for the coding's own bytes. The proposed
            // header must carry the same number.
            EXPECT_GT(largest, static_cast<LRESULT>(in.biSizeImage));
            EXPECT_EQ(static_cast<DWORD>(largest), out.biSizeImage);
        } else {
            EXPECT_EQ(static_cast<DWORD>(BI_RGB), out.biCompression);
            // The decoded size follows the 4-byte row rounding that Format uses, for example 64 *
            // 4 * 64 = 16384 bytes for 64x64 at 32 bits.
            EXPECT_EQ(Format(in.biWidth, in.biHeight, in.biBitCount).biSizeImage, out.biSizeImage);
        }
    }
    ICClose(hic);
}

// A compressor begun on 320x240 at 24 bits, with its output format and buffer.
struct Compressor {
    HIC hic = nullptr;
    BITMAPINFOHEADER in = Format(320, 240, 24), out = {};
    // Stays empty when the constructor could not open or begin the codec; tests assert that it is
    // not empty before they compress.
    std::vector<BYTE> buffer;

    Compressor()
    {
        hic = OpenLsc1(ICMODE_COMPRESS);
        // The order matters: the codec fills `out` first, and the compression is then begun with
        // that same header.
        if (!hic || ICCompressGetFormat(hic, &in, &out) != ICERR_OK ||
            ICCompressBegin(hic, &in, &out) != ICERR_OK)
            return;
        // Sized once for the largest frame the codec announces, so one buffer serves every call to
        // Compress.
        buffer.resize(ICCompressGetSize(hic, &in, &out));
    }
    ~Compressor()
    {
        if (!hic)
            return;
        // The compression is ended while the handle is still open; closing comes last.
        ICCompressEnd(hic);
        ICClose(hic);
    }
    // Compresses; returns the codec's answer, the frame flags and the frame's bytes.
    LRESULT Compress(const std::vector<BYTE> &picture, const std::vector<BYTE> *previous, DWORD flags,
                     DWORD *frameFlags, std::vector<BYTE> *frame, LONG number = 0)
    {
        DWORD ckid = 0;
        *frameFlags = 0xFFFF;
        // After a call this field holds the length of the frame just made, so the full capacity is
        // put back before the next one.
        out.biSizeImage = static_cast<DWORD>(buffer.size());
        // The 0 after the frame number sets no size limit and 1000 is the quality. The previous
        // picture comes from the caller and is described by the same header as the input; without
        // one, both pointers are NULL.
        LRESULT r = ICCompress(hic, flags, &out, buffer.data(), &in, const_cast<BYTE *>(picture.data()),
                               &ckid, frameFlags, number, 0, 1000, previous ? &in : NULL,
                               previous ? const_cast<BYTE *>(previous->data()) : NULL);
        // Only the bytes the codec reported are copied out; after an error the frame is empty.
        frame->assign(buffer.begin(), buffer.begin() + (r == ICERR_OK ? out.biSizeImage : 0));
        return r;
    }
};

struct KeyFrameCase {
    const char *name;
    DWORD flags;
    bool withPrevious;
    int pictureShift; // against the previous picture, which has shift 0
    // Flags the codec must report for the frame it made, which can differ from what was asked.
    DWORD frameFlags;
};

// Without a previous picture the frame has to be a key frame even when none was requested. An
// unchanged picture still counts as a delta frame, so its flags are 0.
const KeyFrameCase kKeyFrames[] = {
    {"key frame asked for", ICCOMPRESS_KEYFRAME, true, 3, AVIIF_KEYFRAME},
    {"key frame asked for without a previous frame", ICCOMPRESS_KEYFRAME, false, 3, AVIIF_KEYFRAME},
    {"no previous frame", 0, false, 3, AVIIF_KEYFRAME},
    {"delta frame", 0, true, 3, 0},
    {"unchanged picture", 0, true, 0, 0},
};

TEST(Lsc1Vcm, ReportsKeyFramesAsTheyWereMade)
{
    Compressor c;
    ASSERT_FALSE(c.buffer.empty());
    std::vector<BYTE> previous = Desktop(c.in, 0), frame;
    for (const KeyFrameCase &k : kKeyFrames) {
        SCOPED_TRACE(k.name);
        DWORD frameFlags;
        // Each case is compressed against the same unshifted picture, not against the result of
        // the case before it.
        ASSERT_EQ(ICERR_OK, c.Compress(Desktop(c.in, k.pictureShift), k.withPrevious ? &previous : NULL,
                                       k.flags, &frameFlags, &frame));
        EXPECT_EQ(k.frameFlags, frameFlags);
        EXPECT_LE(frame.size(), c.buffer.size());
    }
}

TEST(Lsc1Vcm, UnchangedPictureTakes32Bytes)
{
    Compressor c;
    ASSERT_FALSE(c.buffer.empty());
    std::vector<BYTE> picture = Desktop(c.in, 0), frame;
    DWORD frameFlags;
    // The same buffer serves as current and previous picture, so there is no difference to code;
    // the raw picture would take 230400 bytes.
    ASSERT_EQ(ICERR_OK, c.Compress(picture, &picture, 0, &frameFlags, &frame));
    EXPECT_LE(frame.size(), 32u);
}

// The way the server and the viewer use the codec: Corvane streams of each depth, a key
// frame every tenth frame, the window moving a little every frame.
TEST(Lsc1Vcm, StreamsThroughCorvaneBitExact)
{
    struct Size {
        LONG width, height;
    };
    // At width 321 the rows need padding at 16 bits (642 to 644 bytes) and at 24 bits (963 to
    // 964), but not at 32 bits.
    for (Size size : {Size{320, 240}, Size{321, 37}}) {
        for (DWORD bits : {16u, 24u, 32u}) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << "x" << bits);
            HSTREAM c = CreateStream(LSC1, STREAM_COMPRESS, size.width, size.height, 0, bits);
            ASSERT_NE(nullptr, c) << std::hex << GetLastError();
            // The decompressor is created with the compression code the compressor's stream
            // reports, not with the constant.
            HSTREAM d = CreateStream(LSC1, STREAM_DECOMPRESS, size.width, size.height,
                                     GetCompressedBITMAPINFO(c)->biCompression, bits);
            ASSERT_NE(nullptr, d) << std::hex << GetLastError();
            // The pictures are built from the stream's own header, so their stride and size match
            // what the stream expects.
            BITMAPINFOHEADER raw = *GetOriginalBITMAPINFO(c);
            for (int i = 0; i < 12; i++) {
                std::vector<BYTE> picture = Desktop(raw, i * 2);
                // Frames 0 and 10 are key frames; twelve frames leave frame 11 as a delta that
                // follows the second key frame.
                BYTE *coded = CompressFrame(c, picture.data(), i % 10 == 0, 1000);
                ASSERT_NE(nullptr, coded) << "frame " << i;
                // The decoder reads from a copy of exactly the frame's length, as it would after a
                // transfer, and not from the compressor's buffer.
                std::vector<BYTE> wire(coded, coded + GetBufferSize(c));
                BYTE *decoded = DecompressFrameEx(d, wire.data(), static_cast<DWORD>(wire.size()), 0);
                ASSERT_NE(nullptr, decoded) << "frame " << i;
                // Compares whole buffers, row padding included; Desktop leaves those bytes zero,
                // so the decoder must give back zeros there too.
                EXPECT_EQ(0, memcmp(decoded, picture.data(), picture.size())) << "frame " << i;
            }
            CloseStream(d);
            CloseStream(c);
        }
    }
}

// The viewer missed a frame: the next delta frame must be refused, and the picture it holds
// left as it was; the next key frame puts it right again.
TEST(Lsc1Vcm, DecompressRefusesADeltaFrameForAnotherPicture)
{
    Compressor c;
    ASSERT_FALSE(c.buffer.empty());
    std::vector<std::vector<BYTE>> pictures, frames(4);
    for (int i = 0; i < 4; i++)
        pictures.push_back(Desktop(c.in, i));
    DWORD flags;
    // Frame 0 is a key frame for want of a previous picture, frames 1 and 2 are deltas against the
    // picture before them, and frame 3 is a requested key frame. Frame 1 is never given to the
    // decompressor.
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(ICERR_OK, c.Compress(pictures[i], i == 0 || i == 3 ? NULL : &pictures[i - 1],
                                       i == 3 ? ICCOMPRESS_KEYFRAME : 0, &flags, &frames[i]));

    HIC hic = OpenLsc1(ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    BITMAPINFOHEADER coded = c.out, raw = c.in;
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic, &coded, &raw));
    // Filled with a pattern so that the first comparison cannot pass on an untouched buffer.
    std::vector<BYTE> output(raw.biSizeImage, 0xCD);
    EXPECT_EQ(ICERR_OK, DecompressWhole(hic, coded, frames[0], &raw, &output));
    EXPECT_EQ(pictures[0], output);
    // Frame 2 was made against picture 1, but the output still holds picture 0. The codec must
    // notice this before it writes, because the next check compares every byte.
    EXPECT_NE(ICERR_OK, DecompressWhole(hic, coded, frames[2], &raw, &output));
    EXPECT_EQ(pictures[0], output);
    // A key frame needs no earlier picture, so it decodes although two frames in between were lost
    // to this decompressor.
    EXPECT_EQ(ICERR_OK, DecompressWhole(hic, coded, frames[3], &raw, &output));
    EXPECT_EQ(pictures[3], output);
    ICDecompressEnd(hic);
    ICClose(hic);
}

std::vector<BYTE> StateOf(HIC hic)
{
    // The codec states the size first; a size of 0 yields an empty vector and no ICGetState call.
    std::vector<BYTE> block(ICGetStateSize(hic));
    if (!block.empty())
        ICGetState(hic, block.data(), static_cast<DWORD>(block.size()));
    return block;
}

std::vector<BYTE> Block(int level, uint32_t version = LSC1_STATE_VERSION)
{
    std::vector<BYTE> block(LSC1_STATE_BYTES);
    Lsc1WriteState(level, block.data());
    // Only the first byte is replaced, so a test can build a block with an otherwise valid level
    // and a foreign version, such as Block(3, 2).
    block[0] = static_cast<BYTE>(version);
    return block;
}

TEST(Lsc1Vcm, SettingsBlockRoundTrip)
{
    HIC hic = OpenLsc1(ICMODE_COMPRESS);
    ASSERT_NE(nullptr, hic);
    EXPECT_EQ(static_cast<LRESULT>(LSC1_STATE_BYTES), ICGetStateSize(hic));
    std::vector<BYTE> defaults = StateOf(hic);
    // This fixes the default compression level at 6.
    EXPECT_EQ(Block(6), defaults);

    std::vector<BYTE> smallest = Block(9);
    // On success ICSetState returns the number of bytes it took, on refusal 0, so the return value
    // is not an ICERR code.
    EXPECT_EQ(static_cast<LRESULT>(LSC1_STATE_BYTES), ICSetState(hic, smallest.data(), smallest.size()));
    EXPECT_EQ(smallest, StateOf(hic));

    HIC other = OpenLsc1(ICMODE_COMPRESS);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(defaults, StateOf(other)) << "settings belong to one instance";
    // The temporary vector lives until ICSetState has returned, so its pointer stays valid for the
    // call.
    EXPECT_EQ(static_cast<LRESULT>(LSC1_STATE_BYTES),
              ICSetState(other, StateOf(hic).data(), LSC1_STATE_BYTES));
    EXPECT_EQ(smallest, StateOf(other));
    ICClose(other);

    struct Refused {
        const char *name;
        std::vector<BYTE> block;
        // Kept apart from the vector's own size so that a full block can be announced one byte
        // short.
        DWORD size;
    } refused[] = {
        {"another version", Block(3, 2), LSC1_STATE_BYTES},
        {"level 0", Block(0), LSC1_STATE_BYTES},
        {"level 10", Block(10), LSC1_STATE_BYTES},
        {"too short", Block(3), LSC1_STATE_BYTES - 1},
    };
    for (Refused &r : refused) {
        // Levels 0 and 10 lie just outside the accepted range of 1 to 9. A refused block must
        // leave the earlier level 9 in force, which the next check confirms.
        EXPECT_EQ(0, ICSetState(hic, r.block.data(), r.size)) << r.name;
        EXPECT_EQ(smallest, StateOf(hic)) << r.name;
    }
    BYTE small[4] = {};
    EXPECT_EQ(ICERR_BADSIZE, ICGetState(hic, small, sizeof small));
    // A null block of size 0 restores the defaults and is not treated as a refused block.
    ICSetState(hic, NULL, 0);
    EXPECT_EQ(defaults, StateOf(hic));
    ICClose(hic);
}

// A level set while a stream runs takes effect at the next frame; every level is lossless.
TEST(Lsc1Vcm, LevelTradesSizeNotPicture)
{
    Compressor c;
    ASSERT_FALSE(c.buffer.empty());
    std::vector<BYTE> picture = Desktop(c.in, 5), fast, small;
    DWORD flags;
    std::vector<BYTE> level1 = Block(1), level9 = Block(9);
    ICSetState(c.hic, level1.data(), level1.size());
    ASSERT_EQ(ICERR_OK, c.Compress(picture, NULL, ICCOMPRESS_KEYFRAME, &flags, &fast));
    ICSetState(c.hic, level9.data(), level9.size());
    // Both frames are key frames of one picture, so only the level can account for the difference
    // in size.
    ASSERT_EQ(ICERR_OK, c.Compress(picture, NULL, ICCOMPRESS_KEYFRAME, &flags, &small));
    EXPECT_LT(small.size(), fast.size());

    HIC hic = OpenLsc1(ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    BITMAPINFOHEADER coded = c.out, raw = c.in;
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic, &coded, &raw));
    for (std::vector<BYTE> *frame : {&fast, &small}) {
        // Each frame decodes into a fresh zeroed buffer, so the second result cannot be left over
        // from the first.
        std::vector<BYTE> output(raw.biSizeImage);
        EXPECT_EQ(ICERR_OK, DecompressWhole(hic, coded, *frame, &raw, &output));
        EXPECT_EQ(picture, output);
    }
    ICDecompressEnd(hic);
    ICClose(hic);
}

TEST(Lsc1Vcm, OtherMessagesAreUnsupported)
{
    HIC hic = OpenLsc1(ICMODE_COMPRESS);
    ASSERT_NE(nullptr, hic);
    for (UINT msg : {ICM_GETDEFAULTQUALITY, ICM_GETQUALITY, ICM_SETQUALITY, ICM_COMPRESS_FRAMES_INFO,
                     ICM_GETDEFAULTKEYFRAMERATE, ICM_DRAW_QUERY, ICM_DRAW_BEGIN, ICM_DECOMPRESSEX_QUERY,
                     ICM_GETBUFFERSWANTED, ICM_DECOMPRESS_GET_PALETTE, ICM_USER + 500}) {
        // Gives each message 64 zeroed bytes to point at, in case the driver reads or writes
        // through its first parameter.
        DWORD scratch[16] = {};
        EXPECT_EQ(ICERR_UNSUPPORTED, ICSendMessage(hic, msg, reinterpret_cast<DWORD_PTR>(scratch), 0)) << msg;
    }
    DWORD flags;
    ICCOMPRESS icc = {};
    icc.lpdwFlags = &flags;
    // This handle never had a begin message. Apart from lpdwFlags the pointers are null, so the
    // refusal has to come before any header or pixel is read.
    EXPECT_NE(ICERR_OK, ICSendMessage(hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&icc), sizeof icc))
        << "a frame before ICM_COMPRESS_BEGIN";
    ICClose(hic);
}

// Runs a dialog of the codec on a thread of its own, as a program's message loop would.
struct DialogThread {
    HIC hic;
    bool about;
    // Written by the dialog's thread; read it only after Join has returned true.
    LRESULT answer;
    HANDLE thread;

    static DWORD WINAPI Run(void *p)
    {
        DialogThread *t = static_cast<DialogThread *>(p);
        t->answer = t->about ? ICAbout(t->hic, NULL) : ICConfigure(t->hic, NULL);
        return 0;
    }
    // The answer starts at -1, which is not ICERR_OK, so a call that never returned cannot pass
    // for a success.
    DialogThread(HIC h, bool isAbout) : hic(h), about(isAbout), answer(-1)
    {
        // Started in the body, after the members that Run reads are set. The thread keeps a
        // pointer to this object, so Join must be called before the object goes out of scope.
        thread = CreateThread(NULL, 0, Run, this, 0, NULL);
    }
    // True once the dialog has ended; a dialog that cannot be ended fails the test.
    bool Join()
    {
        // Waits at most 10 seconds, then ends the thread by force so that the test run can go on.
        // The handle is closed below, so Join may be called only once per object.
        bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
        if (!ended)
            TerminateThread(thread, 1);
        CloseHandle(thread);
        return ended;
    }
};

void Click(HWND dialog, int id)
{
    // Posted, not sent, so the test does not wait inside the dialog's handler. The message has the
    // form a real button press gives it.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

TEST(Lsc1Vcm, ConfigureDialogSetsTheLevel)
{
    HIC hic = OpenLsc1(ICMODE_COMPRESS);
    ASSERT_NE(nullptr, hic);
    EXPECT_TRUE(ICQueryConfigure(hic));
    // The cases share one handle and build on each other: index 8 stores level 9, Cancel must keep
    // that 9 although index 0 was selected, and index 1 then stores level 2.
    struct Case {
        const char *name;
        int button;
        int choice; // list index: level - 1
        std::vector<BYTE> expected;
    } cases[] = {
        {"OK", IDOK, 8, Block(9)},
        {"Cancel", IDCANCEL, 0, Block(9)},
        {"OK again", IDOK, 1, Block(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialogThread t(hic, false);
        // #32770 is the window class Windows gives to dialog boxes; the title tells this one from
        // others in the process.
        HWND dialog = WaitForProgramWindow(GetCurrentProcessId(), "#32770", "Lumora Screen Codec", 10000);
        // An EXPECT, because returning here would skip Join while the thread still uses `t`.
        EXPECT_NE(nullptr, dialog);
        if (dialog) {
            HWND combo = GetDlgItem(dialog, 1000);
            EXPECT_EQ(9, SendMessageA(combo, CB_GETCOUNT, 0, 0));
            // Sent, so the selection is in place before the click is posted. CB_SETCURSEL raises
            // no CBN_SELCHANGE, so the codec has to read the list when OK arrives.
            SendMessageA(combo, CB_SETCURSEL, c.choice, 0);
            Click(dialog, c.button);
        }
        // Once the thread has ended, its answer and the settings are final and can be read.
        ASSERT_TRUE(t.Join());
        EXPECT_EQ(ICERR_OK, t.answer);
        EXPECT_EQ(c.expected, StateOf(hic));
    }
    ICClose(hic);
}

TEST(Lsc1Vcm, AboutBoxNamesTheCodec)
{
    HIC hic = OpenLsc1(ICMODE_COMPRESS);
    ASSERT_NE(nullptr, hic);
    EXPECT_TRUE(ICQueryAbout(hic));
    DialogThread t(hic, true);
    HWND box = WaitForProgramWindow(GetCurrentProcessId(), "#32770", "About Lumora Screen Codec", 10000);
    EXPECT_NE(nullptr, box);
    // The box waits for this click; without it Join would run into its time limit.
    if (box)
        Click(box, IDOK);
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(ICERR_OK, t.answer);
    ICClose(hic);
}

} // namespace
