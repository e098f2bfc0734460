// Values: every type stored as given, the buffer-size rules of queries, string termination, the
// default value and its legacy forms, name rules, RegGetValueA's filters.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "registry_test_util.h"

using namespace registry_test;

namespace {

// Each test gets a key "Values" under HKEY_CURRENT_USER, and the whole tree is deleted afterwards,
// so values from one test never reach the next.
class Values : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RegCreateKeyExA also opens a key that already exists, so a tree left behind by an
        // earlier run does not make SetUp fail.
        key_ = Create(HKEY_CURRENT_USER, "Values");
        ASSERT_TRUE(key_);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Values"); }
    HKEY key() const { return key_.get(); }

private:
    // Closed when the fixture is destroyed, which in gtest comes after TearDown has deleted the
    // tree.
    UniqueKey key_;
};

// One row of the StoredAsGiven table: a label used for the test name, the type to store, and the
// exact bytes expected back.
struct Stored {
    const char* what;
    DWORD type;
    std::string bytes;
};

class StoredAsGiven : public Values, public ::testing::WithParamInterface<Stored> {};

// The round trip goes through QueryBytes, which reads the size and then the data, so the reported
// size must equal the stored length for each type.
TEST_P(StoredAsGiven, ComesBackWithItsTypeAndBytes)
{
    // Exercise
    ASSERT_EQ(SetBytes(key(), "value", GetParam().type, GetParam().bytes), ERROR_SUCCESS);
    Queried read = QueryBytes(key(), "value");

    // Verification
    EXPECT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_EQ(read.type, GetParam().type);
    EXPECT_EQ(read.bytes, GetParam().bytes);
}

// Fills the buffer with a fixed pattern: i = 1 gives 131, and i = 2 gives 262, which truncates to
// 6, so the data is never a single repeated byte.
std::string Binary(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 8));
    return bytes;
}

// Besides the ordinary types, the rows cover empty data, a DWORD shorter than four bytes, an
// unknown type number, and 3 << 20 = 3,145,728 bytes of binary data, all expected back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Types, StoredAsGiven,
    ::testing::Values(Stored {"none", REG_NONE, ""}, Stored {"none with data", REG_NONE, Bytes("\1\2")},
                      Stored {"string", REG_SZ, Bytes("text\0")},
                      Stored {"expandable", REG_EXPAND_SZ, Bytes("%PATH%;C:\\dir\\\0")},
                      Stored {"binary with NULs", REG_BINARY, Bytes("\0\0\xFF\0")},
                      Stored {"empty binary", REG_BINARY, ""}, Stored {"dword", REG_DWORD, Bytes("\xEF\xBE\xAD\xDE")},
                      Stored {"short dword", REG_DWORD, Bytes("\1\2")},
                      Stored {"multi-string", REG_MULTI_SZ, Bytes("a\0bc\0\0")},
                      Stored {"qword", REG_QWORD, Bytes("\1\2\3\4\5\6\7\x08")},
                      Stored {"unknown type", 0x12345, Bytes("odd")}, Stored {"large", REG_BINARY, Binary(3 << 20)}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so any other
        // character becomes '_'; "binary with NULs" becomes "binary_with_NULs".
        std::string name = info.param.what;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// stored is what SetBytes writes; read is what both the query and the key's longest-data length
// must report.
struct Termination {
    DWORD type;
    std::string stored;
    std::string read;
};

class StringTermination : public Values, public ::testing::WithParamInterface<Termination> {};

TEST_P(StringTermination, AddsTheMissingNuls)
{
    ASSERT_EQ(SetBytes(key(), "s", GetParam().type, GetParam().stored), ERROR_SUCCESS);

    Queried read = QueryBytes(key(), "s");
    DWORD maxValueLength = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &maxValueLength, nullptr, nullptr),
              ERROR_SUCCESS);

    EXPECT_EQ(read.bytes, GetParam().read);
    // The key's maximum data length counts the terminated form: "abc" stored as REG_SZ without a
    // NUL gives 4, not the 3 bytes written.
    EXPECT_EQ(maxValueLength, GetParam().read.size());
}

// A REG_SZ or REG_EXPAND_SZ gains one NUL when it has none, and a REG_MULTI_SZ is completed to end
// in two NULs, so "a\0b" reads back as 6 bytes and "" as 2; binary data stays as written.
INSTANTIATE_TEST_SUITE_P(Cases, StringTermination,
                         ::testing::Values(Termination {REG_SZ, "abc", Bytes("abc\0")},
                                           Termination {REG_SZ, "", Bytes("\0")},
                                           Termination {REG_SZ, Bytes("abc\0"), Bytes("abc\0")},
                                           Termination {REG_EXPAND_SZ, "%x%", Bytes("%x%\0")},
                                           Termination {REG_MULTI_SZ, Bytes("a\0b"), Bytes("a\0b\0\0")},
                                           Termination {REG_MULTI_SZ, Bytes("a\0b\0"), Bytes("a\0b\0\0")},
                                           Termination {REG_MULTI_SZ, Bytes("a\0b\0\0"), Bytes("a\0b\0\0")},
                                           Termination {REG_MULTI_SZ, "", Bytes("\0\0")},
                                           Termination {REG_BINARY, "abc", "abc"}));

TEST_F(Values, QueryFollowsTheBufferSizeRules)
{
    // Setup: an 8-byte string value.
    ASSERT_EQ(SetBytes(key(), "v", REG_SZ, Bytes("1234567\0")), ERROR_SUCCESS);
    // 16 bytes leaves room for the "larger" case, and each loop pass refills the buffer with '#',
    // so any byte the query writes can be seen.
    char buffer[16];
    DWORD type = 0;

    struct Case {
        const char* what;
        BYTE* data;
        DWORD capacity;
        LSTATUS status;
        DWORD size;
    };
    // In each row, size is the value the query must report back: always 8, the full data length,
    // even when the buffer is missing or too small.
    const std::vector<Case> cases = {
        {"size only", nullptr, 0, ERROR_SUCCESS, 8},
        {"too small", reinterpret_cast<BYTE*>(buffer), 7, ERROR_MORE_DATA, 8},
        {"empty buffer", reinterpret_cast<BYTE*>(buffer), 0, ERROR_MORE_DATA, 8},
        {"exact", reinterpret_cast<BYTE*>(buffer), 8, ERROR_SUCCESS, 8},
        {"larger", reinterpret_cast<BYTE*>(buffer), 16, ERROR_SUCCESS, 8},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(buffer), std::end(buffer), '#');
        // size goes in as the buffer's capacity and comes back as the data length.
        DWORD size = c.capacity;
        EXPECT_EQ(RegQueryValueExA(key(), "v", nullptr, &type, c.data, &size), c.status) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        EXPECT_EQ(type, REG_SZ) << c.what;
        // Only a successful call with a buffer may write; a buffer that is too small is left
        // untouched rather than partly filled.
        if (c.status == ERROR_SUCCESS && c.data) {
            EXPECT_EQ(std::string(buffer, 8), Bytes("1234567\0")) << c.what;
        } else {
            EXPECT_EQ(buffer[0], '#') << c.what << ": nothing written";
        }
    }

    // Neither data nor size: the value's existence and type.
    EXPECT_EQ(RegQueryValueExA(key(), "v", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    DWORD reserved = 0, size = 16;
    // A data buffer without a size pointer is rejected before any lookup happens.
    EXPECT_EQ(RegQueryValueExA(key(), "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);
    // reserved must be a null pointer; a non-null pointer is rejected even when it points to 0.
    EXPECT_EQ(RegQueryValueExA(key(), "v", &reserved, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_INVALID_PARAMETER);
    // A missing value is reported even when only its size is asked for.
    EXPECT_EQ(RegQueryValueExA(key(), "missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Values, NamesAreCaseInsensitiveAndKeepTheirFirstCase)
{
    ASSERT_EQ(SetBytes(key(), "Name", REG_SZ, Bytes("one\0")), ERROR_SUCCESS);
    // Setting a name that differs only in case replaces the existing value, type included, instead
    // of adding a second value.
    ASSERT_EQ(SetBytes(key(), "NAME", REG_DWORD, Bytes("\2\0\0\0")), ERROR_SUCCESS);

    Queried read = QueryBytes(key(), "name");
    char name[16];
    DWORD length = sizeof name;
    ASSERT_EQ(RegEnumValueA(key(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    EXPECT_EQ(read.type, REG_DWORD);
    EXPECT_EQ(read.bytes, Bytes("\2\0\0\0"));
    // Enumeration shows the spelling of the first set, "Name", not the later "NAME".
    EXPECT_EQ(std::string(name, length), "Name");
    // Index 1 yields nothing, so the key holds exactly one value.
    EXPECT_EQ(RegEnumValueA(key(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(Values, OddValueNamesAreStoredAsGiven)
{
    // The names hold backslashes, quotes, non-ASCII UTF-8, a lone '%' and 16383 characters, the
    // longest accepted; each value stores its own name as a string.
    const std::vector<std::string> names = {"back\\slash\\",     "quote'\"", "x'); DELETE FROM registry_values; --",
                                            "\xC3\xA9t\xC3\xA9", "%",        std::string(16383, 'v')};
    for (const std::string& name : names)
        ASSERT_EQ(SetBytes(key(), name.c_str(), REG_SZ, name + '\0'), ERROR_SUCCESS) << name.substr(0, 20);
    for (const std::string& name : names)
        EXPECT_EQ(QueryBytes(key(), name.c_str()).bytes, name + '\0') << name.substr(0, 20);
    // A name one character over the limit, 16384, is refused.
    EXPECT_EQ(SetBytes(key(), std::string(16384, 'v').c_str(), REG_SZ, Bytes("x\0")), ERROR_INVALID_PARAMETER);
}

TEST_F(Values, EmptyAndNullNamesAreTheDefaultValue)
{
    // A null name writes the default value.
    ASSERT_EQ(SetBytes(key(), nullptr, REG_SZ, Bytes("default\0")), ERROR_SUCCESS);

    EXPECT_EQ(QueryBytes(key(), "").bytes, Bytes("default\0"));
    char text[16];
    // RegQueryValueA takes its size as a LONG, unlike the DWORD of the Ex forms.
    LONG size = sizeof text;
    EXPECT_EQ(RegQueryValueA(key(), nullptr, text, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(text, size), Bytes("default\0"));
    // Deleting through "" removes the same value that a null name created, and a later query by
    // null name then fails to find it.
    EXPECT_EQ(RegDeleteValueA(key(), ""), ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(key(), nullptr).status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Values, LegacyFormsSetAndReadASubKeysDefaultString)
{
    // Exercise: RegSetValueA creates the missing subkeys; its size argument is not used.
    ASSERT_EQ(RegSetValueA(key(), "Sub\\Deeper", REG_SZ, "legacy", 0), ERROR_SUCCESS);

    // Verification
    UniqueKey sub = Open(key(), "sub\\deeper", KEY_READ);
    ASSERT_TRUE(sub);
    EXPECT_EQ(QueryBytes(sub.get(), "").bytes, Bytes("legacy\0"));
    char text[16];
    LONG size = sizeof text;
    // The legacy query takes a subkey path and reads that key's default value; the size includes
    // the NUL, so "legacy" gives 7.
    EXPECT_EQ(RegQueryValueA(key(), "Sub\\Deeper", text, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(text, size), Bytes("legacy\0"));
    size = 3;
    // A 3-byte buffer is too small, and size comes back as the 7 bytes needed.
    EXPECT_EQ(RegQueryValueA(key(), "Sub\\Deeper", text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7);
    // A key without a default value reads as an empty string; a missing key is an error.
    size = sizeof text;
    // "Sub" was created only as a path component and has no default value, yet it reads as the
    // 1-byte empty string.
    EXPECT_EQ(RegQueryValueA(key(), "Sub", text, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(text, size), Bytes("\0"));
    EXPECT_EQ(RegQueryValueA(key(), "Missing", text, &size), ERROR_FILE_NOT_FOUND);
    // The legacy setter accepts only REG_SZ.
    EXPECT_EQ(RegSetValueA(key(), "Sub", REG_BINARY, "x", 1), ERROR_INVALID_PARAMETER);
    // sub was opened with KEY_READ, so writing through it is denied.
    EXPECT_EQ(SetBytes(sub.get(), "", REG_DWORD, Bytes("\1\0\0\0")), ERROR_ACCESS_DENIED);
    size = sizeof text;
    EXPECT_EQ(RegQueryValueA(key(), "Sub\\Deeper", text, &size), ERROR_SUCCESS)
        << "the read-only handle changed nothing";
}

TEST_F(Values, DataPointerMustMatchItsSize)
{
    // A null pointer with a nonzero size fails with ERROR_NOACCESS, while a null pointer with size
    // 0 stores an empty value.
    EXPECT_EQ(RegSetValueExA(key(), "v", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(RegSetValueExA(key(), "v", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(key(), "v").bytes, "");
}

TEST_F(Values, DeleteValueRemovesOnlyThatValue)
{
    ASSERT_EQ(SetBytes(key(), "a", REG_SZ, Bytes("a\0")), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key(), "b", REG_SZ, Bytes("b\0")), ERROR_SUCCESS);

    // Deletion matches names case-insensitively, so "A" removes "a", and a second deletion then
    // finds nothing.
    EXPECT_EQ(RegDeleteValueA(key(), "A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key(), "a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryBytes(key(), "a").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryBytes(key(), "b").bytes, Bytes("b\0"));
}

// One row for GetValueFilter: the stored type, the RRF flags passed, the expected status and, on
// success, the type reported.
struct Filter {
    const char* what;
    DWORD storedType;
    DWORD flags;
    LSTATUS status;
    DWORD type;
};

class GetValueFilter : public Values, public ::testing::WithParamInterface<Filter> {};

TEST_P(GetValueFilter, AdmitsOnlyTheTypesAsked)
{
    // Eight bytes suit every stored type in the table, the QWORD included.
    ASSERT_EQ(SetBytes(key(), "v", GetParam().storedType, Bytes("\1\0\0\0\0\0\0\0")), ERROR_SUCCESS);

    DWORD type = 0xFFFF;
    char data[16];
    DWORD size = sizeof data;
    // RegGetValueA opens "Values" itself as a subkey path from HKEY_CURRENT_USER, rather than
    // using the fixture's handle.
    LSTATUS status = RegGetValueA(HKEY_CURRENT_USER, "Values", "v", GetParam().flags, &type, data, &size);

    EXPECT_EQ(status, GetParam().status);
    if (status == ERROR_SUCCESS) {
        EXPECT_EQ(type, GetParam().type);
    }
}

// RRF_RT_DWORD and RRF_RT_QWORD admit REG_BINARY as well, so a binary value passes the DWORD
// filter; asking for REG_EXPAND_SZ without RRF_NOEXPAND is invalid, since expansion would report
// REG_SZ.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetValueFilter,
    ::testing::Values(
        Filter {"dword as dword", REG_DWORD, RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD},
        Filter {"dword as any", REG_DWORD, RRF_RT_ANY, ERROR_SUCCESS, REG_DWORD},
        Filter {"binary as RRF_RT_DWORD", REG_BINARY, RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY},
        Filter {"dword as string", REG_DWORD, RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0},
        Filter {"qword as RRF_RT_QWORD", REG_QWORD, RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD},
        Filter {"expandable kept", REG_EXPAND_SZ, RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ},
        Filter {"expandable asked without NOEXPAND", REG_EXPAND_SZ, RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0},
        Filter {"expandable read as string", REG_EXPAND_SZ, RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ},
        Filter {"no type asked", REG_SZ, 0, ERROR_INVALID_PARAMETER, 0}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(Values, GetValueExpandsEnvironmentStringsUnlessAskedNotTo)
{
    // Setup
    ::setenv("FLX_REGISTRY_TEST_DIR", "/opt/flx", 1);
    // The variable set just above is expanded, while FLX_UNSET_NAME is expected to be unset and so
    // must stay as written.
    ASSERT_EQ(SetBytes(key(), "path", REG_EXPAND_SZ, Bytes("%FLX_REGISTRY_TEST_DIR%/bin:%FLX_UNSET_NAME%\0")),
              ERROR_SUCCESS);
    char data[64];
    DWORD type = 0;

    // Exercise and verification
    DWORD size = sizeof data;
    // RRF_RT_REG_SZ admits this REG_EXPAND_SZ value because expansion turns it into REG_SZ before
    // the filter is applied.
    ASSERT_EQ(RegGetValueA(key(), nullptr, "path", RRF_RT_REG_SZ, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(data, size), Bytes("/opt/flx/bin:%FLX_UNSET_NAME%\0"));
    EXPECT_EQ(type, REG_SZ);
    size = sizeof data;
    // RRF_NOEXPAND returns the stored text and type unchanged.
    ASSERT_EQ(RegGetValueA(key(), nullptr, "path", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(data, size), Bytes("%FLX_REGISTRY_TEST_DIR%/bin:%FLX_UNSET_NAME%\0"));
    EXPECT_EQ(type, REG_EXPAND_SZ);
}

TEST_F(Values, GetValueZeroesTheBufferOnFailureWhenAsked)
{
    // 32 bytes cannot fit into the 8-byte buffer below.
    ASSERT_EQ(SetBytes(key(), "long", REG_BINARY, std::string(32, 'x')), ERROR_SUCCESS);
    char data[8];
    std::fill(std::begin(data), std::end(data), '#');
    DWORD size = sizeof data;

    // With RRF_ZEROONFAILURE the buffer is cleared on ERROR_MORE_DATA, while size still reports
    // the 32 bytes needed.
    EXPECT_EQ(RegGetValueA(key(), nullptr, "long", RRF_RT_ANY | RRF_ZEROONFAILURE, nullptr, data, &size),
              ERROR_MORE_DATA);

    EXPECT_EQ(size, 32u);
    EXPECT_EQ(std::string(data, sizeof data), std::string(sizeof data, '\0'));
}

}  // namespace
