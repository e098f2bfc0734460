// The compression manager: locating and opening codecs, format negotiation, the decompression
// session, installed codecs, bad handles and use from several threads.
#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compression/tests/compression_test_support.h"

namespace {

using namespace compression_test;

constexpr DWORD kI420 = mmioFOURCC('I', '4', '2', '0');

// An MJPG input header at 24 bits with an announced frame size of 4096 bytes; kFormatCases expects
// the MJPG codec to accept a count shorter than a picture, so this count does not depend on the
// size passed.
BITMAPINFOHEADER MjpegInput(LONG width, LONG height)
{
    return Header(kMjpg, width, height, 24, 4096);
}

// ---------------------------------------------------------------------------------------------
// Locating and opening

TEST(CodecLocate, FindsTheCodecForEachBuiltInFormat)
{
    // Each case points at one of these headers, all 64x48, so several cases can share an input or
    // an output.
    BITMAPINFOHEADER mjpg = MjpegInput(64, 48);
    BITMAPINFOHEADER yuy2 = YuvHeader(kYuy2, 64, 48);
    BITMAPINFOHEADER uyvy = YuvHeader(kUyvy, 64, 48);
    BITMAPINFOHEADER rgb24 = RgbHeader(64, 48, 24);
    BITMAPINFOHEADER rgb16 = RgbHeader(64, 48, 16);
    // A null out means any output will do, and found says whether ICLocate should give a handle.
    struct Case {
        const char* name;
        DWORD type, handler;
        BITMAPINFOHEADER* in;
        BITMAPINFOHEADER* out;
        WORD mode;
        bool found;
    };
    // A named handler of another format still finds a codec, because the other codecs are tried in
    // turn. The 16-bit output fails only because the MJPG codec refuses it, and the YUY2 codec,
    // which makes 16-bit, cannot read MJPG.
    const Case cases[] = {
        {"MJPG", ICTYPE_VIDEO, kMjpg, &mjpg, nullptr, ICMODE_DECOMPRESS, true},
        {"YUY2", ICTYPE_VIDEO, kYuy2, &yuy2, nullptr, ICMODE_DECOMPRESS, true},
        {"UYVY, fast mode", ICTYPE_VIDEO, kUyvy, &uyvy, nullptr, ICMODE_FASTDECOMPRESS, true},
        {"upper-case type, lower-case handler", mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('m', 'j', 'p', 'g'), &mjpg,
         nullptr, ICMODE_DECOMPRESS, true},
        {"no handler named", ICTYPE_VIDEO, 0, &yuy2, nullptr, ICMODE_DECOMPRESS, true},
        {"handler of another format", ICTYPE_VIDEO, kMjpg, &uyvy, nullptr, ICMODE_DECOMPRESS, true},
        {"acceptable output", ICTYPE_VIDEO, kMjpg, &mjpg, &rgb24, ICMODE_DECOMPRESS, true},
        {"output no codec makes from MJPG", ICTYPE_VIDEO, kMjpg, &mjpg, &rgb16, ICMODE_DECOMPRESS, false},
        {"format without a codec", ICTYPE_VIDEO, kI420, &rgb24, nullptr, ICMODE_DECOMPRESS, false},
        {"another codec type", mmioFOURCC('a', 'u', 'd', 'c'), kMjpg, &mjpg, nullptr, ICMODE_DECOMPRESS, false},
        {"compress mode", ICTYPE_VIDEO, kMjpg, &mjpg, nullptr, ICMODE_COMPRESS, false},
        {"no input", ICTYPE_VIDEO, kMjpg, nullptr, nullptr, ICMODE_DECOMPRESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);

        // The handle is closed by UniqueHic at the end of each iteration, so no case leaks an
        // instance into the next.
        UniqueHic hic(ICLocate(c.type, c.handler, c.in, c.out, c.mode));

        EXPECT_EQ(c.found, hic != nullptr);
        if (hic) {
            // A located codec must also accept the same pair when queried directly, so locating
            // and querying agree.
            EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic.get(), c.in, c.out));
        }
    }
}

TEST(CodecOpen, OpensBuiltInCodecsByNameForDecompressionOnly)
{
    // ICOpen checks no format, only type, handler and mode; the type and handler here differ in
    // case from the built-in codes and still match.
    UniqueHic mjpg(ICOpen(mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('m', 'j', 'p', 'g'), ICMODE_DECOMPRESS));
    UniqueHic yuy2(ICOpen(ICTYPE_VIDEO, kYuy2, ICMODE_FASTDECOMPRESS));
    UniqueHic unknown(ICOpen(ICTYPE_VIDEO, kI420, ICMODE_DECOMPRESS));
    UniqueHic compressor(ICOpen(ICTYPE_VIDEO, kMjpg, ICMODE_COMPRESS));

    EXPECT_NE(nullptr, mjpg);
    EXPECT_NE(nullptr, yuy2);
    // Two opens of different codecs give distinct handles.
    EXPECT_NE(mjpg.get(), yuy2.get());
    EXPECT_EQ(nullptr, unknown);
    EXPECT_EQ(nullptr, compressor);
}

// ---------------------------------------------------------------------------------------------
// Format negotiation

using Bih = BITMAPINFOHEADER;

// One change to the default 64x48 MJPG or YUY2 input and 64x48 24-bit output, with the answer each
// codec must give to both query and begin.
struct FormatCase {
    const char* name;
    void (*change)(Bih& in, Bih& out);
    LRESULT mjpg;  // answer of the MJPG codec
    LRESULT yuy2;  // answer of the YUY2 codec
};

// The last two cases split the codecs: packed 4:2:2 input is refused at an odd width, and the YUY2
// codec needs the full 64*48*2 = 6144 bytes announced, so 6143 is refused. The MJPG codec takes
// both.
const FormatCase kFormatCases[] = {
    {"24-bit bottom-up", [](Bih&, Bih&) {}, ICERR_OK, ICERR_OK},
    {"24-bit top-down", [](Bih&, Bih& out) { out.biHeight = -out.biHeight; }, ICERR_OK, ICERR_OK},
    {"32-bit", [](Bih&, Bih& out) { out = RgbHeader(out.biWidth, out.biHeight, 32); }, ICERR_OK, ICERR_OK},
    {"16-bit", [](Bih&, Bih& out) { out = RgbHeader(out.biWidth, out.biHeight, 16); }, ICERR_BADFORMAT, ICERR_OK},
    {"output size left 0", [](Bih&, Bih& out) { out.biSizeImage = 0; }, ICERR_OK, ICERR_OK},
    {"top-down input", [](Bih& in, Bih&) { in.biHeight = -in.biHeight; }, ICERR_OK, ICERR_OK},
    {"8-bit", [](Bih&, Bih& out) { out = RgbHeader(out.biWidth, out.biHeight, 8); }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"15-bit", [](Bih&, Bih& out) { out.biBitCount = 15; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"32-bit bit fields",
     [](Bih&, Bih& out) {
         // BI_BITFIELDS is refused even at a depth the codec otherwise produces; both codecs
         // answer only for BI_RGB.
         out = RgbHeader(out.biWidth, out.biHeight, 32);
         out.biCompression = BI_BITFIELDS;
     },
     ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"16-bit bit fields",
     [](Bih&, Bih& out) {
         out = RgbHeader(out.biWidth, out.biHeight, 16);
         out.biCompression = BI_BITFIELDS;
     },
     ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"compressed output", [](Bih&, Bih& out) { out.biCompression = kMjpg; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"two planes", [](Bih&, Bih& out) { out.biPlanes = 2; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"wider output", [](Bih&, Bih& out) { out.biWidth += 2; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"narrower output", [](Bih&, Bih& out) { out.biWidth -= 2; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"taller output", [](Bih&, Bih& out) { out.biHeight += 1; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"shorter top-down output", [](Bih&, Bih& out) { out.biHeight = -(out.biHeight - 1); }, ICERR_BADFORMAT,
     ICERR_BADFORMAT},
    {"output buffer announced too small", [](Bih&, Bih& out) { out.biSizeImage -= 1; }, ICERR_BADFORMAT,
     ICERR_BADFORMAT},
    {"input width 0",
     [](Bih& in, Bih& out) {
         // Both widths change together, so only the zero width itself is what fails.
         in.biWidth = 0;
         out.biWidth = 0;
     },
     ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"negative width",
     [](Bih& in, Bih& out) {
         // The output is kept equal to the input, so the refusal comes from the negative width and
         // not from a mismatch.
         in.biWidth = -in.biWidth;
         out.biWidth = in.biWidth;
     },
     ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"input height 0",
     [](Bih& in, Bih& out) {
         // Both heights change together, so only the zero height itself is what fails.
         in.biHeight = 0;
         out.biHeight = 0;
     },
     ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"picture too large",
     [](Bih& in, Bih& out) {
         // The input count is cleared and the output rebuilt at 20000 pixels (rows of 60000 bytes,
         // 2880000 bytes in all), so only the picture's size is left to refuse.
         in.biWidth = 20000;
         in.biSizeImage = 0;
         out = RgbHeader(20000, out.biHeight, 24);
     },
     ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"uncompressed input", [](Bih& in, Bih&) { in.biCompression = BI_RGB; }, ICERR_BADFORMAT, ICERR_BADFORMAT},
    {"odd width",
     [](Bih& in, Bih& out) {
         // Width 63 with the count cleared; the output is rebuilt to match, with rows of 189 bytes
         // padded to 192, so only the odd width differs.
         in.biWidth -= 1;
         in.biSizeImage = 0;
         out = RgbHeader(in.biWidth, out.biHeight, 24);
     },
     ICERR_OK, ICERR_BADFORMAT},
    {"input shorter than a picture", [](Bih& in, Bih&) { in.biSizeImage = 64 * 48 * 2 - 1; }, ICERR_OK,
     ICERR_BADFORMAT},
};

// The same handle serves every case in turn, so an accepted begin from one case is followed by the
// next case's begin; each answer must still match the query.
TEST(CodecFormats, QueryAndBeginAgreeOnWhatEachCodecProduces)
{
    for (DWORD codec : {kMjpg, kYuy2}) {
        UniqueHic hic(ICOpen(ICTYPE_VIDEO, codec, ICMODE_DECOMPRESS));
        ASSERT_TRUE(hic);
        for (const FormatCase& c : kFormatCases) {
            SCOPED_TRACE(testing::Message() << (codec == kMjpg ? "MJPG: " : "YUY2: ") << c.name);
            // Fresh headers each iteration, so no change leaks into the next case.
            BITMAPINFOHEADER in = codec == kMjpg ? MjpegInput(64, 48) : YuvHeader(kYuy2, 64, 48);
            BITMAPINFOHEADER out = RgbHeader(64, 48, 24);
            c.change(in, out);
            const LRESULT expected = codec == kMjpg ? c.mjpg : c.yuy2;

            EXPECT_EQ(expected, ICDecompressQuery(hic.get(), &in, &out));
            EXPECT_EQ(expected, ICDecompressBegin(hic.get(), &in, &out));
        }
    }
}

// A null output asks only for the size of the header the codec would write.
TEST(CodecFormats, GetFormatGivesTheDefaultPicture)
{
    UniqueHic hic(ICOpen(ICTYPE_VIDEO, kMjpg, ICMODE_DECOMPRESS));
    ASSERT_TRUE(hic);
    // A top-down, odd-sized input, to show the default output is bottom-up at 24 bits whatever row
    // order came in.
    BITMAPINFOHEADER in = MjpegInput(33, -17);
    BITMAPINFOHEADER out;
    // Every byte is set to 0x5A first, so the memcmp fails if the codec leaves any field,
    // biSizeImage included, unwritten.
    std::memset(&out, 0x5A, sizeof out);
    // A YUY2 header given to the MJPG instance, which must refuse it.
    BITMAPINFOHEADER notMine = YuvHeader(kYuy2, 64, 48);

    const LRESULT size = ICDecompressGetFormat(hic.get(), &in, nullptr);
    const LRESULT filled = ICDecompressGetFormat(hic.get(), &in, &out);
    const LRESULT refused = ICDecompressGetFormat(hic.get(), &notMine, &out);

    EXPECT_EQ(LRESULT {sizeof(BITMAPINFOHEADER)}, size);
    EXPECT_EQ(ICERR_OK, filled);
    EXPECT_EQ(ICERR_BADFORMAT, refused);
    const BITMAPINFOHEADER expected = RgbHeader(33, 17, 24);  // rows of 99 bytes padded to 100
    EXPECT_EQ(0, std::memcmp(&expected, &out, sizeof out));
    EXPECT_EQ(100u * 17u, out.biSizeImage);
}

// ---------------------------------------------------------------------------------------------
// The decompression session

class DecompressSession : public testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs, so no test body uses a null handle.
    void SetUp() override
    {
        hic_.reset(ICOpen(ICTYPE_VIDEO, kYuy2, ICMODE_DECOMPRESS));
        ASSERT_TRUE(hic_);
    }

    // The destination is sized from out itself, so a frame given a different output header still
    // has room; the input is always in_ and frame_.
    DWORD DecompressFrame(BITMAPINFOHEADER out)
    {
        std::vector<uint8_t> picture(Stride(out.biWidth, out.biBitCount) * std::abs(out.biHeight));
        return ICDecompress(hic_.get(), 0, &in_, frame_.data(), &out, picture.data());
    }

    UniqueHic hic_;
    BITMAPINFOHEADER in_ = YuvHeader(kYuy2, 16, 8);
    BITMAPINFOHEADER out_ = RgbHeader(16, 8, 24);
    // frame_ is initialised after in_ because members initialise in declaration order; 16x8 YUY2
    // gives 256 bytes of 0x80.
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(in_.biSizeImage, 0x80);
};

// A session exists only between BEGIN and END; a frame outside one is refused with some error.
TEST_F(DecompressSession, DecompressesOnlyBetweenBeginAndEnd)
{
    EXPECT_NE(static_cast<DWORD>(ICERR_OK), DecompressFrame(out_)) << "before BEGIN";
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic_.get(), &in_, &out_));
    EXPECT_EQ(static_cast<DWORD>(ICERR_OK), DecompressFrame(out_)) << "after BEGIN";
    EXPECT_EQ(ICERR_OK, ICDecompressEnd(hic_.get()));
    EXPECT_NE(static_cast<DWORD>(ICERR_OK), DecompressFrame(out_)) << "after END";
}

TEST_F(DecompressSession, RefusedBeginEndsTheEarlierOne)
{
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic_.get(), &in_, &out_));
    const BITMAPINFOHEADER eightBit = RgbHeader(16, 8, 8);

    // The refused BEGIN leaves no session behind, so the earlier accepted one can no longer be
    // used.
    ASSERT_EQ(ICERR_BADFORMAT, ICDecompressBegin(hic_.get(), &in_, &eightBit));

    EXPECT_NE(static_cast<DWORD>(ICERR_OK), DecompressFrame(out_));
}

TEST_F(DecompressSession, FrameMustMatchWhatBeginAccepted)
{
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic_.get(), &in_, &out_));

    // A 32-bit or top-down output would be accepted by BEGIN, but a frame must match the output of
    // the BEGIN that opened the session.
    EXPECT_EQ(static_cast<DWORD>(ICERR_BADFORMAT), DecompressFrame(RgbHeader(16, 8, 32))) << "other depth";
    EXPECT_EQ(static_cast<DWORD>(ICERR_BADFORMAT), DecompressFrame(RgbHeader(16, -8, 24))) << "other row order";
    EXPECT_EQ(static_cast<DWORD>(ICERR_OK), DecompressFrame(out_));
}

TEST_F(DecompressSession, MissingBuffersAreRefused)
{
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic_.get(), &in_, &out_));
    std::vector<uint8_t> picture(out_.biSizeImage);

    // Each of the four pointers is null in turn; any one missing is BADPARAM.
    EXPECT_EQ(static_cast<DWORD>(ICERR_BADPARAM),
              ICDecompress(hic_.get(), 0, nullptr, frame_.data(), &out_, picture.data()));
    EXPECT_EQ(static_cast<DWORD>(ICERR_BADPARAM), ICDecompress(hic_.get(), 0, &in_, nullptr, &out_, picture.data()));
    EXPECT_EQ(static_cast<DWORD>(ICERR_BADPARAM),
              ICDecompress(hic_.get(), 0, &in_, frame_.data(), nullptr, picture.data()));
    EXPECT_EQ(static_cast<DWORD>(ICERR_BADPARAM), ICDecompress(hic_.get(), 0, &in_, frame_.data(), &out_, nullptr));
    // A raw ICM_DECOMPRESS with no ICDECOMPRESS structure behind its size.
    EXPECT_EQ(ICERR_BADPARAM, ICSendMessage(hic_.get(), ICM_DECOMPRESS, 0, sizeof(ICDECOMPRESS)));
    EXPECT_EQ(ICERR_BADPARAM, ICDecompressQuery(hic_.get(), nullptr, nullptr));
    // The codec answers compression messages as unsupported rather than as a bad parameter.
    EXPECT_EQ(ICERR_UNSUPPORTED, ICSendMessage(hic_.get(), ICM_COMPRESS, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Installed codecs

// A codec whose answers a test sets, and which records every message it receives.
struct ScriptedCall {
    // One message as the scripted procedure received it, with the id and driver handle it came
    // with.
    UINT msg;
    DWORD_PTR driverId;
    HDRVR hdrvr;
};

// What DRV_OPEN returns by default, so later messages of the session should carry this id.
constexpr DWORD_PTR kScriptedDriverId = 0x5C0DEC;
// A private message only ScriptedProc answers with kScriptedAnswer; IsScripted tells installed
// from built-in instances by it.
constexpr UINT kWhoAreYou = ICM_USER + 0x200;
constexpr LRESULT kScriptedAnswer = 0x5C;

// Answers a test sets and the log of every call, shared by the procedure and the tests and guarded
// by lock.
struct Script {
    std::mutex lock;
    // A nonzero answer accepts DRV_LOAD; 0 refuses it.
    LRESULT loadAnswer = 1;
    // Returned from DRV_OPEN as the driver id; 0 refuses the open.
    LRESULT openAnswer = static_cast<LRESULT>(kScriptedDriverId);
    LRESULT queryAnswer = ICERR_OK;
    std::vector<ScriptedCall> calls;
    // A copy of the ICOPEN passed with the last DRV_OPEN.
    ICOPEN open {};

    // Copies the message codes under the lock, so a caller gets a snapshot and not the live log.
    std::vector<UINT> Messages()
    {
        std::lock_guard guard(lock);
        std::vector<UINT> messages;
        for (const ScriptedCall& call : calls) {
            messages.push_back(call.msg);
        }
        return messages;
    }
};

Script& TheScript()
{
    // One script for the whole process; each InstalledCodec test resets it in SetUp.
    static Script script;
    return script;
}

LRESULT ScriptedProc(DWORD_PTR driverId, HDRVR hdrvr, UINT msg, LPARAM, LPARAM lParam2)
{
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    // Every message is logged before it is answered, so refused ones appear too.
    script.calls.push_back({msg, driverId, hdrvr});
    switch (msg) {
    case DRV_LOAD:
        return script.loadAnswer;
    case DRV_OPEN:
        // The ICOPEN is copied only when one is passed.
        if (lParam2) {
            script.open = *reinterpret_cast<ICOPEN*>(lParam2);
        }
        return script.openAnswer;
    case ICM_DECOMPRESS_QUERY:
        return script.queryAnswer;
    case kWhoAreYou:
        return kScriptedAnswer;
    default:
        // Any other message, session messages included, is accepted with 1.
        return 1;
    }
}

// A codec that accepts everything and keeps no state, for tests with several threads.
LRESULT AgreeableProc(DWORD_PTR, HDRVR, UINT msg, LPARAM, LPARAM)
{
    // 1 accepts loading and becomes the driver id on opening; every other message gets ICERR_OK,
    // so any query succeeds.
    return msg == DRV_OPEN || msg == DRV_LOAD ? 1 : ICERR_OK;
}

bool IsScripted(HIC hic)
{
    // Built-in codecs give some other answer, as the tests that expect false show.
    return ICSendMessage(hic, kWhoAreYou, 0, 0) == kScriptedAnswer;
}

class InstalledCodec : public testing::Test {
protected:
    static constexpr DWORD kHandler = mmioFOURCC('S', 'C', 'R', 'P');

    // Restores the default answers and clears the log, as the script outlives each test.
    void SetUp() override
    {
        Script& script = TheScript();
        std::lock_guard guard(script.lock);
        script.loadAnswer = 1;
        script.openAnswer = static_cast<LRESULT>(kScriptedDriverId);
        script.queryAnswer = ICERR_OK;
        script.calls.clear();
    }

    void TearDown() override
    {
        // Removes both codes any test installs; the results are ignored because a test may not
        // have installed either.
        ICRemove(ICTYPE_VIDEO, kHandler, 0);
        ICRemove(ICTYPE_VIDEO, kMjpg, 0);
    }

    static BOOL Install(DWORD type, DWORD handler)
    {
        // With ICINSTALL_FUNCTION, lParam carries the procedure's address.
        return ICInstall(type, handler, reinterpret_cast<LPARAM>(&ScriptedProc), nullptr, ICINSTALL_FUNCTION);
    }
};

TEST_F(InstalledCodec, SeesTheWholeDriverSession)
{
    ASSERT_TRUE(Install(ICTYPE_VIDEO, kHandler));
    BITMAPINFOHEADER in = MjpegInput(64, 48);

    HIC hic = ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_FASTDECOMPRESS);
    ASSERT_NE(nullptr, hic);
    EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic, &in, nullptr));
    EXPECT_EQ(ICERR_OK, ICClose(hic));

    Script& script = TheScript();
    // Each open of an installed codec loads, enables and opens it, and each close closes, disables
    // and frees it.
    EXPECT_EQ(
        (std::vector<UINT> {DRV_LOAD, DRV_ENABLE, DRV_OPEN, ICM_DECOMPRESS_QUERY, DRV_CLOSE, DRV_DISABLE, DRV_FREE}),
        script.Messages());
    std::lock_guard guard(script.lock);
    // The id is 0 until DRV_OPEN returns one, carried by the query and DRV_CLOSE, and 0 again for
    // disable and free.
    const std::vector<DWORD_PTR> expectedIds {0, 0, 0, kScriptedDriverId, kScriptedDriverId, 0, 0};
    // Bounded by both sizes, so a short log fails the check above instead of indexing past it.
    for (size_t i = 0; i < script.calls.size() && i < expectedIds.size(); ++i) {
        EXPECT_EQ(expectedIds[i], script.calls[i].driverId) << "message " << i;
        EXPECT_NE(nullptr, script.calls[i].hdrvr);
        // Every message of the session comes with one and the same driver handle.
        EXPECT_EQ(script.calls[0].hdrvr, script.calls[i].hdrvr);
    }
    EXPECT_EQ(sizeof(ICOPEN), script.open.dwSize);
    EXPECT_EQ(ICTYPE_VIDEO, script.open.fccType);
    EXPECT_EQ(kHandler, script.open.fccHandler);
    EXPECT_EQ(ICMODE_FASTDECOMPRESS, script.open.dwFlags);
}

TEST_F(InstalledCodec, RefusedLoadOrOpenGivesNoHandle)
{
    ASSERT_TRUE(Install(ICTYPE_VIDEO, kHandler));
    Script& script = TheScript();
    struct Case {
        const char* name;
        LRESULT load, open;
        std::vector<UINT> messages;
    };
    // A refused open still gets DRV_DISABLE and DRV_FREE but no DRV_CLOSE; a refused load ends at
    // once.
    const Case cases[] = {
        {"open refused", 1, 0, {DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_DISABLE, DRV_FREE}},
        {"load refused", 0, 1, {DRV_LOAD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(script.lock);
            script.loadAnswer = c.load;
            script.openAnswer = c.open;
            script.calls.clear();
        }

        HIC hic = ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_DECOMPRESS);

        EXPECT_EQ(nullptr, hic);
        EXPECT_EQ(c.messages, script.Messages());
    }
}

TEST_F(InstalledCodec, IsTriedBeforeTheBuiltInOneUntilRemoved)
{
    // Installed under other cases of the same codes.
    ASSERT_TRUE(Install(mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('m', 'j', 'p', 'g')));
    BITMAPINFOHEADER in = MjpegInput(64, 48);

    // The installed codec matches with the case of both codes changed, and is tried before the
    // built-in MJPG codec.
    UniqueHic installed(ICLocate(ICTYPE_VIDEO, kMjpg, &in, nullptr, ICMODE_DECOMPRESS));
    ASSERT_TRUE(installed);
    EXPECT_TRUE(IsScripted(installed.get()));

    // Removal matches the installed codec despite the different case of its codes.
    EXPECT_TRUE(ICRemove(ICTYPE_VIDEO, kMjpg, 0));
    UniqueHic builtIn(ICLocate(ICTYPE_VIDEO, kMjpg, &in, nullptr, ICMODE_DECOMPRESS));
    ASSERT_TRUE(builtIn);
    EXPECT_FALSE(IsScripted(builtIn.get()));
    EXPECT_TRUE(IsScripted(installed.get())) << "a handle opened before the removal stays usable";
}

TEST_F(InstalledCodec, NamedCodecsComeFirstThenTheOthersInTurn)
{
    ASSERT_TRUE(Install(ICTYPE_VIDEO, kHandler));
    BITMAPINFOHEADER mjpg = MjpegInput(64, 48);
    // A 64x48 I420 header: 12 bits per pixel, 64*48*3/2 = 4608 bytes.
    BITMAPINFOHEADER i420 = Header(kI420, 64, 48, 12, 64 * 48 * 3 / 2);

    // The built-in MJPG codec is named, so it answers before the installed one is even loaded.
    UniqueHic named(ICLocate(ICTYPE_VIDEO, kMjpg, &mjpg, nullptr, ICMODE_DECOMPRESS));
    ASSERT_TRUE(named);
    EXPECT_FALSE(IsScripted(named.get()));
    EXPECT_TRUE(TheScript().Messages().empty());

    // No built-in codec reads I420; the installed one, tried in turn, does.
    UniqueHic other(ICLocate(ICTYPE_VIDEO, kMjpg, &i420, nullptr, ICMODE_DECOMPRESS));
    ASSERT_TRUE(other);
    EXPECT_TRUE(IsScripted(other.get()));
}

TEST_F(InstalledCodec, CodecRefusingTheQueryIsClosedAgain)
{
    ASSERT_TRUE(Install(ICTYPE_VIDEO, kHandler));
    // The script's query answer makes the installed codec refuse every query.
    TheScript().queryAnswer = ICERR_BADFORMAT;
    BITMAPINFOHEADER i420 = Header(kI420, 64, 48, 12, 64 * 48 * 3 / 2);

    // The installed codec is opened, refuses the query, and is closed and freed again before
    // ICLocate returns null.
    HIC hic = ICLocate(ICTYPE_VIDEO, kHandler, &i420, nullptr, ICMODE_DECOMPRESS);

    EXPECT_EQ(nullptr, hic);
    EXPECT_EQ(
        (std::vector<UINT> {DRV_LOAD, DRV_ENABLE, DRV_OPEN, ICM_DECOMPRESS_QUERY, DRV_CLOSE, DRV_DISABLE, DRV_FREE}),
        TheScript().Messages());
}

TEST_F(InstalledCodec, InstallAndRemoveCheckTheirArguments)
{
    const LPARAM proc = reinterpret_cast<LPARAM>(&ScriptedProc);

    // A function install needs a nonzero procedure; installing a driver by name and installing
    // with no kind flag are both refused.
    EXPECT_FALSE(ICInstall(ICTYPE_VIDEO, kHandler, 0, nullptr, ICINSTALL_FUNCTION)) << "no procedure";
    EXPECT_FALSE(ICInstall(ICTYPE_VIDEO, kHandler, proc, nullptr, ICINSTALL_DRIVER)) << "driver by name";
    EXPECT_FALSE(ICInstall(ICTYPE_VIDEO, kHandler, proc, nullptr, 0)) << "no kind";
    EXPECT_FALSE(ICRemove(ICTYPE_VIDEO, kHandler, 0)) << "nothing installed yet";
    EXPECT_TRUE(ICInstall(ICTYPE_VIDEO, kHandler, proc, nullptr, ICINSTALL_FUNCTION));
    // The same codes in another case count as the codec already installed.
    EXPECT_FALSE(
        ICInstall(mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('s', 'c', 'r', 'p'), proc, nullptr, ICINSTALL_FUNCTION))
        << "installed already";
    // Only installed codecs can be removed; the built-in ones stay.
    EXPECT_FALSE(ICRemove(ICTYPE_VIDEO, kYuy2, 0)) << "built-in codecs stay";
    EXPECT_TRUE(ICRemove(ICTYPE_VIDEO, kHandler, 0));
    EXPECT_FALSE(ICRemove(ICTYPE_VIDEO, kHandler, 0)) << "removed already";
    // Once removed, the handler cannot be opened by name.
    EXPECT_EQ(nullptr, ICOpen(ICTYPE_VIDEO, kHandler, ICMODE_DECOMPRESS));
}

// ---------------------------------------------------------------------------------------------
// Handles

TEST(CodecHandles, BadOrClosedHandlesAreRefused)
{
    HIC closed = ICOpen(ICTYPE_VIDEO, kYuy2, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, closed);
    ASSERT_EQ(ICERR_OK, ICClose(closed));
    // 2x1 YUY2 is 4 bytes; 24-bit output is 6 bytes padded to 8.
    BITMAPINFOHEADER in = YuvHeader(kYuy2, 2, 1);
    BITMAPINFOHEADER out = RgbHeader(2, 1, 24);
    uint8_t frame[4] = {};
    uint8_t picture[8] = {};

    // A null handle, a value never returned and a closed handle are all refused alike, ICClose
    // included.
    for (HIC hic : {static_cast<HIC>(nullptr), reinterpret_cast<HIC>(uintptr_t {0x5EADBEEF}), closed}) {
        SCOPED_TRACE(testing::Message() << hic);
        EXPECT_EQ(ICERR_BADHANDLE, ICDecompressQuery(hic, &in, &out));
        EXPECT_EQ(static_cast<DWORD>(ICERR_BADHANDLE), ICDecompress(hic, 0, &in, frame, &out, picture));
        EXPECT_EQ(ICERR_BADHANDLE, ICClose(hic));
    }
    HIC reopened = ICOpen(ICTYPE_VIDEO, kYuy2, ICMODE_DECOMPRESS);
    EXPECT_NE(closed, reopened) << "handle values are not reused";
    ICClose(reopened);
}

TEST(CodecHandles, SessionMessagesAreReservedToOpenAndClose)
{
    UniqueHic hic(ICOpen(ICTYPE_VIDEO, kMjpg, ICMODE_DECOMPRESS));
    ASSERT_TRUE(hic);
    BITMAPINFOHEADER in = MjpegInput(64, 48);

    // Sending session messages through a handle is refused, so only ICOpen and ICClose drive a
    // codec's session.
    for (UINT msg : {DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_CLOSE, DRV_DISABLE, DRV_FREE}) {
        EXPECT_EQ(ICERR_UNSUPPORTED, ICSendMessage(hic.get(), msg, 0, 0)) << "message " << msg;
    }

    EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic.get(), &in, nullptr)) << "the codec instance is intact";
}

TEST(CodecHandles, ReaderDecompressesWhileOtherThreadsOpenAndClose)
{
    // Repeated frames and rounds, so the reader and the churn overlap many times.
    constexpr int kFrames = 300;
    constexpr int kRounds = 300;
    constexpr LONG kWidth = 32;
    constexpr LONG kRows = 16;
    constexpr DWORD kChurnHandler = mmioFOURCC('C', 'H', 'R', 'N');
    BITMAPINFOHEADER in = YuvHeader(kYuy2, kWidth, kRows);
    const BITMAPINFOHEADER out = RgbHeader(kWidth, kRows, 32);
    const std::vector<uint8_t> frame(in.biSizeImage, 0x80);
    // Two threads meet here; the reader arrives only after BEGIN succeeds, so churn starts once
    // decoding can begin.
    std::latch start(2);
    std::atomic<int> framesOk {0};

    std::thread reader([&] {
        UniqueHic hic(ICLocate(ICTYPE_VIDEO, kYuy2, &in, nullptr, ICMODE_DECOMPRESS));
        if (!hic || ICDecompressBegin(hic.get(), &in, &out) != ICERR_OK) {
            // On failure the reader still counts down so churn does not wait forever; framesOk
            // stays 0 and the test fails.
            start.count_down();
            return;
        }
        std::vector<uint8_t> picture(out.biSizeImage);
        BITMAPINFOHEADER frameIn = in;
        BITMAPINFOHEADER frameOut = out;
        start.arrive_and_wait();
        for (int i = 0; i < kFrames; ++i) {
            // A frame counts only if it succeeds and its first byte has the value a frame of 0x80
            // bytes converts to, so a garbled picture fails too.
            if (ICDecompress(hic.get(), ICDECOMPRESS_HURRYUP, &frameIn, const_cast<uint8_t*>(frame.data()), &frameOut,
                             picture.data()) == static_cast<DWORD>(ICERR_OK) &&
                picture[0] == 130) {
                ++framesOk;
            }
        }
    });
    std::thread churn([&] {
        start.arrive_and_wait();
        // Each round installs, opens and locates codecs and removes one, changing the codec tables
        // while the reader decodes.
        for (int i = 0; i < kRounds; ++i) {
            ICInstall(ICTYPE_VIDEO, kChurnHandler, reinterpret_cast<LPARAM>(&AgreeableProc), nullptr,
                      ICINSTALL_FUNCTION);
            UniqueHic mjpg(ICOpen(ICTYPE_VIDEO, kMjpg, ICMODE_DECOMPRESS));
            UniqueHic located(ICLocate(ICTYPE_VIDEO, kYuy2, &in, nullptr, ICMODE_DECOMPRESS));
            UniqueHic churned(ICOpen(ICTYPE_VIDEO, kChurnHandler, ICMODE_DECOMPRESS));
            // The codec is removed while churned is still open; the handles close only as the loop
            // body ends.
            ICRemove(ICTYPE_VIDEO, kChurnHandler, 0);
        }
    });
    reader.join();
    churn.join();

    // Every frame must have succeeded despite the churn.
    EXPECT_EQ(kFrames, framesOk.load());
}

TEST(CodecHandles, HandleClosedByAnotherThreadAnswersBadHandle)
{
    BITMAPINFOHEADER in = YuvHeader(kYuy2, 16, 4);
    BITMAPINFOHEADER out = RgbHeader(16, 4, 24);
    const std::vector<uint8_t> frame(in.biSizeImage, 0x80);
    HIC hic = ICLocate(ICTYPE_VIDEO, kYuy2, &in, nullptr, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic, &in, &out));
    std::latch decoding(1);
    std::atomic<int> unexpected {0};

    // Decodes until the handle is refused; a result other than OK or BADHANDLE is counted as
    // unexpected.
    std::thread user([&] {
        std::vector<uint8_t> picture(out.biSizeImage);
        bool first = true;
        for (;;) {
            const DWORD result = ICDecompress(hic, 0, &in, const_cast<uint8_t*>(frame.data()), &out, picture.data());
            if (first) {
                // Signals after the first call returns, so the close below happens while the
                // thread is decoding.
                decoding.count_down();
                first = false;
            }
            if (result == static_cast<DWORD>(ICERR_BADHANDLE)) {
                return;
            }
            if (result != static_cast<DWORD>(ICERR_OK)) {
                ++unexpected;
            }
        }
    });
    // Waits for that first call, so at least one frame is decoded before the handle closes.
    decoding.wait();
    EXPECT_EQ(ICERR_OK, ICClose(hic));
    user.join();

    EXPECT_EQ(0, unexpected.load());
    // The handle was closed while its session was open, so END finds no handle.
    EXPECT_EQ(ICERR_BADHANDLE, ICDecompressEnd(hic));
}

}  // namespace
