// SAFEARRAY: bounds and dimension order, the data layout, element types and what arrays own,
// element access, copies, locks, resizing and sizes that do not fit.
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/tests/automation_test_support.h"

namespace {

using namespace automation_test;

// Reports a failed destroy as a test failure, so an array still locked when its UniqueArray goes
// out of scope shows up instead of passing quietly. unique_ptr never calls the deleter for a null
// pointer.
struct ArrayDeleter {
    void operator()(SAFEARRAY* array) const { EXPECT_EQ(S_OK, SafeArrayDestroy(array)); }
};
using UniqueArray = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Bounds are given left-most dimension first and the count comes from the vector. The vector is
// taken by value because SafeArrayCreate takes a non-const pointer. A refused creation yields an
// empty UniqueArray.
UniqueArray Create(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds)
{
    return UniqueArray(SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data()));
}

// Upper bound is lLbound + cElements - 1. For these bounds that gives 1+3-1 = 3, -2+4-1 = 1 and
// 10+2-1 = 11.
TEST(SafeArrayShape, BoundsAreGivenLeftMostFirstAndStoredReversed)
{
    UniqueArray array = Create(VT_I4, {{3, 1}, {4, -2}, {2, 10}});
    ASSERT_NE(nullptr, array);

    EXPECT_EQ(3u, SafeArrayGetDim(array.get()));
    EXPECT_EQ(4u, SafeArrayGetElemsize(array.get()));
    struct Expected {
        UINT dim;
        LONG lower, upper;
    };
    // Dimension numbers passed to the bound getters run from 1 in the order given to Create.
    for (const Expected& e : {Expected {1, 1, 3}, Expected {2, -2, 1}, Expected {3, 10, 11}}) {
        LONG lower = 0, upper = 0;
        EXPECT_EQ(S_OK, SafeArrayGetLBound(array.get(), e.dim, &lower));
        EXPECT_EQ(S_OK, SafeArrayGetUBound(array.get(), e.dim, &upper));
        EXPECT_EQ(e.lower, lower) << "dimension " << e.dim;
        EXPECT_EQ(e.upper, upper) << "dimension " << e.dim;
    }
    // rgsabound[0] holds the third given dimension (2 elements from 10), and rgsabound[2] holds
    // the first (3 from 1).
    EXPECT_EQ(2u, array->rgsabound[0].cElements);  // right-most dimension first in the descriptor
    EXPECT_EQ(10, array->rgsabound[0].lLbound);
    EXPECT_EQ(3u, array->rgsabound[2].cElements);
    EXPECT_EQ(1, array->rgsabound[2].lLbound);

    LONG bound = 0;
    // A dimension outside 1..cDims gives DISP_E_BADINDEX, while a null array or out-pointer gives
    // E_INVALIDARG.
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetLBound(array.get(), 0, &bound));
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(array.get(), 4, &bound));
    EXPECT_EQ(E_INVALIDARG, SafeArrayGetLBound(array.get(), 1, nullptr));
    EXPECT_EQ(E_INVALIDARG, SafeArrayGetUBound(nullptr, 1, &bound));
}

// With bytes b, then x, then y, a left-most-fastest layout puts {b, x, y} at byte (y * kWidth + x)
// * 4 + b. For example, {1, 2, 1} lands at (5 + 2) * 4 + 1 = 29. The pattern b + 4x + 32y gives
// every element a distinct byte, at most 3 + 16 + 64 = 83.
TEST(SafeArrayShape, AFrameArrayHasTheLeftMostDimensionVaryingFastest)
{
    constexpr LONG kWidth = 5, kHeight = 3;
    UniqueArray frame = Create(VT_UI1, {{4, 0}, {kWidth, 0}, {kHeight, 0}});
    ASSERT_NE(nullptr, frame);
    const auto pattern = [](LONG b, LONG x, LONG y) { return static_cast<BYTE>(b + 4 * x + 32 * y); };
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (LONG b = 0; b < 4; ++b) {
                LONG index[] = {b, x, y};
                BYTE value = pattern(b, x, y);
                ASSERT_EQ(S_OK, SafeArrayPutElement(frame.get(), index, &value));
            }

    BYTE* data = nullptr;
    // AccessData locks the array, so the Unaccess at the end is needed or the deleter's destroy
    // would fail.
    ASSERT_EQ(S_OK, SafeArrayAccessData(frame.get(), reinterpret_cast<void**>(&data)));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (LONG b = 0; b < 4; ++b) {
                LONG index[] = {b, x, y};
                void* element = nullptr;
                ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(frame.get(), index, &element));
                EXPECT_EQ(data + (y * kWidth + x) * 4 + b, element);
                EXPECT_EQ(pattern(b, x, y), data[(y * kWidth + x) * 4 + b]);
            }
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(frame.get()));
}

TEST(SafeArrayShape, NewDataIsZeroFilled)
{
    // 4 * 640 * 480 = 1,228,800 bytes, all expected to be zero.
    UniqueArray frame = Create(VT_UI1, {{4, 0}, {640, 0}, {480, 0}});
    ASSERT_NE(nullptr, frame);
    BYTE* data = nullptr;

    ASSERT_EQ(S_OK, SafeArrayAccessData(frame.get(), reinterpret_cast<void**>(&data)));

    const std::vector<BYTE> zeros(4 * 640 * 480, 0);
    EXPECT_EQ(0, std::memcmp(zeros.data(), data, zeros.size()));
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(frame.get()));
}

// The expected sizes of 8 for BSTR and interface pointers, and 24 for VARIANT, hold only where
// pointers are 8 bytes. Kind is the FADF flag that marks elements the array must free or release;
// plain values have none, so fFeatures is exactly FADF_HAVEVARTYPE.
TEST(SafeArrayTypes, EachElementTypeHasItsSizeAndKind)
{
    struct Case {
        VARTYPE vt;
        UINT size;
        USHORT kind;
    };
    const Case cases[] = {
        {VT_UI1, 1, 0},
        {VT_I1, 1, 0},
        {VT_I2, 2, 0},
        {VT_BOOL, 2, 0},
        {VT_I4, 4, 0},
        {VT_UINT, 4, 0},
        {VT_R4, 4, 0},
        {VT_ERROR, 4, 0},
        {VT_R8, 8, 0},
        {VT_CY, 8, 0},
        {VT_DATE, 8, 0},
        {VT_I8, 8, 0},
        {VT_DECIMAL, 16, 0},
        {VT_BSTR, 8, FADF_BSTR},
        {VT_UNKNOWN, 8, FADF_UNKNOWN},
        {VT_DISPATCH, 8, FADF_DISPATCH},
        {VT_VARIANT, 24, FADF_VARIANT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vt);
        // A vector with lower bound 0 and two elements.
        UniqueArray array(SafeArrayCreateVector(c.vt, 0, 2));
        ASSERT_NE(nullptr, array);
        VARTYPE vt = VT_EMPTY;

        EXPECT_EQ(c.size, SafeArrayGetElemsize(array.get()));
        EXPECT_EQ(FADF_HAVEVARTYPE | c.kind, array->fFeatures);
        EXPECT_EQ(S_OK, SafeArrayGetVartype(array.get(), &vt));
        EXPECT_EQ(c.vt, vt);
    }
    // Both create functions must refuse each of these tags, including the by-reference and array
    // modifiers and the raw tag 0x0F.
    for (VARTYPE refused : std::initializer_list<VARTYPE> {VT_EMPTY, VT_NULL, VT_VOID, VT_RECORD, VT_HRESULT,
                                                           VT_BYREF | VT_I4, VT_ARRAY | VT_I4, 0x0F}) {
        SCOPED_TRACE(refused);
        SAFEARRAYBOUND bound = {1, 0};
        EXPECT_EQ(nullptr, SafeArrayCreate(refused, 1, &bound));
        EXPECT_EQ(nullptr, SafeArrayCreateVector(refused, 0, 1));
    }
}

// Raw pointers are used because the destroy results themselves are checked. Slot 1 of each
// three-element array stays null, so destroy must step over empty slots. object ends up with three
// references: two from the unknowns array and one from the VARIANT element.
TEST(SafeArrayOwnership, DestroyingFreesStringsAndReleasesObjects)
{
    CountingUnknown object;
    ValueObject dispatch;
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 3);
    SAFEARRAY* unknowns = SafeArrayCreateVector(VT_UNKNOWN, 0, 3);
    SAFEARRAY* dispatches = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    UniqueBstr text = MakeBstr(u"element");
    for (LONG i : {0, 2}) {
        ASSERT_EQ(S_OK, SafeArrayPutElement(strings, &i, text.get()));
        ASSERT_EQ(S_OK, SafeArrayPutElement(unknowns, &i, &object));
    }
    LONG first = 0;
    ASSERT_EQ(S_OK, SafeArrayPutElement(dispatches, &first, static_cast<IDispatch*>(&dispatch)));
    VARIANT holding {};
    holding.vt = VT_UNKNOWN;
    holding.punkVal = &object;
    ASSERT_EQ(S_OK, SafeArrayPutElement(variants, &first, &holding));
    ASSERT_EQ(3u, object.References());
    ASSERT_EQ(1u, dispatch.References());

    EXPECT_EQ(S_OK, SafeArrayDestroy(strings));  // leaks would show under AddressSanitizer
    EXPECT_EQ(S_OK, SafeArrayDestroy(unknowns));
    EXPECT_EQ(S_OK, SafeArrayDestroy(dispatches));
    EXPECT_EQ(S_OK, SafeArrayDestroy(variants));

    // After the four destroys, every reference the arrays took has been given back.
    EXPECT_EQ(0u, object.References());
    EXPECT_EQ(0u, dispatch.References());
}

// The descriptor and data live on the stack, marked FADF_STATIC. Destroying the data must free the
// BSTRs and null their slots while leaving pvData pointing at the caller's buffer.
TEST(SafeArrayOwnership, StaticArraysLoseTheirElementsButKeepTheirMemory)
{
    BSTR elements[2] = {SysAllocString(u"a"), SysAllocString(u"b")};
    SAFEARRAY array {};
    array.cDims = 1;
    array.fFeatures = FADF_STATIC | FADF_BSTR;
    array.cbElements = sizeof(BSTR);
    array.pvData = elements;
    array.rgsabound[0] = {2, 0};

    EXPECT_EQ(S_OK, SafeArrayDestroyData(&array));
    EXPECT_EQ(S_OK, SafeArrayDestroyDescriptor(&array));

    EXPECT_EQ(elements, array.pvData);
    EXPECT_EQ(nullptr, elements[0]);
    EXPECT_EQ(nullptr, elements[1]);
}

// Lower bound 1 with one element makes index 1 the only valid slot. A second put into a slot
// replaces the old value, freeing the old string or releasing the old object.
TEST(SafeArrayElements, PutCopiesAndGetHandsOutCopies)
{
    CountingUnknown first, second;
    UniqueArray strings(SafeArrayCreateVector(VT_BSTR, 1, 1));
    UniqueArray unknowns(SafeArrayCreateVector(VT_UNKNOWN, 1, 1));
    UniqueArray variants(SafeArrayCreateVector(VT_VARIANT, 1, 1));
    UniqueArray numbers(SafeArrayCreateVector(VT_R8, 1, 1));
    LONG index = 1;
    UniqueBstr text = MakeBstr(u"one");
    UniqueBstr replacement = MakeBstr(u"two");
    VARIANT value {};
    SetString(value, u"in a variant");
    double number = 2.5;

    ASSERT_EQ(S_OK, SafeArrayPutElement(strings.get(), &index, text.get()));
    ASSERT_EQ(S_OK, SafeArrayPutElement(strings.get(), &index, replacement.get()));  // frees "one"
    ASSERT_EQ(S_OK, SafeArrayPutElement(unknowns.get(), &index, &first));
    ASSERT_EQ(S_OK, SafeArrayPutElement(unknowns.get(), &index, &second));
    ASSERT_EQ(S_OK, SafeArrayPutElement(variants.get(), &index, &value));
    ASSERT_EQ(S_OK, SafeArrayPutElement(numbers.get(), &index, &number));
    // The variant array keeps its own copy, so clearing the source here must not affect what is
    // read back later.
    EXPECT_EQ(S_OK, VariantClear(&value));

    BSTR gotText = nullptr;
    IUnknown* gotObject = nullptr;
    Variant gotValue;
    double gotNumber = 0;
    ASSERT_EQ(S_OK, SafeArrayGetElement(strings.get(), &index, &gotText));
    ASSERT_EQ(S_OK, SafeArrayGetElement(unknowns.get(), &index, &gotObject));
    ASSERT_EQ(S_OK, SafeArrayGetElement(variants.get(), &index, gotValue.get()));
    ASSERT_EQ(S_OK, SafeArrayGetElement(numbers.get(), &index, &gotNumber));

    // GetElement hands back a fresh BSTR that the caller frees, so its pointer differs from the
    // one stored.
    EXPECT_NE(replacement.get(), gotText);
    EXPECT_EQ(u"two", Text(gotText));
    SysFreeString(gotText);
    EXPECT_EQ(&second, gotObject);
    // second holds 2 references: one from the array and one added by GetElement. first was
    // released when its slot was overwritten.
    EXPECT_EQ(0u, first.References());
    EXPECT_EQ(2u, second.References());
    gotObject->Release();
    EXPECT_EQ(u"in a variant", Text(gotValue->bstrVal));
    EXPECT_EQ(2.5, gotNumber);
    unknowns.reset();
    EXPECT_EQ(0u, second.References());
}

TEST(SafeArrayElements, IndexesOutsideTheBoundsAreRefused)
{
    // Valid indexes are -1..0 in the first dimension and 5..7 in the second. Each entry in outside
    // crosses one edge, or uses the most negative LONG.
    UniqueArray array = Create(VT_I4, {{2, -1}, {3, 5}});
    LONG value = 7;
    void* element = nullptr;
    const std::vector<std::vector<LONG>> outside = {{-2, 5}, {1, 5}, {-1, 4}, {0, 8}, {LONG(0x80000000), 5}};
    // index is copied because data() must give a non-const LONG*.
    for (std::vector<LONG> index : outside) {
        SCOPED_TRACE(testing::PrintToString(index));
        EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPtrOfIndex(array.get(), index.data(), &element));
        EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(array.get(), index.data(), &value));
        EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetElement(array.get(), index.data(), &value));
    }
    // {0, 7} is the last element, at the upper bound of both dimensions. Afterwards the lock count
    // is back to zero.
    LONG corner[] = {0, 7};
    EXPECT_EQ(S_OK, SafeArrayPutElement(array.get(), corner, &value));
    EXPECT_EQ(0u, array->cLocks);
    EXPECT_EQ(E_INVALIDARG, SafeArrayPutElement(array.get(), corner, nullptr));
    EXPECT_EQ(E_INVALIDARG, SafeArrayGetElement(array.get(), nullptr, &value));
    EXPECT_EQ(E_INVALIDARG, SafeArrayPtrOfIndex(nullptr, corner, &element));
}

// The strings array is 2 x 2 with its second dimension running 3..4, so {1, 4} is its last
// element.
TEST(SafeArrayCopy, CopiesTheShapeTheTypeAndEveryElement)
{
    CountingUnknown object;
    UniqueArray strings = Create(VT_BSTR, {{2, 0}, {2, 3}});
    UniqueArray unknowns(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
    LONG at[] = {1, 4};
    UniqueBstr text = MakeBstr(u"copied");
    ASSERT_EQ(S_OK, SafeArrayPutElement(strings.get(), at, text.get()));
    LONG zero = 0;
    ASSERT_EQ(S_OK, SafeArrayPutElement(unknowns.get(), &zero, &object));

    SAFEARRAY* rawStrings = nullptr;
    SAFEARRAY* rawUnknowns = nullptr;
    ASSERT_EQ(S_OK, SafeArrayCopy(strings.get(), &rawStrings));
    ASSERT_EQ(S_OK, SafeArrayCopy(unknowns.get(), &rawUnknowns));
    UniqueArray stringCopy(rawStrings), unknownCopy(rawUnknowns);

    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(S_OK, SafeArrayGetVartype(stringCopy.get(), &vt));
    EXPECT_EQ(VT_BSTR, vt);
    LONG lower = 0;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(stringCopy.get(), 2, &lower));
    EXPECT_EQ(3, lower);
    BSTR* original = nullptr;
    BSTR* copy = nullptr;
    ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(strings.get(), at, reinterpret_cast<void**>(&original)));
    ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(stringCopy.get(), at, reinterpret_cast<void**>(&copy)));
    // The copy holds its own BSTR with the same text. object has 2 references: one from each
    // unknown array.
    EXPECT_NE(*original, *copy);
    EXPECT_EQ(u"copied", Text(*copy));
    EXPECT_EQ(2u, object.References());

    // none is seeded with a non-null value so the test can see that copying a null array writes
    // nullptr.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(S_OK, SafeArrayCopy(nullptr, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_INVALIDARG, SafeArrayCopy(strings.get(), nullptr));
}

TEST(SafeArrayCopy, CopyDataNeedsTheSameShapeAndReplacesTheTargetsElements)
{
    UniqueArray source(SafeArrayCreateVector(VT_BSTR, 0, 2));
    UniqueArray target(SafeArrayCreateVector(VT_BSTR, 0, 2));
    UniqueArray longer(SafeArrayCreateVector(VT_BSTR, 0, 3));
    UniqueArray shifted(SafeArrayCreateVector(VT_BSTR, 1, 2));
    UniqueArray numbers(SafeArrayCreateVector(VT_R8, 0, 2));
    LONG index = 1;
    UniqueBstr fresh = MakeBstr(u"fresh");
    UniqueBstr stale = MakeBstr(u"stale");
    ASSERT_EQ(S_OK, SafeArrayPutElement(source.get(), &index, fresh.get()));
    ASSERT_EQ(S_OK, SafeArrayPutElement(target.get(), &index, stale.get()));

    // CopyData needs the same element count, lower bounds and element type. A mismatch in any of
    // these gives E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, SafeArrayCopyData(source.get(), longer.get()));
    EXPECT_EQ(E_INVALIDARG, SafeArrayCopyData(source.get(), shifted.get()));
    EXPECT_EQ(E_INVALIDARG, SafeArrayCopyData(source.get(), numbers.get()));
    ASSERT_EQ(S_OK, SafeArrayCopyData(source.get(), target.get()));  // "stale" is freed

    BSTR copied = nullptr;
    ASSERT_EQ(S_OK, SafeArrayGetElement(target.get(), &index, &copied));
    EXPECT_EQ(u"fresh", Text(copied));
    SysFreeString(copied);
}

// Raw pointer because destroy is under test. Lock and AccessData each add one lock, giving 2, and
// every destructive call is refused until both are undone.
TEST(SafeArrayLocks, ALockedArrayCannotBeDestroyedOrResized)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 4);
    void* data = nullptr;
    SAFEARRAYBOUND bound = {8, 0};
    ASSERT_EQ(S_OK, SafeArrayLock(array));
    ASSERT_EQ(S_OK, SafeArrayAccessData(array, &data));
    EXPECT_EQ(2u, array->cLocks);

    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroyData(array));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroyDescriptor(array));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayRedim(array, &bound));
    EXPECT_EQ(data, array->pvData);

    EXPECT_EQ(S_OK, SafeArrayUnaccessData(array));
    EXPECT_EQ(S_OK, SafeArrayUnlock(array));
    // An unlock with no lock held gives E_UNEXPECTED instead of wrapping the count.
    EXPECT_EQ(E_UNEXPECTED, SafeArrayUnlock(array));
    EXPECT_EQ(S_OK, SafeArrayDestroy(array));
    EXPECT_EQ(E_INVALIDARG, SafeArrayLock(nullptr));
    EXPECT_EQ(E_INVALIDARG, SafeArrayAccessData(nullptr, &data));
}

TEST(SafeArrayLocks, ThreadsMayLockOneArrayConcurrently)
{
    // The latch releases all 4 threads together, each making 2000 access/unaccess pairs. A final
    // count of 0 shows no increment or decrement was lost. The threads are joined before the array
    // is destroyed, since each captures it by reference.
    constexpr int kThreads = 4, kRounds = 2000;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 16);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                void* data = nullptr;
                EXPECT_EQ(S_OK, SafeArrayAccessData(array, &data));
                EXPECT_EQ(S_OK, SafeArrayUnaccessData(array));
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(0u, array->cLocks);
    EXPECT_EQ(S_OK, SafeArrayDestroy(array));
}

// Column 1 of rows 0..2 holds object, giving 3 references.
TEST(SafeArrayRedim, ChangesTheRightMostDimensionKeepingTheOtherElementsInPlace)
{
    CountingUnknown object;
    UniqueArray array = Create(VT_UNKNOWN, {{2, 0}, {3, 0}});
    for (LONG row = 0; row < 3; ++row) {
        LONG index[] = {1, row};
        ASSERT_EQ(S_OK, SafeArrayPutElement(array.get(), index, &object));
    }
    SAFEARRAYBOUND grown = {5, -1};
    SAFEARRAYBOUND shrunk = {1, -1};

    // The new bound {5, -1} relabels the right-most dimension to -1..3 without moving data. The
    // objects at offsets 0..2 are now rows -1, 0 and 1, and the new rows 2 and 3 are null.
    ASSERT_EQ(S_OK, SafeArrayRedim(array.get(), &grown));
    LONG upper = 0;
    EXPECT_EQ(S_OK, SafeArrayGetUBound(array.get(), 2, &upper));
    EXPECT_EQ(3, upper);
    for (LONG row = -1; row <= 3; ++row) {
        LONG index[] = {1, row};
        IUnknown** element = nullptr;
        ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(array.get(), index, reinterpret_cast<void**>(&element)));
        EXPECT_EQ(row <= 1 ? &object : nullptr, *element) << "row " << row;
    }
    // Shrinking to {1, -1} keeps only offset 0. The objects at offsets 1 and 2 are released,
    // leaving 1 reference.
    ASSERT_EQ(S_OK, SafeArrayRedim(array.get(), &shrunk));
    EXPECT_EQ(1u, object.References());  // the two rows cut off are released
}

TEST(SafeArrayRedim, FixedSizeArraysAndOversizedBoundsAreRefused)
{
    UniqueArray fixed(SafeArrayCreateVector(VT_I4, 0, 2));
    // The fixed-size flag is set by hand on an ordinary vector.
    fixed->fFeatures |= FADF_FIXEDSIZE;
    UniqueArray array = Create(VT_I4, {{0x10000, 0}, {2, 0}});
    SAFEARRAYBOUND bound = {4, 0};
    SAFEARRAYBOUND huge = {0x10000, 0};

    EXPECT_EQ(E_INVALIDARG, SafeArrayRedim(fixed.get(), &bound));
    // Growing the right-most dimension to 0x10000 would need 0x10000 * 0x10000 * 4 = 2^34 bytes.
    // The failure leaves the old bound of 2 in place.
    EXPECT_EQ(E_OUTOFMEMORY, SafeArrayRedim(array.get(), &huge));
    EXPECT_EQ(2u, array->rgsabound[0].cElements);
    EXPECT_EQ(E_INVALIDARG, SafeArrayRedim(array.get(), nullptr));
}

TEST(SafeArraySizes, ByteCountsThatOverflowOrAreTooLargeAreRefused)
{
    // The byte counts are: 2^48 for the first entry; 24 * (2^32 - 1)^3, which wraps 64 bits, for
    // the second; 2^29 * 2^29 * 8 = 2^61 for the third; and 0x80000001 for the fourth. The vector
    // below needs 0x10000001 * 8 = 0x80000008 bytes, also just above 2^31.
    const std::vector<std::pair<VARTYPE, std::vector<SAFEARRAYBOUND>>> refused = {
        {VT_UI1, {{0x10000, 0}, {0x10000, 0}, {0x10000, 0}}},
        {VT_VARIANT, {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}}},  // wraps 64 bits
        {VT_I8, {{0x20000000, 0}, {0x20000000, 0}}},
        {VT_UI1, {{0x80000001, 0}}},
    };
    for (const auto& [vt, bounds] : refused) {
        // Copied because bounds is const and SafeArrayCreate takes a non-const pointer.
        std::vector<SAFEARRAYBOUND> copy = bounds;
        EXPECT_EQ(nullptr, SafeArrayCreate(vt, static_cast<UINT>(copy.size()), copy.data()));
    }
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_R8, 0, 0x10000001));
}

TEST(SafeArrayDescriptors, CanBeBuiltStepByStep)
{
    SAFEARRAY* array = nullptr;
    // The Ex form sets the type flags and element size but leaves bounds and data to the caller.
    ASSERT_EQ(S_OK, SafeArrayAllocDescriptorEx(VT_BSTR, 2, &array));
    EXPECT_EQ(FADF_HAVEVARTYPE | FADF_BSTR, array->fFeatures);
    EXPECT_EQ(sizeof(BSTR), array->cbElements);
    // rgsabound is in storage order, so [0] is the right-most dimension (2 elements) and [1] the
    // left-most (3). That makes index {2, 1} valid.
    array->rgsabound[0] = {2, 0};
    array->rgsabound[1] = {3, 0};

    ASSERT_EQ(S_OK, SafeArrayAllocData(array));
    // Allocating data a second time, while pvData is already set, is refused.
    EXPECT_EQ(E_INVALIDARG, SafeArrayAllocData(array));
    LONG index[] = {2, 1};
    UniqueBstr text = MakeBstr(u"x");
    EXPECT_EQ(S_OK, SafeArrayPutElement(array, index, text.get()));
    // DestroyData frees the elements and nulls pvData, so the descriptor still has to be destroyed
    // separately.
    EXPECT_EQ(S_OK, SafeArrayDestroyData(array));
    EXPECT_EQ(nullptr, array->pvData);
    EXPECT_EQ(S_OK, SafeArrayDestroyDescriptor(array));

    SAFEARRAY* plain = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAllocDescriptor(1, &plain));
    VARTYPE vt = VT_EMPTY;
    // A descriptor made without a vartype has none to report.
    EXPECT_EQ(E_INVALIDARG, SafeArrayGetVartype(plain, &vt));
    EXPECT_EQ(S_OK, SafeArrayDestroyDescriptor(plain));

    EXPECT_EQ(E_INVALIDARG, SafeArrayAllocDescriptor(0, &plain));
    EXPECT_EQ(E_INVALIDARG, SafeArrayAllocDescriptor(1, nullptr));
    EXPECT_EQ(E_INVALIDARG, SafeArrayAllocDescriptorEx(VT_EMPTY, 1, &plain));
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 0, nullptr));
    EXPECT_EQ(0u, SafeArrayGetDim(nullptr));
    EXPECT_EQ(0u, SafeArrayGetElemsize(nullptr));
    // Destroy accepts a null array, but DestroyData does not.
    EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
    EXPECT_EQ(E_INVALIDARG, SafeArrayDestroyData(nullptr));
}

}  // namespace
