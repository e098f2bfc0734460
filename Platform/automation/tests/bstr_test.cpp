// BSTR: the length prefix, the terminator, embedded NULs, byte-length strings, reallocation and
// lengths that do not fit.
#include <cstring>

#include <gtest/gtest.h>

#include "automation/tests/automation_test_support.h"

namespace {

using namespace automation_test;

// A BSTR keeps its length in bytes, not characters, in the four bytes just before the first
// character. memcpy reads them without assuming alignment. For "frame", 5 characters of 2 bytes
// give a prefix of 10.
UINT Prefix(BSTR text)
{
    UINT prefix;
    std::memcpy(&prefix, reinterpret_cast<const BYTE*>(text) - sizeof(prefix), sizeof(prefix));
    return prefix;
}

TEST(Bstr, KeepsTheByteLengthBeforeTheTextAndAZeroAfterIt)
{
    UniqueBstr text(SysAllocString(u"frame"));

    ASSERT_NE(nullptr, text);
    EXPECT_EQ(5u, SysStringLen(text.get()));
    EXPECT_EQ(10u, SysStringByteLen(text.get()));
    EXPECT_EQ(10u, Prefix(text.get()));
    EXPECT_EQ(u'\0', text.get()[5]);
    EXPECT_EQ(u"frame", Text(text.get()));
}

// A null source with length 3 allocates three zeroed characters. SysAllocString of an empty
// literal returns a real empty string, not null, so a null BSTR and an empty BSTR stay distinct.
TEST(Bstr, HoldsEmbeddedNulsAndCountsThem)
{
    const char16_t source[] = {u'a', 0, u'b', 0, 0};
    UniqueBstr text(SysAllocStringLen(source, 4));
    UniqueBstr zeros(SysAllocStringLen(nullptr, 3));
    UniqueBstr empty(SysAllocString(u""));

    EXPECT_EQ(4u, SysStringLen(text.get()));
    EXPECT_EQ(std::u16string(source, 4), Text(text.get()));
    EXPECT_EQ(u'\0', text.get()[4]);
    EXPECT_EQ(std::u16string(3, u'\0'), Text(zeros.get()));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, SysStringLen(empty.get()));
}

// A length of 5 bytes gives SysStringLen 2, which is 5 / 2 rounded down. The memcmp of 7 bytes
// checks that the odd fifth byte is followed by two zero bytes that form the terminator.
TEST(Bstr, ByteLengthStringsMayHaveAnOddLength)
{
    UniqueBstr text(SysAllocStringByteLen("abcde", 5));
    UniqueBstr zeros(SysAllocStringByteLen(nullptr, 3));

    ASSERT_NE(nullptr, text);
    EXPECT_EQ(5u, SysStringByteLen(text.get()));
    EXPECT_EQ(2u, SysStringLen(text.get()));
    const auto* bytes = reinterpret_cast<const char*>(text.get());
    EXPECT_EQ(0, std::memcmp(bytes, "abcde\0\0", 7));
    EXPECT_EQ(3u, SysStringByteLen(zeros.get()));
    EXPECT_EQ(0, std::memcmp(zeros.get(), "\0\0\0\0\0", 5));
}

// A null BSTR acts as the empty string for both length queries, and freeing it does nothing.
TEST(Bstr, NullMeansEmpty)
{
    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    EXPECT_EQ(0u, SysStringByteLen(nullptr));
    SysFreeString(nullptr);
}

// 0x80000000 characters of 2 bytes each make 2^32 bytes, which wraps to 0 in 32 bits, so the byte
// count must be checked before it is computed. The failed reallocation must leave the old string
// untouched.
TEST(Bstr, RefusesLengthsWhoseByteCountDoesNotFit)
{
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x80000000u));  // 2^32 bytes: would wrap to 0
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, platform::automation::kMaxBstrBytes / 2 + 1));
    EXPECT_EQ(nullptr, SysAllocStringByteLen(nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(nullptr, SysAllocStringByteLen(nullptr, platform::automation::kMaxBstrBytes + 1));

    BSTR text = SysAllocString(u"kept");
    EXPECT_EQ(FALSE, SysReAllocStringLen(&text, nullptr, 0x80000000u));
    EXPECT_EQ(u"kept", Text(text));
    SysFreeString(text);
}

// The source may point into the string being replaced: text + 8 skips the eight characters of
// "capture ", so the new text must be copied before the old block is freed. A length of 3 from the
// same string keeps "dev". A null source with length 2 gives two NULs. SysReAllocString with a
// null source sets the string to null and still returns TRUE. A null BSTR pointer returns FALSE.
TEST(Bstr, ReallocatesFromItsOwnText)
{
    BSTR text = SysAllocString(u"capture device");

    ASSERT_EQ(TRUE, SysReAllocString(&text, text + 8));  // the source lies in the old string
    EXPECT_EQ(u"device", Text(text));
    ASSERT_EQ(TRUE, SysReAllocStringLen(&text, text, 3));
    EXPECT_EQ(u"dev", Text(text));
    ASSERT_EQ(TRUE, SysReAllocStringLen(&text, nullptr, 2));
    EXPECT_EQ(std::u16string(2, u'\0'), Text(text));
    ASSERT_EQ(TRUE, SysReAllocString(&text, nullptr));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(FALSE, SysReAllocString(nullptr, u"x"));
    EXPECT_EQ(FALSE, SysReAllocStringLen(nullptr, u"x", 1));
}

}  // namespace
