// Enumeration of subkeys and values, name buffers, and the key summary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "registry_test_util.h"

using namespace registry_test;

namespace {

// Stops at the first status other than success, normally ERROR_NO_MORE_ITEMS; the length is reset
// on each round because every call overwrites it with the name's length.
std::vector<std::string> ValueNames(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[64];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, length);
    }
}

TEST(Enumeration, SubKeysComeInCaseInsensitiveNameOrder)
{
    // Setup
    UniqueKey base = Fresh("EnumKeys");
    // Created in mixed case and out of order; the expected list shows that enumeration compares
    // names without case, e.g. "a" before "A1" before "b".
    for (const char* name : {"b", "C", "a", "B2", "\xC3\xA4" /* ä */, "A1"})
        ASSERT_TRUE(Create(base.get(), name));

    // Exercise
    std::vector<std::string> names = SubKeyNames(base.get());
    char name[8];
    // Index 6 is one past the last of the six subkeys.
    LSTATUS past = RegEnumKeyA(base.get(), 6, name, sizeof name);
    // The legacy form takes a plain buffer size with no length to return; index 1 is "A1".
    LSTATUS legacy = RegEnumKeyA(base.get(), 1, name, sizeof name);

    // Verification
    EXPECT_EQ(names, (std::vector<std::string> {"a", "A1", "b", "B2", "C", "\xC3\xA4"}));
    EXPECT_EQ(past, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(legacy, ERROR_SUCCESS);
    EXPECT_STREQ(name, "A1");
}

TEST(Enumeration, ValuesComeInTheOrderTheyWereFirstSet)
{
    // Setup
    UniqueKey key = Fresh("EnumValues");
    // The empty name is an ordinary value and takes its own place in the order.
    for (const char* name : {"zeta", "alpha", "", "mid"})
        ASSERT_EQ(SetBytes(key.get(), name, REG_SZ, Bytes("x\0")), ERROR_SUCCESS);

    // Exercise: setting again keeps the place, deleting leaves the others in order.
    std::vector<std::string> first = ValueNames(key.get());
    // "ZETA" folds to the same name as "zeta": the existing value is changed in place, keeping its
    // spelling and first position even though its type changes.
    ASSERT_EQ(SetBytes(key.get(), "ZETA", REG_DWORD, Bytes("\0\0\0\0")), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key.get(), "alpha"), ERROR_SUCCESS);
    // Deleted and then set again, "alpha" counts as new and moves to the end.
    ASSERT_EQ(SetBytes(key.get(), "alpha", REG_SZ, Bytes("x\0")), ERROR_SUCCESS);

    // Verification
    EXPECT_EQ(first, (std::vector<std::string> {"zeta", "alpha", "", "mid"}));
    EXPECT_EQ(ValueNames(key.get()), (std::vector<std::string> {"zeta", "", "mid", "alpha"}));
}

TEST(Enumeration, NameBuffersCountTheTerminator)
{
    // Setup: a subkey and a value, both named with 5 characters.
    UniqueKey key = Fresh("EnumBuffers");
    ASSERT_TRUE(Create(key.get(), "fives"));
    ASSERT_EQ(SetBytes(key.get(), "fives", REG_SZ, Bytes("data\0")), ERROR_SUCCESS);

    // 5 leaves no room for the terminator of a 5-character name; 6 fits it exactly.
    for (DWORD capacity : {5u, 6u}) {
        // Exercise
        char keyName[8] = "#######";
        char valueName[8] = "#######";
        DWORD keyLength = capacity, valueLength = capacity;
        LSTATUS keyStatus = RegEnumKeyExA(key.get(), 0, keyName, &keyLength, nullptr, nullptr, nullptr, nullptr);
        LSTATUS valueStatus = RegEnumValueA(key.get(), 0, valueName, &valueLength, nullptr, nullptr, nullptr, nullptr);

        // Verification: 5 characters need a buffer of 6.
        bool fits = capacity == 6;
        EXPECT_EQ(keyStatus, fits ? ERROR_SUCCESS : ERROR_MORE_DATA) << capacity;
        EXPECT_EQ(valueStatus, fits ? ERROR_SUCCESS : ERROR_MORE_DATA) << capacity;
        // On success the length excludes the terminator; on ERROR_MORE_DATA it stays at the
        // capacity passed in.
        EXPECT_EQ(keyLength, fits ? 5u : capacity) << capacity;
        EXPECT_EQ(valueLength, fits ? 5u : capacity) << capacity;
        EXPECT_STREQ(keyName, fits ? "fives" : "#######") << capacity;
        EXPECT_STREQ(valueName, fits ? "fives" : "#######") << capacity;
    }
}

TEST(Enumeration, ValueDataFollowsTheQueryRules)
{
    UniqueKey key = Fresh("EnumData");
    // Stored without a terminator: 12 bytes of REG_SZ.
    ASSERT_EQ(SetBytes(key.get(), "v", REG_SZ, "unterminated"), ERROR_SUCCESS);
    char name[8];
    char data[32];
    DWORD type = 0;

    // 4 bytes are too few; the required size reported is 13, the stored 12 plus the NUL a query
    // adds.
    DWORD nameLength = sizeof name, size = 4;
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 13u);
    nameLength = sizeof name, size = 0;
    // Null data with a size asks for the size alone and succeeds.
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &nameLength, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 13u);
    nameLength = sizeof name, size = sizeof data;
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    // The data handed back gains the terminator that the stored bytes lack.
    EXPECT_EQ(std::string(data, size), Bytes("unterminated\0"));
    EXPECT_EQ(type, REG_SZ);
    nameLength = sizeof name;
    // Data without a size pointer cannot be bounded, so the call is refused.
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data), nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST(Enumeration, QueryInfoCountsAndMeasures)
{
    // Setup
    UniqueKey key = Fresh("Info");
    // Three direct subkeys; the longest name is "a-longer-name", 13 bytes.
    for (const char* name : {"short", "a-longer-name", "mid-size"})
        ASSERT_TRUE(Create(key.get(), name));
    // Only direct children count, so the key below "short" changes neither the count nor the
    // maximum.
    ASSERT_TRUE(Create(key.get(), "short\\not-counted-below-a-subkey"));
    // 40 bytes of REG_BINARY make the largest value; "value-name" (10 bytes) is the longest value
    // name.
    ASSERT_EQ(SetBytes(key.get(), "v", REG_BINARY, std::string(40, 'b')), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key.get(), "value-name", REG_DWORD, Bytes("\0\0\0\0")), ERROR_SUCCESS);

    // Exercise
    char keyClass[8] = "#######";
    DWORD classLength = sizeof keyClass;
    // maxClass starts at 9 so the test can see the call reset it to 0.
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValue = 0, security = 9;
    FILETIME written {};
    ASSERT_EQ(RegQueryInfoKeyA(key.get(), keyClass, &classLength, nullptr, &subKeys, &maxSubKey, &maxClass, &values,
                               &maxValueName, &maxValue, &security, &written),
              ERROR_SUCCESS);

    // Verification
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(maxSubKey, 13u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 10u);
    EXPECT_EQ(maxValue, 40u);
    // A key has no class: zero length and an empty string.
    EXPECT_EQ(classLength, 0u);
    EXPECT_STREQ(keyClass, "");
    EXPECT_EQ(maxClass, 0u);
    // A time stamp after 2020-01-01 (FILETIME 132223104000000000).
    uint64_t stamp = (uint64_t {written.dwHighDateTime} << 32) | written.dwLowDateTime;
    EXPECT_GT(stamp, 132223104000000000u);
}

TEST(Enumeration, EmptyKeyHasNothingToEnumerate)
{
    UniqueKey key = Fresh("Empty");
    char name[8];
    DWORD length = sizeof name;
    // Index 0 of an empty key is already past the end, for subkeys and for values alike.
    EXPECT_EQ(RegEnumKeyExA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // A null name buffer is refused even on an empty key, so the parameter check comes before the
    // enumeration.
    EXPECT_EQ(RegEnumKeyExA(key.get(), 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

}  // namespace
