// The templates that read the registered type library: IProvideClassInfo2 before and after the
// library is registered (and cached after that), GetGUID's kinds, the dispatch template calling
// the counter through its type description, and ISupportErrorInfo with the error object a failing
// method leaves.
#include <string>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "base/codepage.h"
#include "test_server/counter.h"

namespace atl_test {
namespace {

// Converts the build-supplied library path to the UTF-16 string that LoadTypeLib and
// RegisterTypeLib take.
std::u16string LibraryPath()
{
    return Utf16(ATL_TEST_SERVER_TLB);
}

// A load failure is returned unchanged before anything is registered. Otherwise the library is
// registered under the same path it was loaded from, with no help directory.
HRESULT RegisterLibrary()
{
    RefPtr<ITypeLib> library;
    std::u16string path = LibraryPath();
    FLX_RETURN_IF_FAILED(LoadTypeLib(path.c_str(), library.Put()));
    return RegisterTypeLib(library.Get(), path.c_str(), nullptr);
}

// Version 1.0, locale 0 and SYS_WIN32 must match the registration. They are the same library and
// version numbers that StrictKinds passes to ProvideClassInfo2.
HRESULT UnregisterLibrary()
{
    return UnRegisterTypeLib(LIBID_AtlTestServerLib, 1, 0, 0, SYS_WIN32);
}

// A null text gives an empty string. Passing -1 as the length converts through the terminating
// null, and the buffer starts zeroed, so the string built from it always ends inside the buffer.
std::string Utf8(const OLECHAR* text)
{
    if (!text)
        return {};
    char buffer[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return buffer;
}

// A failed creation is recorded but does not stop the test, so the caller may get a null pointer
// back.
RefPtr<Object<Counter>> NewCounter()
{
    RefPtr<Object<Counter>> counter;
    EXPECT_HRESULT_EQ(Object<Counter>::New(counter), S_OK);
    return counter;
}

// --- IProvideClassInfo2 ---------------------------------------------------------------------------

TEST(ClassInfo, FailsBeforeRegistrationThenLoadsOnceAndKeepsWhatItLoaded)
{
    (void)UnregisterLibrary();
    RefPtr<Object<Counter>> counter = NewCounter();
    RefPtr<IProvideClassInfo2> info;
    ASSERT_HRESULT_EQ(static_cast<ICounter*>(counter.Get())->QueryInterface(IID_IProvideClassInfo2, info.PutVoid()),
                      S_OK);
    // Taken as a baseline so that the later checks count only the terminations this test adds. The
    // first successful load leaves one behind, to release the kept description at unload.
    size_t terminations = ThisModule().PendingTerminations();

    // Before registration: the load's failure, nothing kept.
    ITypeInfo* before = reinterpret_cast<ITypeInfo*>(0x1);
    // `before` starts as a non-null sentinel, so the check after the call proves that the failure
    // writes null. The library was unregistered at the start of the test, so the load cannot
    // succeed.
    EXPECT_HRESULT_EQ(info->GetClassInfo(&before), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(before, nullptr);
    // A failed load leaves nothing to release, so it adds no termination.
    EXPECT_EQ(ThisModule().PendingTerminations(), terminations);

    // Registered: the coclass's description, loaded once, its release left for unload.
    ASSERT_HRESULT_EQ(RegisterLibrary(), S_OK);
    RefPtr<ITypeInfo> first;
    ASSERT_HRESULT_EQ(info->GetClassInfo(first.Put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_HRESULT_EQ(first->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    EXPECT_EQ(attributes->guid, CLSID_Counter);
    first->ReleaseTypeAttr(attributes);
    RefPtr<ITypeInfo> second;
    ASSERT_HRESULT_EQ(info->GetClassInfo(second.Put()), S_OK);
    // The second call returns the same pointer as the first.
    EXPECT_EQ(second.Get(), first.Get());
    // The count rose by exactly one over two successful calls, which shows the description was
    // loaded once and then kept.
    EXPECT_EQ(ThisModule().PendingTerminations(), terminations + 1);

    // Unregistered again: still served from what was kept, through either interface.
    ASSERT_HRESULT_EQ(UnregisterLibrary(), S_OK);
    RefPtr<IProvideClassInfo> plain;
    ASSERT_HRESULT_EQ(info->QueryInterface(IID_IProvideClassInfo, plain.PutVoid()), S_OK);
    RefPtr<ITypeInfo> third;
    // IProvideClassInfo is the base interface, and it is served from the same kept description
    // even though the library is no longer registered.
    ASSERT_HRESULT_EQ(plain->GetClassInfo(third.Put()), S_OK);
    EXPECT_EQ(third.Get(), first.Get());
    // A null out pointer is refused even though a description is kept and ready.
    EXPECT_HRESULT_EQ(info->GetClassInfo(nullptr), E_POINTER);
}

// A class that answers unknown kinds with E_FAIL.
class StrictKinds
    : public ObjectRoot<SingleThreaded>,
      public ProvideClassInfo2<CLSID_Counter, DIID__ICounterEvents, LIBID_AtlTestServerLib, 1, 0, E_FAIL> {
public:
    // The map lists only IProvideClassInfo2; kEndOfMap ends the table.
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<StrictKinds, IProvideClassInfo2>(IID_IProvideClassInfo2),
                                                  kEndOfMap};
        return kMap;
    }

protected:
    // Protected, so only a derived wrapper such as Object<StrictKinds> can destroy the object.
    ~StrictKinds() = default;
};

TEST(ClassInfo, GivesTheDefaultSourceInterfaceAndRefusesOtherKinds)
{
    RefPtr<Object<Counter>> counter = NewCounter();
    RefPtr<Object<StrictKinds>> strict;
    ASSERT_HRESULT_EQ(Object<StrictKinds>::New(strict), S_OK);
    // The counter's own ProvideClassInfo2 answers unknown kinds with E_INVALIDARG, as the loop
    // below checks.
    IProvideClassInfo2* lenient = counter.Get();
    GUID guid = GUID_NULL;

    EXPECT_HRESULT_EQ(lenient->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, DIID__ICounterEvents);
    EXPECT_HRESULT_EQ(lenient->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
    // None of these is GUIDKIND_DEFAULT_SOURCE_DISP_IID, the only kind either class answers.
    // StrictKinds gives the E_FAIL named in its template arguments instead of the counter's
    // E_INVALIDARG.
    for (DWORD kind : {0u, 2u, 0xFFFFFFFFu}) {
        EXPECT_HRESULT_EQ(lenient->GetGUID(kind, &guid), E_INVALIDARG) << kind;
        EXPECT_HRESULT_EQ(strict->GetGUID(kind, &guid), E_FAIL) << kind;
    }
}

// --- Dispatch through the type description --------------------------------------------------------

class Dispatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers the library again for every test, because the dispatch calls need its ICounter
        // description. An assertion failure here stops the test before its body runs.
        ASSERT_HRESULT_EQ(RegisterLibrary(), S_OK);
        counter_ = NewCounter();
        // dispatch_ borrows the pointer without adding a reference; it stays valid only while
        // counter_ holds the object.
        dispatch_ = static_cast<ICounter*>(counter_.Get());
    }

    // Looks up one name with IID_NULL and locale 0 and checks the result code. The id starts at
    // 12345 so that a lookup which writes nothing is still visible to the caller.
    DISPID IdOf(const char16_t* name, HRESULT expected = S_OK)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 12345;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), expected);
        return id;
    }

    RefPtr<Object<Counter>> counter_;
    IDispatch* dispatch_ = nullptr;
};

TEST_F(Dispatching, DescribesItselfWithOneTypeDescription)
{
    UINT count = 0;
    EXPECT_HRESULT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    RefPtr<ITypeInfo> info;
    ASSERT_HRESULT_EQ(dispatch_->GetTypeInfo(0, 0, info.Put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_HRESULT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IID_ICounter);
    info->ReleaseTypeAttr(attributes);

    ITypeInfo* none = reinterpret_cast<ITypeInfo*>(0x1);
    // There is one description, so index 1 is out of range. The sentinel proves the out pointer is
    // cleared on that failure.
    EXPECT_HRESULT_EQ(dispatch_->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);
    EXPECT_EQ(none, nullptr);
    // Null out pointers give E_INVALIDARG here, where GetClassInfo gives E_POINTER.
    EXPECT_HRESULT_EQ(dispatch_->GetTypeInfo(0, 0, nullptr), E_INVALIDARG);
    EXPECT_HRESULT_EQ(dispatch_->GetTypeInfoCount(nullptr), E_INVALIDARG);
}

TEST_F(Dispatching, NamesAreLookedUpInTheDescription)
{
    EXPECT_EQ(IdOf(u"Add"), DISPID_ICounter_Add);
    // "count" in lower case still finds the Count property, so names are matched without regard to
    // case.
    EXPECT_EQ(IdOf(u"count"), DISPID_ICounter_Count);
    IdOf(u"Subtract", DISP_E_UNKNOWNNAME);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
    DISPID id = 0;
    // Any interface id other than IID_NULL is refused before the name is looked up.
    EXPECT_HRESULT_EQ(dispatch_->GetIDsOfNames(IID_ICounter, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatching, InvokeCallsTheImplementationWithConvertedArguments)
{
    // Count = "40" (a string, converted to the property's long).
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"40");
    DISPID named = DISPID_PROPERTYPUT;
    // The fields are arguments, named-argument ids, argument count and named count. A property put
    // needs its single argument named DISPID_PROPERTYPUT.
    DISPPARAMS put = {&value, &named, 1, 1};
    EXPECT_EQ(
        dispatch_->Invoke(DISPID_ICounter_Count, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
        S_OK);
    // Frees the BSTR that the put converted from.
    VariantClear(&value);

    // Add(2) returns the total.
    VARIANT amount;
    VariantInit(&amount);
    amount.vt = VT_I2;
    amount.iVal = 2;
    // The VT_I2 argument is widened to the method's long. The total is 40 + 2 = 42, returned as
    // VT_I4.
    DISPPARAMS add = {&amount, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch_->Invoke(DISPID_ICounter_Add, IID_NULL, 0, DISPATCH_METHOD, &add, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VariantInit(&result);
    EXPECT_EQ(
        dispatch_->Invoke(DISPID_ICounter_Count, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.lVal, 42);

    // Invoke likewise accepts only IID_NULL.
    EXPECT_EQ(dispatch_->Invoke(DISPID_ICounter_Count, IID_ICounter, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // 99 is not a member id in the description.
    EXPECT_EQ(dispatch_->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatching, AFailingMethodsErrorObjectReachesTheCallerAsAnException)
{
    // Sets the largest LONG, so adding 1 must overflow.
    ASSERT_HRESULT_EQ(counter_->put_Count(0x7FFFFFFF), S_OK);
    VARIANT amount;
    VariantInit(&amount);
    amount.vt = VT_I4;
    amount.lVal = 1;
    DISPPARAMS add = {&amount, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // Zeroed, so any BSTR the call leaves unset is null, and the SysFreeString calls below do
    // nothing on it.
    EXCEPINFO exception = {};

    // The method's error object turns its failure into DISP_E_EXCEPTION. The real code goes into
    // scode, and the object's description and source are copied into the EXCEPINFO.
    EXPECT_EQ(dispatch_->Invoke(DISPID_ICounter_Add, IID_NULL, 0, DISPATCH_METHOD, &add, &result, &exception, nullptr),
              DISP_E_EXCEPTION);

    EXPECT_HRESULT_EQ(exception.scode, DISP_E_OVERFLOW);
    EXPECT_EQ(Utf8(exception.bstrDescription), "the count would overflow");
    EXPECT_EQ(Utf8(exception.bstrSource), "AtlTest.Counter");
    // The caller owns the three BSTRs in the EXCEPINFO.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
}

// --- ISupportErrorInfo ----------------------------------------------------------------------------

TEST(ErrorInfo, IsSupportedExactlyForTheListedInterfaces)
{
    RefPtr<Object<Counter>> counter = NewCounter();
    RefPtr<ISupportErrorInfo> support;
    ASSERT_HRESULT_EQ(static_cast<ICounter*>(counter.Get())->QueryInterface(IID_ISupportErrorInfo, support.PutVoid()),
                      S_OK);

    struct Case {
        const IID* iid;
        HRESULT result;
    };
    // Only IID_ICounter is listed. The object also answers IDispatch, IUnknown and
    // IProvideClassInfo2, but those get S_FALSE, because the fold in InterfaceSupportsErrorInfo
    // compares exactly.
    for (Case test : {Case {&IID_ICounter, S_OK}, Case {&IID_IDispatch, S_FALSE}, Case {&IID_IUnknown, S_FALSE},
                      Case {&IID_IProvideClassInfo2, S_FALSE}, Case {&DIID__ICounterEvents, S_FALSE}})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*test.iid), test.result);
}

TEST(ErrorInfo, AFailingMethodLeavesItsErrorObjectOnTheThread)
{
    RefPtr<Object<Counter>> counter = NewCounter();
    // The lowest LONG, written as -0x7FFFFFFF - 1 because the literal 0x80000000 has an unsigned
    // type. Adding -1 then falls below the range, which Add also reports as DISP_E_OVERFLOW.
    ASSERT_HRESULT_EQ(counter->put_Count(-0x7FFFFFFF - 1), S_OK);
    LONG total = 0;

    EXPECT_HRESULT_EQ(counter->Add(-1, &total), DISP_E_OVERFLOW);

    RefPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it from the thread.
    ASSERT_HRESULT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    GUID guid = GUID_NULL;
    EXPECT_HRESULT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_ICounter);
    BSTR description = nullptr;
    EXPECT_HRESULT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(Utf8(description), "the count would overflow");
    SysFreeString(description);
}

TEST(ErrorInfo, AReportWithoutADescriptionGivesTheCodesSentence)
{
    // The null description makes ReportError look the code up in the status list. The check below
    // dereferences the row, so it needs CLASS_E_NOAGGREGATION to be listed rather than the
    // fallback sentence.
    const HRESULT result = ReportError(CLASS_E_NOAGGREGATION, nullptr, IID_ICounter);
    EXPECT_HRESULT_EQ(result, CLASS_E_NOAGGREGATION);

    RefPtr<IErrorInfo> info;
    ASSERT_HRESULT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BSTR description = nullptr;
    EXPECT_HRESULT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(Utf8(description), platform::FindStatusCode(CLASS_E_NOAGGREGATION)->sentence);
    SysFreeString(description);
}

}  // namespace
}  // namespace atl_test
