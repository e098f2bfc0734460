// Global memory blocks and streams on them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "com_test_support.h"
#include "kernel/kernel.h"

using namespace comtest;

namespace {

// Copies the whole block, GlobalSize bytes, through a lock and unlocks it again, so a moveable
// block's lock count ends where it started.
std::string BlockBytes(HGLOBAL block)
{
    const SIZE_T size = GlobalSize(block);
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    EXPECT_NE(bytes, nullptr);
    std::string content(bytes, size);
    GlobalUnlock(block);
    return content;
}

// LARGE_INTEGER and ULARGE_INTEGER are unions; these helpers set QuadPart to build a seek offset
// or a size from one 64-bit value.
LARGE_INTEGER Offset(int64_t value)
{
    LARGE_INTEGER offset;
    offset.QuadPart = value;
    return offset;
}

ULARGE_INTEGER Size(uint64_t value)
{
    ULARGE_INTEGER size;
    size.QuadPart = value;
    return size;
}

// A seek by zero from the current position moves nothing and reports where the stream stands.
uint64_t Position(IStream* stream)
{
    ULARGE_INTEGER position {};
    EXPECT_HRESULT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

// STATFLAG_NONAME tells Stat to return no name, so nothing needs freeing afterwards.
uint64_t StreamSize(IStream* stream)
{
    STATSTG statistics {};
    EXPECT_HRESULT_EQ(stream->Stat(&statistics, STATFLAG_NONAME), S_OK);
    return statistics.cbSize.QuadPart;
}

// Releases a stream at the end of a scope.
struct StreamRef {
    // One owned reference; a null pointer, left by a failed create, is skipped at destruction.
    IStream* stream = nullptr;
    ~StreamRef()
    {
        if (stream)
            stream->Release();
    }
    IStream* operator->() const { return stream; }
};

// No block is passed, so the stream allocates its own, and TRUE makes the stream's last Release
// free it.
StreamRef NewStream()
{
    StreamRef ref;
    EXPECT_HRESULT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &ref.stream), S_OK);
    return ref;
}

}  // namespace

TEST(GlobalMemory, BlocksOfEachKind)
{
    struct Case {
        UINT flags;
        bool moveable;
    };
    // GPTR and GHND add GMEM_ZEROINIT to a fixed and a moveable block. The last case adds further
    // flags, and the block is expected to behave as a plain moveable one.
    for (const Case& c : {Case {GMEM_FIXED, false}, Case {GPTR, false}, Case {GMEM_MOVEABLE, true}, Case {GHND, true},
                          Case {GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_SHARE, true}}) {
        SCOPED_TRACE(c.flags);
        // Setup
        HGLOBAL block = GlobalAlloc(c.flags, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalSize(block), 16u);

        // Exercise / Verification: a fixed block's handle is its address; a moveable one counts locks.
        auto* bytes = static_cast<BYTE*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        // Only the zero-initialised kinds are checked for zeros; the other kinds' contents are
        // unspecified before the copy.
        if (c.flags & GMEM_ZEROINIT) {
            EXPECT_EQ(std::count(bytes, bytes + 16, 0), 16);
        }
        std::memcpy(bytes, "0123456789abcdef", 16);
        // Lock count trace: one lock from above, then a second lock here returns the same address
        // (count 2). The first unlock returns TRUE (count 1). The last returns FALSE and sets the
        // last error to ERROR_SUCCESS, which the ERROR_INVALID_DATA planted just before proves.
        if (c.moveable) {
            EXPECT_NE(static_cast<void*>(bytes), block);
            EXPECT_EQ(GlobalLock(block), bytes);
            EXPECT_TRUE(GlobalUnlock(block));
            SetLastError(ERROR_INVALID_DATA);
            EXPECT_FALSE(GlobalUnlock(block));
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(static_cast<void*>(bytes), block);
        }
        EXPECT_FALSE(GlobalUnlock(block));
        EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        EXPECT_EQ(BlockBytes(block), "0123456789abcdef");

        // GlobalFree returns null on success and the handle itself on failure, as the second free
        // below shows.
        EXPECT_EQ(GlobalFree(block), nullptr);
        // A freed handle is refused, never followed.
        EXPECT_EQ(GlobalSize(block), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalLock(block), nullptr);
        EXPECT_EQ(GlobalFree(block), block);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(GlobalMemory, RefusesBadRequestsAndHandles)
{
    struct Case {
        UINT flags;
        SIZE_T bytes;
        DWORD error;
    };
    // The first two cases pass flag bits the allocator refuses. The third asks for 2^33 bytes, 8
    // GiB, and expects ERROR_NOT_ENOUGH_MEMORY and a null result.
    for (const Case& c : {Case {0x0100, 8, ERROR_INVALID_PARAMETER}, Case {0x8000, 8, ERROR_INVALID_PARAMETER},
                          Case {GMEM_MOVEABLE, SIZE_T {1} << 33, ERROR_NOT_ENOUGH_MEMORY}}) {
        // Cleared first, so the expected error can only come from GlobalAlloc.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GlobalAlloc(c.flags, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    int local = 0;
    // Neither value came from GlobalAlloc: one is a small integer and the other the address of a
    // stack variable. Each call refuses it: Lock gives null, Unlock gives FALSE with
    // ERROR_INVALID_HANDLE, Size gives 0, and Free returns the handle.
    for (HGLOBAL madeUp : {reinterpret_cast<HGLOBAL>(0x3), static_cast<HGLOBAL>(&local)}) {
        EXPECT_EQ(GlobalLock(madeUp), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GlobalUnlock(madeUp));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalSize(madeUp), 0u);
        EXPECT_EQ(GlobalFree(madeUp), madeUp);
    }
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    // A zero-byte moveable block is still a real handle: its size is 0, yet locking it gives a
    // non-null address.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_NE(GlobalLock(empty), nullptr);
    GlobalUnlock(empty);
    GlobalFree(empty);
}

TEST(Stream, ReadWriteSeekAndSetSize)
{
    enum class Kind { Write, Read, Seek, SetSize };
    struct Step {
        Kind kind;
        std::string data;  // written, or expected from a read
        int64_t amount;    // bytes to read, seek offset, new size
        DWORD origin;
        HRESULT expected;
        // Position and size expected after the step, whether the step succeeds or fails.
        uint64_t position;
        uint64_t size;
    };
    // Twice kMax is 2^64 - 2, which still fits the unsigned position. Two more bytes would pass
    // 2^64, so that seek is refused and the position stays.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // All steps run on one stream. Trace: "hello" is written, and "lo" is overwritten with "p!" to
    // give "help!". A seek to 3 past the end and a one-byte write at 8 grow the stream to 9 bytes,
    // with zeros in bytes 5 to 7. Shrinking to 2 and growing to 4 gives "he" and two zero bytes. A
    // size of 2^32 is refused with STG_E_MEDIUMFULL, and the size stays 4.
    const Step steps[] = {
        {Kind::Write, "hello", 0, 0, S_OK, 5, 5},
        {Kind::Seek, "", 0, STREAM_SEEK_SET, S_OK, 0, 5},
        {Kind::Read, "hel", 3, 0, S_OK, 3, 5},
        {Kind::Read, "lo", 10, 0, S_OK, 5, 5},  // a short read succeeds
        {Kind::Read, "", 4, 0, S_OK, 5, 5},     // so does one at the end
        {Kind::Seek, "", -2, STREAM_SEEK_CUR, S_OK, 3, 5},
        {Kind::Write, "p!", 0, 0, S_OK, 5, 5},
        {Kind::Seek, "", 3, STREAM_SEEK_END, S_OK, 8, 5},  // past the end
        {Kind::Read, "", 1, 0, S_OK, 8, 5},
        {Kind::Write, "x", 0, 0, S_OK, 9, 9},  // the gap reads as zeros
        {Kind::Seek, "", 0, STREAM_SEEK_SET, S_OK, 0, 9},
        {Kind::Read, std::string("help!\0\0\0x", 9), 9, 0, S_OK, 9, 9},
        {Kind::Seek, "", -10, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 9, 9},
        {Kind::Seek, "", 0, 3, STG_E_INVALIDFUNCTION, 9, 9},
        {Kind::SetSize, "", 2, 0, S_OK, 9, 2},  // the position stays
        {Kind::SetSize, "", 4, 0, S_OK, 9, 4},
        {Kind::Seek, "", 0, STREAM_SEEK_SET, S_OK, 0, 4},
        {Kind::Read, std::string("he\0\0", 4), 8, 0, S_OK, 4, 4},  // what a shrink cut off is gone
        {Kind::SetSize, "", int64_t {1} << 32, 0, STG_E_MEDIUMFULL, 4, 4},
        {Kind::Seek, "", std::numeric_limits<int64_t>::min(), STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 4, 4},
        {Kind::Seek, "", kMax, STREAM_SEEK_SET, S_OK, uint64_t(kMax), 4},
        {Kind::Seek, "", kMax, STREAM_SEEK_CUR, S_OK, 2 * uint64_t(kMax), 4},
        {Kind::Seek, "", 2, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 2 * uint64_t(kMax), 4},
        {Kind::Write, "z", 0, 0, STG_E_MEDIUMFULL, 2 * uint64_t(kMax), 4},
        {Kind::Read, "", 1, 0, S_OK, 2 * uint64_t(kMax), 4},
    };
    StreamRef stream = NewStream();
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        switch (step.kind) {
        case Kind::Write: {
            // The 99 is overwritten on every call: with the data length on success and with 0 on
            // failure, as for the write at position 2^64 - 2.
            ULONG written = 99;
            EXPECT_EQ(stream->Write(step.data.data(), static_cast<ULONG>(step.data.size()), &written), step.expected);
            EXPECT_EQ(written, SUCCEEDED(step.expected) ? step.data.size() : 0u);
            break;
        }
        case Kind::Read: {
            // The buffer is `amount` bytes of '#', and only the first `read` bytes are compared,
            // so a short read is checked by its count and its content together.
            std::string buffer(static_cast<size_t>(step.amount), '#');
            ULONG read = 99;
            EXPECT_EQ(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read), step.expected);
            EXPECT_EQ(buffer.substr(0, read), step.data);
            break;
        }
        case Kind::Seek: {
            // Placeholder value; the reported position is checked only when the seek is expected
            // to succeed.
            ULARGE_INTEGER position = Size(12345);
            EXPECT_EQ(stream->Seek(Offset(step.amount), step.origin, &position), step.expected);
            if (SUCCEEDED(step.expected)) {
                EXPECT_EQ(position.QuadPart, step.position);
            }
            break;
        }
        case Kind::SetSize:
            EXPECT_EQ(stream->SetSize(Size(static_cast<uint64_t>(step.amount))), step.expected);
            break;
        }
        // Checked after every step, failed ones included, through Seek and Stat rather than the
        // step's own outputs, so a refused call has to leave both unchanged.
        EXPECT_EQ(Position(stream.stream), step.position);
        EXPECT_EQ(StreamSize(stream.stream), step.size);
    }
}

TEST(Stream, ArgumentsInterfacesAndUnsupportedCalls)
{
    StreamRef stream = NewStream();
    ASSERT_HRESULT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    char buffer[4];
    // A null count pointer is accepted, but a null data pointer is refused when bytes are asked
    // for; a zero-byte read into a real buffer succeeds.
    EXPECT_HRESULT_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_HRESULT_EQ(stream->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_HRESULT_EQ(stream->Read(buffer, 0, nullptr), S_OK);
    EXPECT_HRESULT_EQ(stream->Clone(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_HRESULT_EQ(stream->CopyTo(nullptr, Size(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_HRESULT_EQ(stream->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_HRESULT_EQ(stream->UnlockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_HRESULT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_HRESULT_EQ(stream->Revert(), S_OK);

    STATSTG statistics;
    // Filled with 0xCC so that every expected field, the null name and CLSID_NULL included, has to
    // be written by Stat.
    std::memset(&statistics, 0xCC, sizeof(statistics));
    EXPECT_HRESULT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    EXPECT_HRESULT_EQ(stream->Stat(&statistics, 7), STG_E_INVALIDFLAG);
    for (DWORD flags : {STATFLAG_DEFAULT, STATFLAG_NONAME}) {
        ASSERT_HRESULT_EQ(stream->Stat(&statistics, flags), S_OK);
        // Even STATFLAG_DEFAULT returns no name.
        EXPECT_EQ(statistics.pwcsName, nullptr);
        EXPECT_EQ(statistics.type, STGTY_STREAM);
        EXPECT_EQ(statistics.cbSize.QuadPart, 3u);
        EXPECT_EQ(statistics.grfMode, STGM_READWRITE);
        EXPECT_EQ(statistics.clsid, CLSID_NULL);
    }

    // One object behind IUnknown, ISequentialStream and IStream, and nothing else.
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        void* object = nullptr;
        ASSERT_HRESULT_EQ(stream->QueryInterface(*iid, &object), S_OK);
        // Each interface gives back the stream's own pointer, and the extra reference
        // QueryInterface added is released at once.
        EXPECT_EQ(object, static_cast<void*>(stream.stream));
        static_cast<IUnknown*>(object)->Release();
    }
    // Non-null value, so the check below shows that E_NOINTERFACE also clears the output.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_HRESULT_EQ(stream->QueryInterface(IID_IRunnableObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // The creating and inspecting functions.
    IStream* none = reinterpret_cast<IStream*>(0x1);
    EXPECT_HRESULT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    // A made-up handle is refused, and the output is set to null rather than left at its earlier
    // value.
    EXPECT_HRESULT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x3), TRUE, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    HGLOBAL block = reinterpret_cast<HGLOBAL>(0x1);
    EXPECT_HRESULT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
    EXPECT_HRESULT_EQ(GetHGlobalFromStream(stream.stream, nullptr), E_INVALIDARG);
    // An IStream that CreateStreamOnHGlobal did not make. It lives on the stack, so AddRef and
    // Release return 1 and count nothing. GetHGlobalFromStream refuses it and nulls the output.
    class ForeignStream : public IStream {
    public:
        HRESULT QueryInterface(REFIID, void** object) override
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
        HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT Commit(DWORD) override { return E_NOTIMPL; }
        HRESULT Revert() override { return E_NOTIMPL; }
        HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
        HRESULT Clone(IStream**) override { return E_NOTIMPL; }
    } foreign;
    EXPECT_HRESULT_EQ(GetHGlobalFromStream(&foreign, &block), E_INVALIDARG);
    EXPECT_EQ(block, nullptr);
}

TEST(Stream, FunctionTableSlotsFollowDeclarationOrder)
{
    // Callers that see only the function table (the marshalling layer's proxies, code built
    // elsewhere) reach the methods by slot: Write 4, Seek 5, Stat 12.
    StreamRef stream = NewStream();
    // Reads the first pointer-sized word of the object as the address of its function table.
    void** table = *reinterpret_cast<void***>(stream.stream);
    using WriteSlot = HRESULT (*)(IStream*, const void*, ULONG, ULONG*);
    using SeekSlot = HRESULT (*)(IStream*, LARGE_INTEGER, DWORD, ULARGE_INTEGER*);
    using StatSlot = HRESULT (*)(IStream*, STATSTG*, DWORD);
    ULONG written = 0;
    // The slot is called as a plain function with the object as the first argument, the place
    // where a member call passes `this`.
    EXPECT_HRESULT_EQ(reinterpret_cast<WriteSlot>(table[4])(stream.stream, "slot", 4, &written), S_OK);
    EXPECT_EQ(written, 4u);
    ULARGE_INTEGER position {};
    EXPECT_HRESULT_EQ(reinterpret_cast<SeekSlot>(table[5])(stream.stream, Offset(1), STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 1u);
    STATSTG statistics {};
    EXPECT_HRESULT_EQ(reinterpret_cast<StatSlot>(table[12])(stream.stream, &statistics, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(statistics.cbSize.QuadPart, 4u);
}

TEST(Stream, ClonesShareTheBlockAndKeepTheirOwnPosition)
{
    // Setup
    StreamRef original = NewStream();
    ASSERT_HRESULT_EQ(original->Write("abcdef", 6, nullptr), S_OK);
    ASSERT_HRESULT_EQ(original->Seek(Offset(2), STREAM_SEEK_SET, nullptr), S_OK);

    // Exercise
    StreamRef clone;
    // The clone starts at the original's position 2 and shares its bytes. Its read gets "cd", and
    // its write replaces bytes 4 and 5 to give "abcdXY", while the original stays at 2.
    ASSERT_HRESULT_EQ(original->Clone(&clone.stream), S_OK);
    char read[2];
    ASSERT_HRESULT_EQ(clone->Read(read, 2, nullptr), S_OK);
    ASSERT_HRESULT_EQ(clone->Write("XY", 2, nullptr), S_OK);

    // Verification
    EXPECT_EQ(std::string(read, 2), "cd");
    EXPECT_EQ(Position(original.stream), 2u);
    EXPECT_EQ(Position(clone.stream), 6u);
    HGLOBAL first = nullptr;
    HGLOBAL second = nullptr;
    ASSERT_HRESULT_EQ(GetHGlobalFromStream(original.stream, &first), S_OK);
    ASSERT_HRESULT_EQ(GetHGlobalFromStream(clone.stream, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(BlockBytes(first), "abcdXY");
}

TEST(Stream, BlockIsFreedWithTheLastStreamOnlyWhenAskedTo)
{
    // Four combinations: freeing on release or keeping, and either a given block holding "1234" or
    // one the stream makes.
    for (bool deleteOnRelease : {true, false}) {
        for (bool ownBlock : {true, false}) {
            SCOPED_TRACE(std::string(deleteOnRelease ? "delete" : "keep") +
                         (ownBlock ? ", given block" : ", new block"));
            // Setup: a stream (over given content, or a new block) and a clone of it.
            HGLOBAL given = nullptr;
            if (ownBlock) {
                // GHND gives a moveable, zeroed block; its 4 bytes, set to "1234", become the
                // stream's initial size.
                given = GlobalAlloc(GHND, 4);
                std::memcpy(GlobalLock(given), "1234", 4);
                GlobalUnlock(given);
            }
            IStream* stream = nullptr;
            ASSERT_HRESULT_EQ(CreateStreamOnHGlobal(given, deleteOnRelease, &stream), S_OK);
            EXPECT_EQ(StreamSize(stream), ownBlock ? 4u : 0u);
            HGLOBAL block = nullptr;
            ASSERT_HRESULT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
            if (ownBlock) {
                EXPECT_EQ(block, given);
            }
            IStream* clone = nullptr;
            ASSERT_HRESULT_EQ(stream->Clone(&clone), S_OK);

            // Exercise / Verification
            EXPECT_EQ(stream->Release(), 0u);
            EXPECT_EQ(BlockBytes(block).size(), ownBlock ? 4u : 0u);
            EXPECT_EQ(clone->Release(), 0u);
            // The outcome shows only once the last stream is gone. With deleteOnRelease the block
            // is freed, so GlobalSize fails with ERROR_INVALID_HANDLE; otherwise it is still
            // valid.
            EXPECT_EQ(GlobalSize(block) == 0 && GetLastError() == ERROR_INVALID_HANDLE, deleteOnRelease);
            if (!deleteOnRelease) {
                // The kept block is the test's to free, and a null return shows it was still
                // valid.
                EXPECT_EQ(GlobalFree(block), nullptr);
            }
        }
    }
}

TEST(Stream, CopyToMovesBytesBetweenStreams)
{
    // Setup: a source larger than the copy buffer, and a target.
    std::string content(200000, '\0');
    // Byte i is i * 7 + i / 251, cut to a char; the i / 251 term shifts the pattern as i grows, so
    // a copy from a wrong offset is unlikely to match.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    StreamRef source = NewStream();
    ASSERT_HRESULT_EQ(source->Write(content.data(), static_cast<ULONG>(content.size()), nullptr), S_OK);
    StreamRef target = NewStream();
    struct Case {
        int64_t from;
        uint64_t asked;
        uint64_t moved;
    };
    // Cases: 4 bytes from offset 3; 100 asked at 199990, but only 10 remain; everything when ~0 is
    // asked; nothing from the end, which still succeeds.
    for (const Case& c : {Case {3, 4, 4}, Case {199990, 100, 10}, Case {0, ~0ull, 200000}, Case {200000, 5, 0}}) {
        SCOPED_TRACE(c.from);
        ASSERT_HRESULT_EQ(source->Seek(Offset(c.from), STREAM_SEEK_SET, nullptr), S_OK);
        // The target is emptied and rewound for each case, so its block then holds exactly the
        // bytes of this copy.
        ASSERT_HRESULT_EQ(target->SetSize(Size(0)), S_OK);
        ASSERT_HRESULT_EQ(target->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);

        // Exercise
        ULARGE_INTEGER read = Size(99);
        ULARGE_INTEGER written = Size(99);
        EXPECT_HRESULT_EQ(source->CopyTo(target.stream, Size(c.asked), &read, &written), S_OK);

        // Verification
        EXPECT_EQ(read.QuadPart, c.moved);
        EXPECT_EQ(written.QuadPart, c.moved);
        // The source advances by the bytes copied, e.g. 199990 + 10 = 200000 in the second case.
        EXPECT_EQ(Position(source.stream), c.from + c.moved);
        HGLOBAL block = nullptr;
        ASSERT_HRESULT_EQ(GetHGlobalFromStream(target.stream, &block), S_OK);
        EXPECT_EQ(BlockBytes(block), content.substr(static_cast<size_t>(c.from), c.moved));
    }
}

TEST(Stream, ManyThreadsShareAStream)
{
    // Setup
    constexpr int kThreads = 4;
    // Thread t owns bytes t * 4096 up to (t + 1) * 4096, so thread 2 writes 'C' into bytes 8192 to
    // 12287; writes past the current end grow the stream.
    constexpr size_t kRegion = 4096;
    StreamRef stream = NewStream();

    // Exercise: each thread references the stream, writes its own region through a clone, reads it
    // back, and lets go again.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The stream is captured by reference. StreamRef holds its own reference until after the
        // joins, so the AddRef and Release pair inside only exercises counting from several
        // threads.
        threads.emplace_back([&stream, t] {
            stream->AddRef();
            IStream* clone = nullptr;
            ASSERT_HRESULT_EQ(stream->Clone(&clone), S_OK);
            const std::string region(kRegion, static_cast<char>('A' + t));
            // Each clone has its own position, so one thread's seeks do not move another's while
            // they share one block.
            ASSERT_HRESULT_EQ(clone->Seek(Offset(static_cast<int64_t>(t * kRegion)), STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_HRESULT_EQ(clone->Write(region.data(), kRegion, nullptr), S_OK);
            std::string back(kRegion, '\0');
            ASSERT_HRESULT_EQ(clone->Seek(Offset(static_cast<int64_t>(t * kRegion)), STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_HRESULT_EQ(clone->Read(back.data(), kRegion, nullptr), S_OK);
            EXPECT_EQ(back, region);
            clone->Release();
            stream->Release();
        });
    }
    for (auto& thread : threads)
        thread.join();

    // Verification
    HGLOBAL block = nullptr;
    ASSERT_HRESULT_EQ(GetHGlobalFromStream(stream.stream, &block), S_OK);
    const std::string bytes = BlockBytes(block);
    // Four regions of 4096 bytes give 16384; any zero gap a region's write opened is filled later
    // by the thread that owns it.
    ASSERT_EQ(bytes.size(), kThreads * kRegion);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(bytes.substr(t * kRegion, kRegion), std::string(kRegion, static_cast<char>('A' + t)));
}
