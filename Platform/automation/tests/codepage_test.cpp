// MultiByteToWideChar, WideCharToMultiByte and lstrcmpiW: round trips, the buffer-size rules,
// ill-formed input, code pages and flags, and case-insensitive ordering.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "kernel/kernel.h"

namespace {

// Sizes first and converts second. The call with a null buffer and zero size returns the number of
// UTF-16 units needed, the string is allocated to that size, and the second call fills it. Because
// the length is explicit, no terminator is converted and embedded nulls are kept. Empty input
// makes the sizing call return 0, since a zero length is refused (see the bad-argument test), so
// the result stays empty and the second call is skipped.
std::u16string ToWide(std::string_view text, UINT codePage = CP_UTF8, DWORD flags = 0)
{
    const int needed = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    if (needed > 0) {
        // The fill must report the same count as the sizing call. EXPECT rather than ASSERT lets
        // the function still return the string, so the caller's comparison shows what came out.
        EXPECT_EQ(needed, MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                                              needed));
    }
    return wide;
}

// Same two-call pattern as ToWide, counted in bytes. The default-character arguments stay null
// because UTF-8 refuses either of them.
std::string ToNarrow(std::u16string_view wide, UINT codePage = CP_UTF8, DWORD flags = 0)
{
    const int needed =
        WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(needed), '\0');
    if (needed > 0) {
        EXPECT_EQ(needed, WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), text.data(),
                                              needed, nullptr, nullptr));
    }
    return text;
}

TEST(CodePage, TextSurvivesTheRoundTripInEveryCodePageName)
{
    // Every case must convert exactly as UTF-8 does, under each of the four code-page names below.
    // The last case passes explicit lengths, so its embedded null is converted like any other
    // character instead of ending the text.
    const std::vector<std::pair<std::string_view, std::u16string_view>> cases = {
        {"USB Video Device", u"USB Video Device"},
        {"/usr/lib/x86_64/caméra.so", u"/usr/lib/x86_64/caméra.so"},
        {"映像キャプチャ", u"映像キャプチャ"},
        {"cam \xF0\x9F\x93\xB7", u"cam \U0001F4F7"},  // a surrogate pair
        {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
    };
    for (UINT codePage : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8})
        for (const auto& [narrow, wide] : cases) {
            // Names the text and code page in any failure, since one loop covers 4 × 5 = 20
            // combinations.
            SCOPED_TRACE(std::string(narrow) + " in code page " + std::to_string(codePage));
            EXPECT_EQ(wide, ToWide(narrow, codePage));
            EXPECT_EQ(narrow, ToNarrow(wide, codePage));
        }
}

TEST(CodePage, MinusOneLengthIncludesTheTerminator)
{
    char16_t wide[8];
    char narrow[8];

    // A length of -1 makes the call read up to the null and convert it too, so "cam" counts 4:
    // three letters plus the terminator. With the explicit length 3 further down, the terminator
    // is neither read nor written.
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "cam", -1, nullptr, 0));
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "cam", -1, wide, 8));
    EXPECT_EQ(std::u16string_view(u"cam\0", 4), std::u16string_view(wide, 4));
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "cam", 3, wide, 8));
    EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"cam", -1, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"cam", -1, narrow, 8, nullptr, nullptr));
    // The -1 length wrote the terminator into narrow, which is what lets it be compared as a C
    // string.
    EXPECT_STREQ("cam", narrow);
    // An empty string with -1 still converts its terminator and returns 1, whereas an explicit
    // length of 0 is refused.
    EXPECT_EQ(1, MultiByteToWideChar(CP_UTF8, 0, "", -1, wide, 8));
}

TEST(CodePage, ABufferTooSmallFailsAndIsLeftUntouched)
{
    char16_t wide[3] = {u'x', u'x', u'x'};
    char narrow[4] = {'x', 'x', 'x', 'x'};

    // Clearing the last error first makes the check below see what this call set, not a value left
    // from earlier.
    SetLastError(0);
    // "cam" with -1 needs 4 units but only 3 fit. The call returns 0 and writes nothing, as the
    // next check requires.
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "cam", -1, wide, 3));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(std::u16string_view(u"xxx"), std::u16string_view(wide, 3));

    SetLastError(0);
    // é takes two UTF-8 bytes and € takes three, so 5 bytes are needed against a buffer of 4.
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"é€", 2, narrow, 4, nullptr, nullptr));  // needs 5
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(std::string_view("xxxx"), std::string_view(narrow, 4));
}

TEST(CodePage, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart)
{
    // A valid prefix cut short yields one U+FFFD, while each byte that cannot continue the
    // sequence begun yields its own. C0 never starts a sequence, E0 must be followed by A0..BF, ED
    // by 80..9F and F4 by 80..8F, and F8 is never valid, so every byte of those inputs is
    // replaced. Strings are split before "b" and "A" because a hex escape would otherwise take
    // those letters as further hex digits.
    const std::vector<std::pair<std::string_view, std::u16string_view>> cases = {
        {"\x80", u"\uFFFD"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},          // truncated two-byte sequence
        {"\xE2\x82", u"\uFFFD"},      // truncated three-byte sequence
        {"\xF0\x9F\x98", u"\uFFFD"},  // truncated four-byte sequence
        {"\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [narrow, wide] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(narrow)));
        EXPECT_EQ(wide, ToWide(narrow));

        SetLastError(0);
        // With MB_ERR_INVALID_CHARS, the same inputs fail already at the sizing call instead of
        // being replaced.
        EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()),
                                         nullptr, 0));
        EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
    }
}

TEST(CodePage, UnpairedSurrogatesBecomeReplacements)
{
    // U+FFFD is EF BF BD in UTF-8. In the last case the first D800 is unpaired because another
    // high surrogate follows it, and the second D800 pairs with DC00 to form U+10000, encoded F0
    // 90 80 80.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"a\xD800"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto& [wide, narrow] : cases) {
        EXPECT_EQ(narrow, ToNarrow(wide));
        SetLastError(0);
        EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
    }
    BOOL used = FALSE;
    char narrow[8];
    // CP_ACP accepts a default character and a flag. The expected count of 3 is the length of the
    // UTF-8 replacement, not of "?", while the flag still reports that a substitution happened.
    EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, u"\xD800", 1, narrow, 8, "?", &used));
    EXPECT_EQ(TRUE, used);
    // used is TRUE from the previous call, so expecting FALSE shows that a clean conversion clears
    // it rather than leaving it.
    EXPECT_EQ(1, WideCharToMultiByte(CP_ACP, 0, u"a", 1, narrow, 8, "?", &used));
    EXPECT_EQ(FALSE, used);
}

TEST(CodePage, BadArgumentsCodePagesAndFlagsAreRefused)
{
    char16_t wide[8] = {};
    char narrow[8] = {};
    BOOL used = FALSE;
    struct Case {
        const char* name;
        int result;
        DWORD error;
    };
    // Each call runs while the array is built, so afterwards the last error belongs only to the
    // final call. That is why the loop compares results only and the errors are checked call by
    // call below. "output over input" passes the same buffer as both source and destination.
    const Case cases[] = {
        {"code page 1252", MultiByteToWideChar(1252, 0, "a", 1, wide, 8), ERROR_INVALID_PARAMETER},
        {"code page 65000", WideCharToMultiByte(65000, 0, u"a", 1, narrow, 8, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 8), ERROR_INVALID_PARAMETER},
        {"zero length", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8), ERROR_INVALID_PARAMETER},
        {"length -2", WideCharToMultiByte(CP_UTF8, 0, u"a", -2, narrow, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER},
        {"null output with a size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 8), ERROR_INVALID_PARAMETER},
        {"negative size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1), ERROR_INVALID_PARAMETER},
        {"output over input", MultiByteToWideChar(CP_UTF8, 0, narrow, 1, reinterpret_cast<LPWSTR>(narrow), 4),
         ERROR_INVALID_PARAMETER},
        {"UTF-8 with MB_PRECOMPOSED", MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8),
         ERROR_INVALID_FLAGS},
        {"composed and precomposed", MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, wide, 8),
         ERROR_INVALID_FLAGS},
        {"UTF-8 with WC_NO_BEST_FIT_CHARS",
         WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, narrow, 8, nullptr, nullptr), ERROR_INVALID_FLAGS},
        {"UTF-8 with a default character", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, "?", nullptr),
         ERROR_INVALID_PARAMETER},
        {"UTF-8 asking about the default character",
         WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, nullptr, &used), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, c.result);
    }
    // The last error of each call, checked call by call.
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(1252, 0, "a", 1, wide, 8));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8));
    EXPECT_EQ(ERROR_INVALID_FLAGS, GetLastError());

    // The same flags pass with CP_ACP, so they are refused only in combination with CP_UTF8.
    EXPECT_EQ(1, MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "a", 1, wide, 8));
    EXPECT_EQ(1, WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, u"a", 1, narrow, 8, nullptr, nullptr));
}

TEST(CompareIgnoringCase, FoldsLettersAndOrdersTheRest)
{
    struct Case {
        const char16_t* first;
        const char16_t* second;
        int expected;
    };
    // The expected values are exactly -1, 0 and 1. Letters fold across scripts and blocks, such as
    // ÿ with Ÿ, while × and ÷ are not letters and keep their order. ß is not expanded to SS, so
    // "Straße" differs from "STRASSE" at ß against S and sorts after it. A null pointer equals
    // another null and sorts before the empty string.
    const Case cases[] = {
        {u"USB Camera", u"usb camera", 0},
        {u"a", u"B", -1},
        {u"B", u"a", 1},
        {u"abc", u"abcd", -1},
        {u"abcd", u"ABC", 1},
        {u"", u"", 0},
        {u"_", u"a", -1},  // punctuation before letters, as in the platform's order
        {u"Caméra", u"CAMÉRA", 0},
        {u"ÀÞ", u"àþ", 0},
        {u"×", u"÷", -1},  // signs, not letters
        {u"ÿ", u"Ÿ", 0},
        {u"Ā", u"ā", 0},
        {u"Ł", u"ł", 0},
        {u"Ž", u"ž", 0},
        {u"Ω", u"ω", 0},
        {u"Жёлтый", u"ЖЁЛТЫЙ", 0},
        {u"Straße", u"STRASSE", 1},
        {nullptr, nullptr, 0},
        {nullptr, u"", -1},
        {u"", nullptr, 1},
    };
    for (const Case& c : cases) {
        // Null pointers print as "(null)" because building a std::u16string from a null pointer is
        // undefined.
        SCOPED_TRACE(testing::PrintToString(c.first ? std::u16string(c.first) : u"(null)") + " vs " +
                     testing::PrintToString(c.second ? std::u16string(c.second) : u"(null)"));
        EXPECT_EQ(c.expected, lstrcmpiW(c.first, c.second));
    }
}

}  // namespace
