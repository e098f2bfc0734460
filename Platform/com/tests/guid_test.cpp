// GUID text, class names and task memory.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "com_test_support.h"

using namespace comtest;

namespace {

// Every field has distinct hex digits, so kSampleText shows how each field is written: the first
// three as numbers, the last eight bytes in array order.
constexpr GUID kSample = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
constexpr char16_t kSampleText[] = u"{0123ABCD-4567-89EF-FEDC-BA9876543210}";
constexpr CLSID kNamedClass = {0xB9D9BAB5, 0x64C1, 0x4FFB, {0xBA, 0x98, 0xD8, 0x39, 0x54, 0x14, 0xFF, 0x49}};

// Frees, at scope end and also after a failed ASSERT, a string that the tested functions allocate
// with the task allocator.
struct TaskString {
    LPOLESTR text = nullptr;
    ~TaskString() { CoTaskMemFree(text); }
};

}  // namespace

TEST(GuidText, FormatsUpperCaseWithBraces)
{
    // StringFromGUID2 writes 38 characters and a NUL, and needs room for all of them.
    struct Case {
        int capacity;
        int expected;
    };
    // Capacities 40 and 39 both succeed and return 39, the count including the NUL. Capacity 38
    // leaves no room for the NUL, so the call returns 0 and writes nothing, as buffer[0] still
    // holding '#' shows.
    for (const Case& c : {Case {40, 39}, Case {39, 39}, Case {38, 0}, Case {0, 0}}) {
        SCOPED_TRACE(c.capacity);
        char16_t buffer[41];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(StringFromGUID2(kSample, buffer, c.capacity), c.expected);
        if (c.expected) {
            EXPECT_EQ(std::u16string(buffer), kSampleText);
        } else {
            EXPECT_EQ(buffer[0], u'#');
        }
    }
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);

    TaskString text;
    ASSERT_EQ(StringFromCLSID(kSample, &text.text), S_OK);
    EXPECT_EQ(std::u16string(text.text), kSampleText);
    EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_INVALIDARG);
}

TEST(GuidText, ParsesExactlyTheBracedForm)
{
    struct Case {
        const char16_t* text;
        HRESULT clsidResult;
        HRESULT iidResult;
        GUID expected;
    };
    const Case cases[] = {
        {kSampleText, S_OK, S_OK, kSample},
        {u"{0123abcd-4567-89ef-fedc-ba9876543210}", S_OK, S_OK, kSample},
        {nullptr, S_OK, S_OK, GUID_NULL},
        {u"{0123ABCD-4567-89EF-FEDC-BA9876543210", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{0123ABCD-4567-89EF-FEDC-BA9876543210}x", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{0123ABCD-4567-89EF-FEDC-BA987654321}", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{0123ABCD-4567-89EF-FEDCBA-98765432100}", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{0123ABCD-4567-89EF-FEDC-BA987654321G}", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{0123ABCD 4567-89EF-FEDC-BA9876543210}", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{+123ABCD-4567-89EF-FEDC-BA9876543210}", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"{", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        // Not braced: a ProgID for CLSIDFromString, and none of these is registered.
        {u"0123ABCD-4567-89EF-FEDC-BA9876543210", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
        {u"Unknown.Class.1", CO_E_CLASSSTRING, E_INVALIDARG, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
        // Each output starts as kNamedClass, so a call that left it untouched would fail the check
        // against `expected`. A null text gives S_OK and GUID_NULL, and every refused text also
        // gives GUID_NULL.
        CLSID clsid = kNamedClass;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.clsidResult);
        EXPECT_EQ(clsid, c.expected);
        IID iid = kNamedClass;
        EXPECT_EQ(IIDFromString(c.text, &iid), c.iidResult);
        EXPECT_EQ(iid, c.expected);
    }
    EXPECT_EQ(CLSIDFromString(kSampleText, nullptr), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(kSampleText, nullptr), E_INVALIDARG);
}

TEST(ClassNames, ProgIdAndClassIdentifierRoundTrip)
{
    // Setup
    RegisterClass(kNamedClass, "/nowhere/named.so", "Named.Class.1");
    // A ProgID whose CLSID value is no GUID, and a key deeper down that a name with a key
    // separator would reach.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Broken.Class\\CLSID", REG_SZ, "not a guid", 10), ERROR_SUCCESS);
    // The value is kNamedClass's braced text, 38 characters without the NUL. A lookup of
    // "Outer\\Inner" that followed the separator into this nested key would find it, and the
    // failures below expect that it does not.
    ASSERT_EQ(
        RegSetValueA(HKEY_CLASSES_ROOT, "Outer\\Inner\\CLSID", REG_SZ, "{B9D9BAB5-64C1-4FFB-BA98-D8395414FF49}", 38),
        ERROR_SUCCESS);

    // Exercise / Verification: by ProgID, and through CLSIDFromString.
    CLSID clsid {};
    EXPECT_EQ(CLSIDFromProgID(u"Named.Class.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kNamedClass);
    clsid = {};
    EXPECT_EQ(CLSIDFromProgID(u"named.CLASS.1", &clsid), S_OK) << "registry names ignore case";
    EXPECT_EQ(clsid, kNamedClass);
    clsid = {};
    // Text without a leading brace is looked up as a ProgID, so CLSIDFromString finds the
    // registered class.
    EXPECT_EQ(CLSIDFromString(u"Named.Class.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kNamedClass);

    TaskString progId;
    ASSERT_EQ(ProgIDFromCLSID(kNamedClass, &progId.text), S_OK);
    EXPECT_EQ(std::u16string(progId.text), u"Named.Class.1");

    // Failures leave a null result.
    struct Failure {
        const char16_t* progId;
        HRESULT expected;
    };
    for (const Failure& f : {Failure {u"Broken.Class", CO_E_CLASSSTRING}, Failure {u"Missing.Class", CO_E_CLASSSTRING},
                             Failure {u"Outer\\Inner", CO_E_CLASSSTRING}, Failure {u"", CO_E_CLASSSTRING},
                             Failure {nullptr, E_INVALIDARG}}) {
        // Reset before each case, so the check below proves that the failure writes CLSID_NULL.
        clsid = kNamedClass;
        EXPECT_EQ(CLSIDFromProgID(f.progId, &clsid), f.expected);
        EXPECT_EQ(clsid, CLSID_NULL);
    }
    EXPECT_EQ(CLSIDFromProgID(u"Named.Class.1", nullptr), E_INVALIDARG);
    // A non-null value, so the check after the call shows that the failure sets the output to
    // null.
    LPOLESTR none = reinterpret_cast<LPOLESTR>(0x1);
    // No ProgID is found for GUID_NULL; the call reports REGDB_E_CLASSNOTREG and nulls the output.
    EXPECT_EQ(ProgIDFromCLSID(GUID_NULL, &none), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ProgIDFromCLSID(kNamedClass, nullptr), E_INVALIDARG);
}

TEST(TaskMemory, AllocatesResizesAndFrees)
{
    // A zero-byte request still gives a non-null block, which can then be resized.
    void* block = CoTaskMemAlloc(0);
    ASSERT_NE(block, nullptr);
    block = CoTaskMemRealloc(block, 16);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 16);
    block = CoTaskMemRealloc(block, 4096);
    ASSERT_NE(block, nullptr);
    // Growing from 16 to 4096 bytes keeps the first 16; byte 15 is the last one filled before the
    // resize.
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0xAB);
    // Resizing to zero frees the block and returns null, so `block` is not used or freed
    // afterwards.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // freed
    // A null block makes CoTaskMemRealloc allocate a new one, and CoTaskMemFree accepts null.
    void* fresh = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
    CoTaskMemFree(nullptr);
}
