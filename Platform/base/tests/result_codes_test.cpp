// The one list of result codes: its rows are sound (unique names, values in each family's range),
// lookups find a code's row by value, also through HRESULT_FROM_WIN32, and the names in failure
// messages come from it.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/result_codes.h"
#include "testing/result_names.h"

namespace {

// Each Row holds one entry of a result-code list, with the value widened to uint32_t so that
// status codes with bit 31 set compare as unsigned numbers.
struct Row {
    std::string name;
    uint32_t value;
    std::string sentence;
};

// FLX_ROW turns each list entry into a braced Row followed by a comma, so the list macros expand
// straight into vector elements, and #name makes each row's name the identifier exactly as
// spelled.
#define FLX_ROW(name, value, sentence) Row {#name, static_cast<uint32_t>(value), sentence},
const std::vector<Row> kSystemErrors = {FLX_SYSTEM_ERRORS(FLX_ROW)};
const std::vector<Row> kStatusCodes = {FLX_STATUS_CODES(FLX_ROW)};
#undef FLX_ROW

TEST(ResultCodes, EveryRowHasAUniqueNameASentenceAndAValueOfItsFamily)
{
    std::set<std::string> names;
    // Names must be unique across both lists together, so one set is shared by both loops.
    for (const auto* list : {&kSystemErrors, &kStatusCodes})
        for (const Row& row : *list) {
            EXPECT_TRUE(names.insert(row.name).second) << row.name << " is listed twice";
            EXPECT_FALSE(row.sentence.empty()) << row.name;
        }
    for (const Row& row : kSystemErrors)
        EXPECT_LE(row.value, 0xFFFFu) << row.name << ": a system error code fits 16 bits";
    for (const Row& row : kStatusCodes)
        EXPECT_TRUE(row.value <= 1 || (row.value & 0x80000000u)) << row.name << ": a failure has the severity bit";
}

TEST(ResultCodes, EachRowIsFoundByItsValue)
{
    for (const Row& row : kSystemErrors) {
        const platform::ResultCode* found = platform::FindSystemError(row.value);
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->name, row.name);
    }
    for (const Row& row : kStatusCodes) {
        // One value may appear in several rows, so the row's own name is passed as the preferred
        // name to pick that row; the SELFREG_E_ check below shows that a name prefix also selects
        // a row.
        const platform::ResultCode* found = platform::FindStatusCode(static_cast<HRESULT>(row.value), row.name);
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->name, row.name) << "a preferred name picks the row among rows of one value";
    }
}

struct NameCase {
    HRESULT code;
    const char* expected;
};

TEST(ResultCodes, StatusCodeNamesGiveNameAndNumber)
{
    // Listed codes print as the name followed by eight hex digits, and HRESULT_FROM_WIN32 of a
    // listed system error takes that error's name. An unlisted code prints only its number:
    // HRESULT_FROM_WIN32(1234) is 0x80070000 | 0x4D2, giving "0x800704D2".
    const NameCase kCases[] = {
        {E_NOINTERFACE, "E_NOINTERFACE (0x80004002)"},
        {E_ACCESSDENIED, "E_ACCESSDENIED (0x80070005)"},  // a listed status code before its system error
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND (0x80070002)"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION (0x80040200)"},  // the first of a shared number
        {HRESULT_FROM_WIN32(1234), "0x800704D2"},
        {static_cast<HRESULT>(0x8BADF00Du), "0x8BADF00D"},
    };
    for (const NameCase& test : kCases)
        EXPECT_EQ(platform::StatusCodeName(test.code), test.expected);
    EXPECT_STREQ(platform::FindStatusCode(SELFREG_E_TYPELIB, "SELFREG_E_")->name, "SELFREG_E_TYPELIB");
    // System error names carry the number in decimal, 126 here, and an unlisted error gives only
    // the bare number.
    EXPECT_EQ(platform::SystemErrorName(ERROR_MOD_NOT_FOUND), "ERROR_MOD_NOT_FOUND (126)");
    EXPECT_EQ(platform::SystemErrorName(4321), "4321");
}

TEST(ResultCodes, AFailedComparisonNamesBothCodes)
{
    ::testing::AssertionResult result = platform::testing::SameStatusCode("hr", "S_OK", E_NOINTERFACE, S_OK);
    ASSERT_FALSE(result);
    EXPECT_STREQ(result.message(), "hr is E_NOINTERFACE (0x80004002), expected S_OK = S_OK (0x00000000)");
    EXPECT_HRESULT_EQ(E_POINTER, E_POINTER);
}

}  // namespace
