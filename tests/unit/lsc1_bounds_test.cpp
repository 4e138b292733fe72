// lsc1.dll through the real VCM at the edges of its memory: frames cut short with their
// last byte against a page that cannot be read, and instances that run out of memory.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "corvane.h"
#include "lsc1_pictures.h"

namespace {

const DWORD LSC1 = mmioFOURCC('L', 'S', 'C', '1');

// Bytes placed so that the page after their last one is PAGE_NOACCESS: a read one byte past
// them faults, where Wine's heap would quietly hand back what lies behind a block.
struct GuardedBytes {
    BYTE *region = nullptr;
    SIZE_T readable = 0;

    explicit GuardedBytes(SIZE_T capacity)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        SIZE_T page = system.dwPageSize;
        readable = (capacity + page - 1) / page * page;
        region = static_cast<BYTE *>(VirtualAlloc(NULL, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (region)
            VirtualProtect(region + readable, page, PAGE_NOACCESS, &old);
    }
    ~GuardedBytes() { VirtualFree(region, 0, MEM_RELEASE); }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    // Where the first `length` bytes of `bytes` now lie, ending at the guard page.
    const BYTE *Place(const std::vector<BYTE> &bytes, size_t length)
    {
        BYTE *at = region + readable - length;
        memcpy(at, bytes.data(), length);
        return at;
    }
};

struct Coded {
    std::vector<BYTE> picture;
    std::vector<BYTE> frame;
};

// A key frame, delta frames of a moving picture, and a repeat of an unchanged one.
std::vector<Coded> Corpus(LONG width, LONG height, WORD bits)
{
    std::vector<Coded> corpus;
    HSTREAM c = CreateStream(LSC1, STREAM_COMPRESS, width, height, 0, bits);
    if (!c)
        return corpus;
    BITMAPINFOHEADER raw = *GetOriginalBITMAPINFO(c);
    for (int shift : {0, 3, 3, 7}) {
        std::vector<BYTE> picture = Desktop(raw, shift);
        BYTE *frame = CompressFrame(c, picture.data(), corpus.empty(), 1000);
        if (!frame)
            break;
        corpus.push_back({picture, std::vector<BYTE>(frame, frame + GetBufferSize(c))});
    }
    CloseStream(c);
    return corpus;
}

// The lengths a frame is cut to: nothing, within and just after its 32-byte header, half
// of it, and one byte short.
std::vector<size_t> CutsOf(size_t length)
{
    std::vector<size_t> cuts = {0, 1, 31, 32, 33, length / 2, length - 1};
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](size_t cut) { return cut >= length; }), cuts.end());
    return cuts;
}

// Every frame cut short is refused without a read past its end, and the decoder keeps the
// picture it held: the whole frame then decodes exactly.
TEST(Lsc1Bounds, FramesCutShortAreRefusedWithoutReadingPastThem)
{
    struct Size {
        LONG width, height;
        WORD bits;
    };
    for (Size size : {Size{320, 240, 24}, Size{37, 21, 16}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << "x" << size.bits);
        std::vector<Coded> corpus = Corpus(size.width, size.height, size.bits);
        ASSERT_EQ(4u, corpus.size());
        EXPECT_LE(corpus[2].frame.size(), 32u) << "the unchanged picture is a repeat frame";
        HSTREAM d = CreateStream(LSC1, STREAM_DECOMPRESS, size.width, size.height, LSC1, size.bits);
        ASSERT_NE(nullptr, d);
        size_t largest = 0;
        for (const Coded &coded : corpus)
            largest = std::max(largest, coded.frame.size());
        GuardedBytes input(largest);
        ASSERT_NE(nullptr, input.region);
        for (size_t i = 0; i < corpus.size(); i++) {
            const std::vector<BYTE> &frame = corpus[i].frame;
            for (size_t cut : CutsOf(frame.size())) {
                SCOPED_TRACE(testing::Message() << "frame " << i << " of " << frame.size() << " bytes cut to " << cut);
                SetLastError(0);
                EXPECT_EQ(nullptr, DecompressFrameEx(d, input.Place(frame, cut), static_cast<DWORD>(cut), 0));
                EXPECT_NE(0u, GetLastError());
            }
            BYTE *decoded = DecompressFrameEx(d, input.Place(frame, frame.size()), static_cast<DWORD>(frame.size()), 0);
            ASSERT_NE(nullptr, decoded) << "frame " << i;
            EXPECT_EQ(0, memcmp(decoded, corpus[i].picture.data(), corpus[i].picture.size())) << "frame " << i;
        }
        CloseStream(d);
    }
}

// Instances that each hold the largest picture run the process out of address space; the
// one that cannot get its memory says so, and the driver goes on serving the others.
#define LARGEST_SIDE 4096
#define MANY_INSTANCES 40

TEST(Lsc1Bounds, AnInstanceWithoutMemoryAnswersMemoryError)
{
    BITMAPINFOHEADER coded = Format(LARGEST_SIDE, LARGEST_SIDE, 32, LSC1);
    BITMAPINFOHEADER raw = Format(LARGEST_SIDE, LARGEST_SIDE, 32);
    std::vector<HIC> open;
    LRESULT answer = ICERR_OK;
    while (answer == ICERR_OK && open.size() < MANY_INSTANCES) {
        HIC hic = ICOpen(ICTYPE_VIDEO, LSC1, ICMODE_DECOMPRESS);
        ASSERT_NE(nullptr, hic);
        open.push_back(hic);
        answer = ICDecompressBegin(hic, &coded, &raw);
    }
    EXPECT_EQ(ICERR_MEMORY, answer) << open.size() << " instances";
    for (HIC hic : open)
        ICClose(hic);

    std::vector<Coded> corpus = Corpus(320, 240, 24);
    ASSERT_FALSE(corpus.empty());
    HSTREAM d = CreateStream(LSC1, STREAM_DECOMPRESS, 320, 240, LSC1, 24);
    ASSERT_NE(nullptr, d);
    BYTE *decoded = DecompressFrameEx(d, corpus[0].frame.data(), static_cast<DWORD>(corpus[0].frame.size()), 0);
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(0, memcmp(decoded, corpus[0].picture.data(), corpus[0].picture.size()));
    CloseStream(d);
}

} // namespace
