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

// Every large allocation that a module makes through the C runtime fails while this is in
// scope: its import table's entries for the allocators point to ones that answer null from
// LARGE_ALLOCATION bytes on. Small ones still succeed, since the C++ runtime needs them to
// throw std::bad_alloc at all. This forces the failure on either width, where running out of
// address space is only possible in 32 bits.
#define LARGE_ALLOCATION (64 * 1024)

typedef void *(__cdecl *MallocFunction)(size_t);
typedef void *(__cdecl *CallocFunction)(size_t, size_t);
typedef void *(__cdecl *ReallocFunction)(void *, size_t);
MallocFunction g_malloc;
CallocFunction g_calloc;
ReallocFunction g_realloc;

void *__cdecl LimitedMalloc(size_t size)
{
    return size < LARGE_ALLOCATION ? g_malloc(size) : nullptr;
}

void *__cdecl LimitedCalloc(size_t count, size_t size)
{
    return size != 0 && count < LARGE_ALLOCATION / size ? g_calloc(count, size) : nullptr;
}

void *__cdecl LimitedRealloc(void *block, size_t size)
{
    return size < LARGE_ALLOCATION ? g_realloc(block, size) : nullptr;
}

struct LargeAllocationsFail {
    struct Patch {
        void **entry;
        void *original;
    };
    std::vector<Patch> patches;  // none: the module imports no allocator

    // The replacement for an import by its name, and where the original is kept; null for
    // other imports.
    static void *Replacement(const char *name, void ***original)
    {
        if (strcmp(name, "malloc") == 0) {
            *original = reinterpret_cast<void **>(&g_malloc);
            return reinterpret_cast<void *>(LimitedMalloc);
        }
        if (strcmp(name, "calloc") == 0) {
            *original = reinterpret_cast<void **>(&g_calloc);
            return reinterpret_cast<void *>(LimitedCalloc);
        }
        if (strcmp(name, "realloc") == 0) {
            *original = reinterpret_cast<void **>(&g_realloc);
            return reinterpret_cast<void *>(LimitedRealloc);
        }
        return nullptr;
    }

    explicit LargeAllocationsFail(HMODULE module)
    {
        BYTE *base = reinterpret_cast<BYTE *>(module);
        if (!base)
            return;
        const IMAGE_NT_HEADERS *nt =
            reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto *dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); dll->Name; dll++) {
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->OriginalFirstThunk);
            auto *entries = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->FirstThunk);
            for (; names->u1.AddressOfData; names++, entries++) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                void **original = nullptr;
                void *replacement = Replacement(reinterpret_cast<const char *>(byName->Name), &original);
                if (replacement) {
                    void **entry = reinterpret_cast<void **>(&entries->u1.Function);
                    *original = *entry;
                    patches.push_back({entry, Swap(entry, replacement)});
                }
            }
        }
    }
    ~LargeAllocationsFail()
    {
        for (const Patch &patch : patches)
            Swap(patch.entry, patch.original);
    }
    LargeAllocationsFail(const LargeAllocationsFail &) = delete;
    LargeAllocationsFail &operator=(const LargeAllocationsFail &) = delete;

    // Writes the entry (the import table may be read-only); returns what it held.
    static void *Swap(void **entry, void *value)
    {
        DWORD old;
        VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old);
        void *before = *entry;
        *entry = value;
        VirtualProtect(entry, sizeof *entry, old, &old);
        return before;
    }
};

// An instance that cannot get its memory answers ICERR_MEMORY to the message that needs it;
// the driver then serves again.
TEST(Lsc1Bounds, AnInstanceWithoutMemoryAnswersMemoryError)
{
    BITMAPINFOHEADER coded = Format(320, 240, 24, LSC1);
    BITMAPINFOHEADER raw = Format(320, 240, 24);
    HIC decompressor = ICOpen(ICTYPE_VIDEO, LSC1, ICMODE_DECOMPRESS);
    HIC compressor = ICOpen(ICTYPE_VIDEO, LSC1, ICMODE_COMPRESS);
    ASSERT_NE(nullptr, decompressor);
    ASSERT_NE(nullptr, compressor);
    {
        LargeAllocationsFail failing(GetModuleHandleA("lsc1.dll"));
        ASSERT_FALSE(failing.patches.empty()) << "lsc1.dll imports no allocator";
        EXPECT_EQ(ICERR_MEMORY, ICDecompressBegin(decompressor, &coded, &raw));
        EXPECT_EQ(ICERR_MEMORY, ICCompressBegin(compressor, &raw, &coded));
    }
    ICClose(decompressor);
    ICClose(compressor);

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
