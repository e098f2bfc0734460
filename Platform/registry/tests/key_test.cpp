// Keys: create and open with their dispositions, path and name rules, case rules, delete rules,
// access rights, bad and closed handles, handles to deleted keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "registry_test_util.h"

using namespace registry_test;

namespace {

// The handle starts out non-null so that a failed open is seen to clear it; a successful one is
// closed right away so no case leaks a handle.
LSTATUS OpenStatus(HKEY parent, const char* path)
{
    HKEY key = reinterpret_cast<HKEY>(0x1234);
    LSTATUS status = RegOpenKeyExA(parent, path, 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    else
        EXPECT_EQ(key, nullptr) << "a failed open leaves a null handle";
    return status;
}

TEST(Keys, CreateReportsWhetherTheKeyIsNewAndMakesEveryMissingKey)
{
    // Setup
    RegDeleteTreeA(HKEY_CURRENT_USER, "Made");
    // The ignored RegDeleteTreeA above clears a tree left from an earlier run, so the first create
    // must report a new key.
    HKEY first = nullptr, second = nullptr;
    DWORD firstDisposition = 0, secondDisposition = 0;

    // Exercise
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Made\\On\\The\\Way", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &first, &firstDisposition),
              ERROR_SUCCESS);
    // Every component of the path differs in case and no options are given, yet the same key is
    // opened; its handle is still a distinct one.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "made\\on\\the\\WAY", 0, nullptr, 0, KEY_READ, nullptr, &second,
                              &secondDisposition),
              ERROR_SUCCESS);

    // Verification
    EXPECT_EQ(firstDisposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(secondDisposition, REG_OPENED_EXISTING_KEY);
    EXPECT_NE(first, second);
    // Creating the deep path also made each intermediate key.
    for (const char* path : {"Made", "Made\\On", "Made\\On\\The"})
        EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, path), ERROR_SUCCESS) << path;
    EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
}

TEST(Keys, EmptySubKeyOpensTheKeyItself)
{
    UniqueKey key = Fresh("Itself");
    ASSERT_TRUE(key);
    ASSERT_EQ(SetBytes(key.get(), "v", REG_SZ, Bytes("x\0")), ERROR_SUCCESS);

    // The Ex forms give a new handle, the legacy forms the same one.
    HKEY opened = nullptr, created = nullptr, legacyOpened = nullptr, legacyCreated = nullptr;
    DWORD disposition = 0;
    // An empty string and a null subkey both name the key itself.
    EXPECT_EQ(RegOpenKeyExA(key.get(), "", 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(key.get(), nullptr, 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExA(key.get(), "", 0, nullptr, 0, KEY_READ, nullptr, &created, &disposition), ERROR_SUCCESS);
    // The legacy forms hand back the very handle they were given, so only the two Ex handles are
    // closed here; UniqueKey closes the shared one.
    EXPECT_EQ(RegOpenKeyA(key.get(), nullptr, &legacyOpened), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyA(key.get(), "", &legacyCreated), ERROR_SUCCESS);

    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(QueryBytes(opened, "v").bytes, Bytes("x\0"));
    EXPECT_EQ(QueryBytes(created, "v").bytes, Bytes("x\0"));
    EXPECT_EQ(legacyOpened, key.get());
    EXPECT_EQ(legacyCreated, key.get());
    RegCloseKey(opened);
    RegCloseKey(created);
}

// open is the status expected from opening the same path after the create attempt.
struct PathCase {
    const char* path;
    LSTATUS create;
    LSTATUS open;  // after the create
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, DecideWhatCreateAndOpenDo)
{
    // Setup
    UniqueKey base = Fresh("Paths");
    ASSERT_TRUE(base);

    // Exercise
    HKEY key = nullptr;
    // The created handle is closed at once; only the statuses are compared.
    LSTATUS created = RegCreateKeyExA(base.get(), GetParam().path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
    if (created == ERROR_SUCCESS)
        RegCloseKey(key);
    LSTATUS opened = OpenStatus(base.get(), GetParam().path);

    // Verification
    EXPECT_EQ(created, GetParam().create);
    EXPECT_EQ(opened, GetParam().open);
}

// 255 characters are the longest name allowed, and 256 are one too many.
const std::string k255(255, 'n');
const std::string k256(256, 'n');
// 255 UTF-16 code units of two UTF-8 bytes each, and a character outside the BMP (two units).
std::string Repeat(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}
// 510 UTF-8 bytes that count as 255 characters pass, so the limit counts UTF-16 units, not bytes;
// the second string is 254 + 2 = 256 units and is refused.
const std::string kWide255 = Repeat("\xC3\xA9", 255);
const std::string kAstral256 = Repeat("\xC3\xA9", 254) + "\xF0\x90\x90\x80";

// A trailing separator is accepted, while a leading or doubled one is a bad path; an overlong name
// is ERROR_INVALID_PARAMETER, and create and open agree in each case.
INSTANTIATE_TEST_SUITE_P(Cases, PathRules,
                         ::testing::Values(PathCase {"plain", ERROR_SUCCESS, ERROR_SUCCESS},
                                           PathCase {"trailing\\", ERROR_SUCCESS, ERROR_SUCCESS},
                                           PathCase {"\\leading", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
                                           PathCase {"double\\\\slash", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
                                           PathCase {k255.c_str(), ERROR_SUCCESS, ERROR_SUCCESS},
                                           PathCase {k256.c_str(), ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
                                           PathCase {kWide255.c_str(), ERROR_SUCCESS, ERROR_SUCCESS},
                                           PathCase {kAstral256.c_str(), ERROR_INVALID_PARAMETER,
                                                     ERROR_INVALID_PARAMETER}));

TEST(Keys, OpeningAMissingKeyFails)
{
    // A missing key deeper in the path fails with the same status as a missing key at the top.
    EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, "Nowhere"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, "Nowhere\\Deeper"), ERROR_FILE_NOT_FOUND);
}

TEST(Keys, RootsAreSeparateTrees)
{
    // Created under one root only; each of the other three roots must not find it.
    ASSERT_TRUE(Create(HKEY_CLASSES_ROOT, "OnlyHere"));
    EXPECT_EQ(OpenStatus(HKEY_CLASSES_ROOT, "OnlyHere"), ERROR_SUCCESS);
    for (HKEY other : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        EXPECT_EQ(OpenStatus(other, "OnlyHere"), ERROR_FILE_NOT_FOUND);
}

struct NamePair {
    const char* created;
    const char* opened;
    bool same;
};

class CaseRules : public ::testing::TestWithParam<NamePair> {};

TEST_P(CaseRules, MatchNamesLikeThePlatform)
{
    // Setup: a fresh parent per case.
    std::string parent = std::string("Case\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The parent is named after the instantiated test, so each case starts from an empty key of
    // its own.
    UniqueKey base = Fresh(parent);
    ASSERT_TRUE(base);
    ASSERT_TRUE(Create(base.get(), GetParam().created));

    // Exercise
    LSTATUS opened = OpenStatus(base.get(), GetParam().opened);

    // Verification: the key matches or not, and keeps the case it was created with.
    EXPECT_EQ(opened, GetParam().same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    // The one subkey keeps the spelling it was created with, whatever spelling opened it.
    EXPECT_EQ(SubKeyNames(base.get()), std::vector<std::string> {GetParam().created});
}

// The cases marked true differ only in case; the false ones need a one-to-many case mapping, lie
// outside the BMP, or differ where a SQL LIKE pattern would match, so lookups must compare
// exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseRules,
    ::testing::Values(NamePair {"MixedCase", "mixedcase", true}, NamePair {"lower", "LOWER", true},
                      NamePair {"\xC3\x84rger", "\xC3\xA4RGER", true},                          // Ärger / äRGER
                      NamePair {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82", true},  // ΣΙΣ / σις
                      NamePair {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", true},  // Москва / МОСКВА
                      NamePair {"stra\xC3\x9F"
                                "e",
                                "STRASSE", false},                               // ß is not SS
                      NamePair {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},  // outside the BMP
                      NamePair {"a_b", "aXb", false}, NamePair {"100%", "100", false}));

TEST(Keys, OddNamesAreStoredAndFoundAsGiven)
{
    // Quotes, SQL punctuation, LIKE wildcards, spaces, the longest allowed name and a
    // brace-wrapped identifier all have to round-trip unchanged.
    const std::vector<std::string> names = {"quote'single",
                                            "quote\"double",
                                            "x'); DROP TABLE registry_keys; --",
                                            "semi;colon",
                                            "per%cent",
                                            "under_score",
                                            "space d",
                                            "*",
                                            "?",
                                            "\xE2\x82\xAC",
                                            std::string(255, 'z'),
                                            "{00000000-0000-0000-C000-000000000046}"};
    UniqueKey base = Fresh("Odd");
    ASSERT_TRUE(base);
    // A key outside the base, which must still exist once every odd name has been used.
    ASSERT_TRUE(Create(HKEY_CURRENT_USER, "OddSentinel"));
    for (const std::string& name : names) {
        UniqueKey key = Create(base.get(), name);
        ASSERT_TRUE(key) << name;
        // Each name serves as both the key's name and its value's name, with the name itself plus
        // a NUL as the data.
        EXPECT_EQ(SetBytes(key.get(), name.c_str(), REG_SZ, name + '\0'), ERROR_SUCCESS) << name;
    }
    for (const std::string& name : names) {
        UniqueKey key = Open(base.get(), name, KEY_READ);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(QueryBytes(key.get(), name.c_str()).bytes, name + '\0') << name;
    }
    // One subkey per name, so no two of them collided.
    EXPECT_EQ(SubKeyNames(base.get()).size(), names.size());
    EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, "OddSentinel"), ERROR_SUCCESS) << "nothing else was touched";
}

TEST(Keys, DeleteKeyRemovesOnlyAKeyWithoutSubKeys)
{
    // Setup
    UniqueKey base = Fresh("Delete");
    ASSERT_TRUE(Create(base.get(), "Parent\\Child"));
    UniqueKey leaf = Create(base.get(), "Leaf");
    ASSERT_EQ(SetBytes(leaf.get(), "v", REG_DWORD, Bytes("\1\0\0\0")), ERROR_SUCCESS);

    // Exercise and verification
    EXPECT_EQ(RegDeleteKeyA(base.get(), "Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(base.get(), "Missing"), ERROR_FILE_NOT_FOUND);
    // Unlike open, delete takes no null subkey.
    EXPECT_EQ(RegDeleteKeyA(base.get(), nullptr), ERROR_INVALID_PARAMETER);
    // A path of several components, matched without case, deletes only the last key, after which
    // Parent has no subkeys and can go.
    EXPECT_EQ(RegDeleteKeyA(base.get(), "parent\\CHILD"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(base.get(), "Parent"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(base.get(), "Leaf"), ERROR_SUCCESS);
    EXPECT_TRUE(SubKeyNames(base.get()).empty());
    // A re-created key starts empty.
    UniqueKey again = Create(base.get(), "Leaf");
    // Deleting the key took its values too, so the new key starts without "v".
    EXPECT_EQ(QueryBytes(again.get(), "v").status, ERROR_FILE_NOT_FOUND);
}

TEST(Keys, RootsCannotBeDeleted)
{
    // Both delete forms refuse a predefined root handle.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
        EXPECT_EQ(RegDeleteKeyA(root, ""), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteTreeA(root, ""), ERROR_ACCESS_DENIED);
    }
    // A handle opened on a root with an empty path names the root as well and is refused the same
    // way.
    UniqueKey root = Open(HKEY_LOCAL_MACHINE, "");
    ASSERT_TRUE(root);
    EXPECT_EQ(RegDeleteKeyA(root.get(), ""), ERROR_ACCESS_DENIED);
}

TEST(Keys, DeleteTreeRemovesTheSubtreeOrWithoutSubKeyEverythingBelow)
{
    // Setup
    UniqueKey base = Fresh("Tree");
    // Each key made along these paths gets a value, so the test can check that values go with
    // their keys.
    for (const char* path : {"A\\B\\C", "A\\B2", "Other"}) {
        UniqueKey key = Create(base.get(), path);
        ASSERT_EQ(SetBytes(key.get(), "v", REG_SZ, Bytes("v\0")), ERROR_SUCCESS);
    }
    ASSERT_EQ(SetBytes(base.get(), "own", REG_SZ, Bytes("own\0")), ERROR_SUCCESS);

    // Exercise: the subtree A, then everything below the base.
    EXPECT_EQ(RegDeleteTreeA(base.get(), "a"), ERROR_SUCCESS);
    std::vector<std::string> afterSubtree = SubKeyNames(base.get());
    EXPECT_EQ(RegDeleteTreeA(base.get(), "a"), ERROR_FILE_NOT_FOUND);
    // A null subkey empties the base of subkeys and values but keeps the base itself.
    EXPECT_EQ(RegDeleteTreeA(base.get(), nullptr), ERROR_SUCCESS);

    // Verification: the base itself stays, without subkeys or values.
    EXPECT_EQ(afterSubtree, std::vector<std::string> {"Other"});
    EXPECT_TRUE(SubKeyNames(base.get()).empty());
    EXPECT_EQ(QueryBytes(base.get(), "own").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, "Tree"), ERROR_SUCCESS);
}

// One entry per operation whose access check is tested.
enum class Call {
    QueryValue,
    SetValue,
    DeleteValue,
    CreateSubKey,
    EnumKeys,
    EnumValues,
    QueryInfo,
    DeleteSelf,
    DeleteTree
};

struct RightsCase {
    REGSAM access;
    Call call;
    LSTATUS expected;
};

class AccessRights : public ::testing::TestWithParam<RightsCase> {};

// Works on the names the setup creates, value "v" and subkey "Sub", and creates "w" and "New" as
// needed.
LSTATUS Perform(Call call, HKEY key)
{
    char name[64];
    DWORD length = sizeof name;
    HKEY sub = nullptr;
    switch (call) {
    case Call::QueryValue:
        return QueryBytes(key, "v").status;
    case Call::SetValue:
        return SetBytes(key, "w", REG_SZ, Bytes("w\0"));
    case Call::DeleteValue:
        return RegDeleteValueA(key, "v");
    case Call::CreateSubKey: {
        LSTATUS status = RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
        if (status == ERROR_SUCCESS)
            RegCloseKey(sub);
        return status;
    }
    case Call::EnumKeys:
        return RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    case Call::EnumValues:
        return RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    case Call::QueryInfo:
        return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    case Call::DeleteSelf:
        // The empty subkey deletes the key behind the handle itself.
        return RegDeleteKeyA(key, "");
    case Call::DeleteTree:
        return RegDeleteTreeA(key, nullptr);
    }
    // Reached only for a value outside the enum.
    return -1;
}

TEST_P(AccessRights, AreCheckedOnEveryCall)
{
    // Setup: a key with a value and a subkey, opened with the rights of the case.
    UniqueKey full = Fresh("Rights\\Key");
    ASSERT_TRUE(full);
    ASSERT_EQ(SetBytes(full.get(), "v", REG_SZ, Bytes("v\0")), ERROR_SUCCESS);
    // A key that has a subkey cannot be deleted, so DeleteSelf gets none.
    if (GetParam().call != Call::DeleteSelf) {
        ASSERT_TRUE(Create(full.get(), "Sub"));
    }
    // A second handle to the same key, opened with only the rights under test.
    UniqueKey limited = Open(HKEY_CURRENT_USER, "Rights\\Key", GetParam().access);
    ASSERT_TRUE(limited);

    // Exercise and verification
    EXPECT_EQ(Perform(GetParam().call, limited.get()), GetParam().expected);
    // Removes the whole tree afterwards, whatever happened to the key.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Rights");
}

// Each right appears with a call it allows and a call it refuses; deleting needs more than
// KEY_READ | KEY_WRITE, generic read maps to read access, maximum allowed grants deletion, and 0
// grants nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessRights,
    ::testing::Values(RightsCase {KEY_READ, Call::QueryValue, ERROR_SUCCESS},
                      RightsCase {KEY_WRITE, Call::QueryValue, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_WRITE, Call::SetValue, ERROR_SUCCESS},
                      RightsCase {KEY_READ, Call::SetValue, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_SET_VALUE, Call::DeleteValue, ERROR_SUCCESS},
                      RightsCase {KEY_READ, Call::DeleteValue, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_CREATE_SUB_KEY, Call::CreateSubKey, ERROR_SUCCESS},
                      RightsCase {KEY_READ, Call::CreateSubKey, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_ENUMERATE_SUB_KEYS, Call::EnumKeys, ERROR_SUCCESS},
                      RightsCase {KEY_QUERY_VALUE, Call::EnumKeys, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_QUERY_VALUE, Call::EnumValues, ERROR_SUCCESS},
                      RightsCase {KEY_ENUMERATE_SUB_KEYS, Call::EnumValues, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_QUERY_VALUE, Call::QueryInfo, ERROR_SUCCESS},
                      RightsCase {KEY_SET_VALUE, Call::QueryInfo, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_ALL_ACCESS, Call::DeleteSelf, ERROR_SUCCESS},
                      RightsCase {KEY_WRITE | KEY_READ, Call::DeleteSelf, ERROR_ACCESS_DENIED},
                      RightsCase {KEY_ALL_ACCESS, Call::DeleteTree, ERROR_SUCCESS},
                      RightsCase {KEY_READ | KEY_WRITE, Call::DeleteTree, ERROR_ACCESS_DENIED},
                      RightsCase {0x80000000 /* generic read */, Call::QueryValue, ERROR_SUCCESS},
                      RightsCase {0x80000000 /* generic read */, Call::SetValue, ERROR_ACCESS_DENIED},
                      RightsCase {0x02000000 /* maximum allowed */, Call::DeleteTree, ERROR_SUCCESS},
                      RightsCase {0, Call::QueryValue, ERROR_ACCESS_DENIED}));

// Every function that takes a key, called with `key`.
std::vector<std::pair<const char*, LSTATUS>> CallEverything(HKEY key)
{
    // All the calls share these buffers; a braced list runs its elements from left to right, so
    // the calls happen in the order shown.
    char buffer[64];
    DWORD length = sizeof buffer;
    DWORD size = sizeof buffer;
    LONG legacySize = sizeof buffer;
    HKEY out = nullptr;
    FILETIME time {};
    // When the handle is bad or deleted, every call must fail before writing to out or the
    // buffers.
    return {
        {"RegCreateKeyExA", RegCreateKeyExA(key, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr)},
        {"RegCreateKeyA", RegCreateKeyA(key, "x", &out)},
        {"RegOpenKeyExA", RegOpenKeyExA(key, "", 0, KEY_READ, &out)},
        {"RegOpenKeyA", RegOpenKeyA(key, "x", &out)},
        {"RegSetValueExA", RegSetValueExA(key, "v", 0, REG_BINARY, reinterpret_cast<const BYTE*>("a"), 1)},
        {"RegQueryValueExA", RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size)},
        {"RegGetValueA", RegGetValueA(key, nullptr, "v", RRF_RT_ANY, nullptr, buffer, &size)},
        {"RegSetValueA", RegSetValueA(key, nullptr, REG_SZ, "a", 1)},
        {"RegQueryValueA", RegQueryValueA(key, nullptr, buffer, &legacySize)},
        {"RegDeleteValueA", RegDeleteValueA(key, "v")},
        {"RegDeleteKeyA", RegDeleteKeyA(key, "x")},
        {"RegDeleteTreeA", RegDeleteTreeA(key, nullptr)},
        {"RegEnumKeyExA", RegEnumKeyExA(key, 0, buffer, &length, nullptr, nullptr, nullptr, &time)},
        {"RegEnumKeyA", RegEnumKeyA(key, 0, buffer, sizeof buffer)},
        {"RegEnumValueA", RegEnumValueA(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr)},
        {"RegQueryInfoKeyA", RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr)},
        {"RegFlushKey", RegFlushKey(key)},
    };
}

TEST(Handles, BadOrClosedHandlesAreRefusedEverywhere)
{
    // Setup: a handle that was open once.
    HKEY closed = nullptr;
    // The handle value stays in `closed` after the close, for use as a stale handle.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Closed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &closed, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // A new handle may take the same slot; the old value still does not reach it.
    UniqueKey reused = Fresh("Closed");

    // Each of these values must be refused by every call, RegCloseKey included.
    const std::vector<std::pair<const char*, HKEY>> bad = {
        {"null", nullptr},
        {"closed", closed},
        {"made up", reinterpret_cast<HKEY>(0x12345678)},
        {"odd", reinterpret_cast<HKEY>(0x1000000005)},
        {"unknown predefined", reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000010u)))},
        {"high bits", reinterpret_cast<HKEY>(0x7FFFFFFF00000004)},
    };
    for (const auto& [what, key] : bad) {
        for (const auto& [function, status] : CallEverything(key))
            EXPECT_EQ(status, ERROR_INVALID_HANDLE) << function << " with a " << what << " handle";
        EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << what;
    }
    // The new key, which may share the old slot, still works after all the calls that used the
    // stale value.
    EXPECT_EQ(OpenStatus(reused.get(), ""), ERROR_SUCCESS);
}

TEST(Handles, PredefinedKeysNeverClose)
{
    // Both the platform's sign-extended value and its 32-bit form name the root.
    HKEY narrow = reinterpret_cast<HKEY>(uintptr_t {0x80000001u});
    ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Predefined"));
    // Closing a predefined root succeeds but leaves it usable.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, "Predefined"), ERROR_SUCCESS);
    EXPECT_EQ(OpenStatus(narrow, "Predefined"), ERROR_SUCCESS);
    // The predefined constants are sign-extended to 64 bits.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT), uintptr_t {0xFFFFFFFF80000000u});
}

TEST(Handles, KeyDeletedBehindAHandleReportsKeyDeleted)
{
    // Setup: a handle to a key, which another handle then deletes with its parent.
    UniqueKey doomed = Fresh("Doomed\\Key");
    ASSERT_TRUE(doomed);
    // The key is deleted through its parent's path while its own handle stays open.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Doomed"), ERROR_SUCCESS);
    // The same path made again is another key.
    UniqueKey successor = Fresh("Doomed\\Key");
    ASSERT_TRUE(successor);

    // Exercise and verification
    for (const auto& [function, status] : CallEverything(doomed.get()))
        EXPECT_EQ(status, ERROR_KEY_DELETED) << function;
    // Closing a handle to a deleted key still succeeds; release keeps UniqueKey from closing it a
    // second time.
    EXPECT_EQ(RegCloseKey(doomed.release()), ERROR_SUCCESS);
    // Had the old handle resolved to the new key, the creates in CallEverything would have made
    // "x" below it.
    EXPECT_TRUE(SubKeyNames(successor.get()).empty()) << "the calls on the old handle made nothing";
}

TEST(Handles, ParametersThatCannotBeUsedAreRefused)
{
    HKEY out = nullptr;
    // A null out-handle is refused before anything is created.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "P", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // Unlike open, create does not accept a null subkey.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    // Option 1 is refused, so only non-volatile keys can be created.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "P", 0, nullptr, 1 /* volatile */, KEY_READ, nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "P", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "P", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "P", nullptr), ERROR_INVALID_PARAMETER);
    // None of the refused calls left a key "P" behind.
    EXPECT_EQ(OpenStatus(HKEY_CURRENT_USER, "P"), ERROR_FILE_NOT_FOUND) << "nothing was created";
}

}  // namespace
