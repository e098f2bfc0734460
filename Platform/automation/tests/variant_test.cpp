// VariantInit, VariantClear, VariantCopy and VariantCopyInd: what each frees, copies and refuses;
// and the function-table order of the automation interfaces.
#include <cstring>

#include <gtest/gtest.h>

#include "automation/tests/automation_test_support.h"

namespace {

using namespace automation_test;

// AddRefs so the returned VARIANT owns one reference. The caller must clear the VARIANT, or the
// reference is never released.
VARIANT Holding(CountingUnknown& object)
{
    VARIANT v {};
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    object.AddRef();
    return v;
}

// object has 2 references: one from Holding and one from the array element. The by-reference
// pointer adds none, so clearing it leaves the count at 2.
TEST(VariantClear, FreesWhatTheVariantOwnsAndNothingItOnlyReferences)
{
    CountingUnknown object;
    VARIANT unknown = Holding(object);
    VARIANT text {};
    SetString(text, u"owned");
    VARIANT array {};
    array.vt = VT_ARRAY | VT_UNKNOWN;
    array.parray = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    LONG index = 1;
    ASSERT_EQ(S_OK, SafeArrayPutElement(array.parray, &index, &object));
    IUnknown* pointer = &object;
    VARIANT reference {};
    reference.vt = VT_BYREF | VT_UNKNOWN;
    reference.ppunkVal = &pointer;
    ASSERT_EQ(2u, object.References());

    EXPECT_EQ(S_OK, VariantClear(&reference));
    EXPECT_EQ(2u, object.References());
    EXPECT_EQ(S_OK, VariantClear(&unknown));
    EXPECT_EQ(S_OK, VariantClear(&array));
    EXPECT_EQ(S_OK, VariantClear(&text));  // a leak here would show under AddressSanitizer

    EXPECT_EQ(0u, object.References());
    // Each clear leaves its VARIANT empty, whatever it held before.
    for (const VARIANT* v : {&reference, &unknown, &array, &text})
        EXPECT_EQ(VT_EMPTY, v->vt);
}

// A failed clear leaves the tag, and for a locked array the array itself, untouched. The variant
// is cleared once the lock is gone.
TEST(VariantClear, RefusesUnknownTagsAndLockedArrays)
{
    VARIANT bad {};
    bad.vt = 0x0F;
    VARIANT array {};
    array.vt = VT_ARRAY | VT_I4;
    array.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    ASSERT_EQ(S_OK, SafeArrayLock(array.parray));

    EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&bad));
    EXPECT_EQ(0x0F, bad.vt);
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantClear(&array));
    EXPECT_EQ(VT_ARRAY | VT_I4, array.vt);
    EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));

    ASSERT_EQ(S_OK, SafeArrayUnlock(array.parray));
    EXPECT_EQ(S_OK, VariantClear(&array));
}

TEST(VariantCopy, MakesADeepCopyAndClearsTheDestinationFirst)
{
    CountingUnknown object, previous;
    Variant text, copy, unknown, unknownCopy;
    text->vt = VT_BSTR;
    // Three bytes with a NUL inside, so the copy must keep the byte length instead of stopping at
    // a terminator.
    text->bstrVal = SysAllocStringByteLen("a\0b", 3);  // odd byte length, embedded NUL
    *unknown = Holding(object);
    *unknownCopy = Holding(previous);

    ASSERT_EQ(S_OK, VariantCopy(copy.get(), text.get()));
    ASSERT_EQ(S_OK, VariantCopy(unknownCopy.get(), unknown.get()));

    EXPECT_EQ(VT_BSTR, copy->vt);
    EXPECT_NE(text->bstrVal, copy->bstrVal);
    EXPECT_EQ(3u, SysStringByteLen(copy->bstrVal));
    EXPECT_EQ(0, std::memcmp(copy->bstrVal, "a\0b", 3));
    // unknownCopy's earlier reference to previous was released before the copy, and object gained
    // one reference for the copy.
    EXPECT_EQ(2u, object.References());
    EXPECT_EQ(0u, previous.References());
}

// An array is copied into a new SAFEARRAY with new BSTRs. A by-reference value keeps pointing at
// the same variable.
TEST(VariantCopy, CopiesArraysElementByElementAndReferencesAsReferences)
{
    Variant array, arrayCopy, reference, referenceCopy;
    array->vt = VT_ARRAY | VT_BSTR;
    array->parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG index = 0;
    UniqueBstr element = MakeBstr(u"element");
    ASSERT_EQ(S_OK, SafeArrayPutElement(array->parray, &index, element.get()));
    LONG number = 5;
    reference->vt = VT_BYREF | VT_I4;
    reference->plVal = &number;

    ASSERT_EQ(S_OK, VariantCopy(arrayCopy.get(), array.get()));
    ASSERT_EQ(S_OK, VariantCopy(referenceCopy.get(), reference.get()));

    BSTR* originalSlot = nullptr;
    BSTR* copySlot = nullptr;
    ASSERT_NE(array->parray, arrayCopy->parray);
    ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(array->parray, &index, reinterpret_cast<void**>(&originalSlot)));
    ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(arrayCopy->parray, &index, reinterpret_cast<void**>(&copySlot)));
    EXPECT_NE(*originalSlot, *copySlot);
    EXPECT_EQ(u"element", Text(*copySlot));
    EXPECT_EQ(VT_BYREF | VT_I4, referenceCopy->vt);
    EXPECT_EQ(&number, referenceCopy->plVal);
}

TEST(VariantCopy, LeavesTheDestinationAloneWhenTheSourceIsBad)
{
    Variant dest, same;
    SetString(*dest, u"kept");
    SetString(*same, u"self");
    VARIANT bad {};
    // VT_VARIANT without VT_BYREF is not a valid tag and is refused.
    bad.vt = VT_VARIANT;

    EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(dest.get(), &bad));
    EXPECT_EQ(u"kept", Text(dest->bstrVal));
    // Self-copy succeeds and keeps the string, so clearing the destination first must not free a
    // source that is the same VARIANT.
    EXPECT_EQ(S_OK, VariantCopy(same.get(), same.get()));
    EXPECT_EQ(u"self", Text(same->bstrVal));
    EXPECT_EQ(E_INVALIDARG, VariantCopy(nullptr, same.get()));
    EXPECT_EQ(E_INVALIDARG, VariantCopy(dest.get(), nullptr));
}

TEST(VariantCopyInd, ReplacesAReferenceWithACopyOfItsValue)
{
    UniqueBstr owned = MakeBstr(u"value");
    BSTR text = owned.get();
    VARIANT inner {};
    inner.vt = VT_R8;
    inner.dblVal = 0.25;
    VARIANT byrefText {};
    byrefText.vt = VT_BYREF | VT_BSTR;
    byrefText.pbstrVal = &text;
    VARIANT byrefVariant {};
    byrefVariant.vt = VT_BYREF | VT_VARIANT;
    byrefVariant.pvarVal = &inner;
    VARIANT twice {};
    twice.vt = VT_BYREF | VT_VARIANT;
    twice.pvarVal = &byrefVariant;
    Variant textCopy, variantCopy, failed, plain;

    ASSERT_EQ(S_OK, VariantCopyInd(textCopy.get(), &byrefText));
    ASSERT_EQ(S_OK, VariantCopyInd(variantCopy.get(), &byrefVariant));
    // A reference to a VARIANT that is itself a reference is refused, and the destination stays
    // VT_EMPTY.
    EXPECT_EQ(E_INVALIDARG, VariantCopyInd(failed.get(), &twice));

    EXPECT_EQ(VT_BSTR, textCopy->vt);
    EXPECT_NE(text, textCopy->bstrVal);
    EXPECT_EQ(u"value", Text(textCopy->bstrVal));
    EXPECT_EQ(VT_R8, variantCopy->vt);
    EXPECT_EQ(0.25, variantCopy->dblVal);
    EXPECT_EQ(VT_EMPTY, failed->vt);

    // Same source and destination: the reference is replaced by a new BSTR, independent of owned,
    // which is cleared here while owned frees itself.
    VARIANT inPlace = byrefText;
    ASSERT_EQ(S_OK, VariantCopyInd(&inPlace, &inPlace));
    EXPECT_EQ(VT_BSTR, inPlace.vt);
    EXPECT_EQ(u"value", Text(inPlace.bstrVal));
    EXPECT_EQ(S_OK, VariantClear(&inPlace));
}

// Calls through the raw function table, as code built from a type library's slot numbers does.
template <typename Function>
Function Slot(void* object, int index)
{
    // Reads the object's first word as its function-table pointer and takes entry index. The
    // returned function takes the interface pointer as an explicit first argument.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Function>(table[index]);
}

TEST(AutomationInterfaceLayout, MethodsSitInThePlatformsSlots)
{
    ValueObject object;
    object.value->vt = VT_I4;
    object.value->lVal = 3;
    IDispatch* dispatch = &object;
    // count is seeded with 99 so the test can see slot 3, GetTypeInfoCount after the three
    // IUnknown slots, write 0.
    UINT count = 99;
    Variant result;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};

    EXPECT_EQ(S_OK, (Slot<HRESULT (*)(IDispatch*, UINT*)>(dispatch, 3))(dispatch, &count));
    EXPECT_EQ(0u, count);
    using InvokeSlot = HRESULT (*)(IDispatch*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
    // Slot 6 is Invoke. DISPID_VALUE with a property get reads the object's value.
    EXPECT_EQ(S_OK, (Slot<InvokeSlot>(dispatch, 6))(dispatch, DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                                    result.get(), nullptr, nullptr));
    EXPECT_EQ(3, result->lVal);

    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(S_OK, CreateErrorInfo(&create));
    // Slot 7 is SetHelpContext on ICreateErrorInfo and GetHelpContext on IErrorInfo. The 42
    // written through one must come back through the other.
    EXPECT_EQ(S_OK, (Slot<HRESULT (*)(ICreateErrorInfo*, DWORD)>(create, 7))(create, 42));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
    DWORD context = 0;
    EXPECT_EQ(S_OK, (Slot<HRESULT (*)(IErrorInfo*, DWORD*)>(info, 7))(info, &context));
    EXPECT_EQ(42u, context);
    info->Release();
    create->Release();
}

}  // namespace
