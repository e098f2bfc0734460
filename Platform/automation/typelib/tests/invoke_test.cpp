// Invoke: calling the members of the sample's dual interface on a test object through the type
// description (by-value conversion, by-reference arguments, [retval], property put, optional and
// default arguments, [vararg], interface arguments, named arguments, errors), and DispInvoke and
// CreateStdDispatch on top of it.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "capture_sample.h"
#include "typelib_test_support.h"

namespace {

using typelib_test::Ref;
using typelib_test::Text;
using typelib_test::U16;

// Counts references but lives on the test's stack: the counts show what the call left behind.
template <typename Interface>
class StackObject : public Interface {
public:
    // Only IUnknown and the object's own IID are answered, each with an added reference; any other
    // IID yields a null pointer and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == ownIid_) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    // Release never deletes, because the object lives on the test's stack; the count only records
    // what callers gave back.
    ULONG Release() override { return --references_; }

    explicit StackObject(const IID& iid) : ownIid_(iid) {}
    ULONG references() const { return references_; }

private:
    IID ownIid_;
    // Starts at 1 for the stack owner, so a count of 1 after a call means every reference taken
    // was returned.
    ULONG references_ = 1;
};

// A minimal ISampleSource used as an interface argument; its own members return fixed results.
class Source final : public StackObject<ISampleSource> {
public:
    Source() : StackObject(IID_ISampleSource) {}
    HRESULT Read(LONG* value) override
    {
        *value = 7;
        return S_OK;
    }
    HRESULT Frames(SAFEARRAY** frames) override
    {
        *frames = nullptr;
        return S_OK;
    }
};

// The object the tests call: it records what its members receive.
class Capture final : public StackObject<ISampleCapture> {
public:
    Capture() : StackObject(IID_ISampleCapture) {}

    // The tests reach Capture's members through the type description and its vtable, so these
    // IDispatch members only return E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT Start(LONG driver, LONG width, LONG height, LONG fps, VARIANT_BOOL overlay, LONG* result) override
    {
        // Records the converted arguments for comparison with Case::started, and 17 becomes the
        // [retval] result.
        started = {driver, width, height, fps, overlay};
        *result = 17;
        return S_OK;
    }
    HRESULT Stop(LONG* result) override
    {
        *result = 0;
        return S_OK;
    }
    HRESULT ReceiveVideoArray(LONG* index, SAFEARRAY** image) override
    {
        // Records the incoming index, increments it through the reference, and returns a 4-element
        // byte array as [retval].
        receivedIndex = *index;
        *index += 1;
        *image = SafeArrayCreateVector(VT_UI1, 0, 4);
        return S_OK;
    }
    HRESULT GetCurrentArray(LONG* index, LONG* time, SAFEARRAY** image, LONG* result) override
    {
        *index += 1;
        *time = 1234;
        // Creates an array only when the caller passed a null one, as
        // OutputOnlyReferenceToVariantIsEmptiedAndTyped does.
        if (!*image)
            *image = SafeArrayCreateVector(VT_UI1, 0, 2);
        *result = 0;
        return S_OK;
    }
    HRESULT GetDriverName(LONG index, BSTR* name) override
    {
        if (index != 0) {
            // Fails the way a component does: an error object, then the status.
            ICreateErrorInfo* create = nullptr;
            CreateErrorInfo(&create);
            create->SetDescription(const_cast<LPOLESTR>(u"no such driver"));
            IErrorInfo* info = nullptr;
            create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
            // SetErrorInfo takes its own reference, so both local references can be released
            // before returning the status.
            SetErrorInfo(0, info);
            info->Release();
            create->Release();
            return E_FAIL;
        }
        *name = SysAllocString(u"Virtual camera");
        return S_OK;
    }
    HRESULT IsStarted(VARIANT_BOOL* started) override
    {
        *started = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_captureWidth(LONG* width) override
    {
        *width = 640;
        return S_OK;
    }
    HRESULT put_eventEnabled(VARIANT_BOOL enabled) override
    {
        events = enabled;
        return S_OK;
    }
    HRESULT get_eventEnabled(VARIANT_BOOL* enabled) override
    {
        *enabled = events;
        return S_OK;
    }
    HRESULT CaptureCallback() override
    {
        ++callbacks;
        return S_OK;
    }
    HRESULT Mix(SHORT small, INT plain, BYTE byte, USHORT word, ULONG wide, BYTE octet, float single, double real,
                DATE when, CY amount, BSTR text, VARIANT any, VARIANT extra, double* sum) override
    {
        mixText = text ? std::u16string(text) : u"";
        mixAny = any.vt == VT_I4 ? any.lVal : -1;
        mixExtra = extra;
        *sum = small + plain + byte + word + wide + octet + single + real + when + amount.int64 / 10000.0;
        return S_OK;
    }
    HRESULT Objects(IUnknown* unknown, IDispatch* dispatch, ISampleSource* source, ISampleSource** next,
                    LONG locale) override
    {
        // These pointers are stored without AddRef; only next receives an added reference, which
        // the test releases.
        objectsUnknown = unknown;
        objectsDispatch = dispatch;
        objectsSource = source;
        objectsLocale = locale;
        if (source)
            source->AddRef();
        *next = source;
        return S_OK;
    }
    HRESULT Log(BSTR format, SAFEARRAY* args) override
    {
        logFormat = format ? std::u16string(format) : u"";
        logged.clear();
        // args holds the extra arguments of the [vararg] call as VARIANTs, and only their types
        // are recorded.
        auto* elements = static_cast<VARIANT*>(args->pvData);
        for (ULONG i = 0; i < args->rgsabound[0].cElements; ++i)
            logged.push_back(elements[i].vt);
        return S_OK;
    }
    HRESULT putref_Source(ISampleSource* source) override
    {
        objectsSource = source;
        return S_OK;
    }
    HRESULT Reset(LONG count, BSTR what) override
    {
        resetCount = count;
        // A null string is recorded as "(null)", so a default that failed to arrive is visible.
        resetWhat = what ? std::u16string(what) : u"(null)";
        return S_OK;
    }
    HRESULT Layout(FrameLayout layout, VARIANT* value, FrameLayout* result) override
    {
        layoutIn = layout;
        layoutValueIn = value->vt;
        // Clears what the caller's referenced VARIANT held before storing 99 in it.
        VariantClear(value);
        value->vt = VT_I4;
        value->lVal = 99;
        *result = LayoutTiled;
        return S_OK;
    }
    HRESULT Unnumbered(LONG* result) override
    {
        *result = 5;
        return S_OK;
    }

    struct Started {
        LONG driver, width, height, fps;
        VARIANT_BOOL overlay;
        // Defaulted equality lets a whole Started be compared with EXPECT_EQ.
        bool operator==(const Started&) const = default;
    };
    Started started {};
    LONG receivedIndex = 0;
    VARIANT_BOOL events = VARIANT_FALSE;
    int callbacks = 0;
    std::u16string mixText;
    LONG mixAny = 0;
    VARIANT mixExtra {};
    IUnknown* objectsUnknown = nullptr;
    IDispatch* objectsDispatch = nullptr;
    ISampleSource* objectsSource = nullptr;
    LONG objectsLocale = 0;
    std::u16string logFormat;
    std::vector<VARTYPE> logged;
    LONG resetCount = 0;
    std::u16string resetWhat;
    FrameLayout layoutIn = LayoutNone;
    VARTYPE layoutValueIn = VT_EMPTY;
};

// A DISPPARAMS under construction: arguments are given first to last and stored reversed;
// named arguments go first. What the arguments own is freed at the end.
class Args {
public:
    ~Args()
    {
        // VariantClear frees the BSTRs and interface references the helpers put in; by-reference
        // VARIANTs are not followed, so the variables they point at stay with the test.
        for (VARIANT& v : values_)
            VariantClear(&v);
    }
    Args& Add(VARIANT v)
    {
        // Inserts just after the named block, ahead of earlier positionals, which reverses them:
        // Named(a).Add(x).Add(y) gives [a, y, x], the DISPPARAMS order.
        values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(named_.size()), v);
        return *this;
    }
    Args& Named(DISPID id, VARIANT v)
    {
        // Inserting at the old named count keeps named arguments in given order, in step with
        // named_, whether Named is called before or after Add.
        values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(named_.size()), v);
        named_.push_back(id);
        return *this;
    }
    DISPPARAMS* get()
    {
        // Rebuilt on each call from the vectors' storage, so the pointer is valid only until the
        // next Add or Named.
        params_ = {values_.data(), named_.data(), static_cast<UINT>(values_.size()), static_cast<UINT>(named_.size())};
        return &params_;
    }
    // Indexes rgvarg order: with no named arguments, 0 is the last positional added.
    VARIANT& operator[](size_t rgvargIndex) { return values_[rgvargIndex]; }

private:
    std::vector<VARIANT> values_;
    std::vector<DISPID> named_;
    DISPPARAMS params_ {};
};

VARIANT I4(LONG v)
{
    VARIANT x {};
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT I2(SHORT v)
{
    VARIANT x {};
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}
VARIANT R8(double v)
{
    VARIANT x {};
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
VARIANT Bool(bool v)
{
    VARIANT x {};
    x.vt = VT_BOOL;
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}
VARIANT Str(const char* text)
{
    VARIANT x {};
    x.vt = VT_BSTR;
    // The BSTR is owned by the Args it is added to and is freed there.
    x.bstrVal = SysAllocString(U16(text).c_str());
    return x;
}
VARIANT Ref4(LONG* p)
{
    VARIANT x {};
    x.vt = VT_BYREF | VT_I4;
    // The VARIANT only points at the caller's LONG; nothing is owned.
    x.plVal = p;
    return x;
}
VARIANT RefVariant(VARIANT* p)
{
    VARIANT x {};
    x.vt = VT_BYREF | VT_VARIANT;
    x.pvarVal = p;
    return x;
}
VARIANT Unknown(IUnknown* p)
{
    VARIANT x {};
    x.vt = VT_UNKNOWN;
    x.punkVal = p;
    p->AddRef();  // the argument owns one reference
    return x;
}

class InvokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GetTypeInfoOfGuid on the dual interface's IID gives its dispatch description;
        // VtableViewInvokesToo reaches the vtable view through impl type -1.
        library_ = typelib_test::LoadSample();
        ASSERT_TRUE(library_);
        ASSERT_HRESULT_EQ(library_->GetTypeInfoOfGuid(IID_ISampleCapture, info_.put()), S_OK);
        VariantInit(&result_);
    }
    void TearDown() override { VariantClear(&result_); }

    HRESULT Call(MEMBERID memid, WORD flags, Args& args, EXCEPINFO* exception = nullptr)
    {
        // Preset to 4242 so a test can tell whether Invoke wrote the argument index.
        argumentError_ = 4242;
        // Clears any earlier result so a failed call can be checked for VT_EMPTY.
        VariantClear(&result_);
        // The object is passed as ISampleCapture*, the interface whose vtable the description lays
        // out.
        return info_->Invoke(static_cast<ISampleCapture*>(&object_), memid, flags, args.get(), &result_, exception,
                             &argumentError_);
    }

    Ref<ITypeLib> library_;
    Ref<ITypeInfo> info_;
    Capture object_;
    VARIANT result_;
    UINT argumentError_ = 0;
};

TEST_F(InvokeTest, ByValueArgumentsAreConvertedToTheDeclaredTypes)
{
    struct Case {
        const char* what;
        std::function<void(Args&)> build;
        HRESULT hr;
        UINT argumentError;  // checked for failures
        Capture::Started started;
    };
    // Read through a VT_BYREF | VT_I4 argument as Width in the "typed reference read" case.
    LONG byReference = 320;
    // argumentError counts in rgvarg order (last argument first): "wide" is the second of five, so
    // index 3; 1e20 is the fourth, so index 1. 600.4 arrives as 600, 0 as VARIANT_FALSE and -1 as
    // VARIANT_TRUE.
    const Case cases[] = {
        {"exact types",
         [](Args& a) { a.Add(I4(1)).Add(I4(640)).Add(I4(480)).Add(I4(30)).Add(Bool(true)); },
         S_OK,
         0,
         {1, 640, 480, 30, VARIANT_TRUE}},
        {"string and short converted",
         [](Args& a) { a.Add(I2(2)).Add(Str("800")).Add(R8(600.4)).Add(Str("25")).Add(I4(0)); },
         S_OK,
         0,
         {2, 800, 600, 25, VARIANT_FALSE}},
        {"typed reference read",
         [&](Args& a) { a.Add(I4(3)).Add(Ref4(&byReference)).Add(I4(240)).Add(I4(15)).Add(I4(-1)); },
         S_OK,
         0,
         {3, 320, 240, 15, VARIANT_TRUE}},
        {"not a number",
         [](Args& a) { a.Add(I4(1)).Add(Str("wide")).Add(I4(480)).Add(I4(30)).Add(Bool(true)); },
         DISP_E_TYPEMISMATCH,
         3,
         {}},
        {"out of range",
         [](Args& a) { a.Add(I4(1)).Add(I4(640)).Add(I4(480)).Add(R8(1e20)).Add(Bool(true)); },
         DISP_E_OVERFLOW,
         1,
         {}},
        {"too many",
         [](Args& a) { a.Add(I4(1)).Add(I4(2)).Add(I4(3)).Add(I4(4)).Add(Bool(true)).Add(I4(6)); },
         DISP_E_BADPARAMCOUNT,
         0,
         {}},
        {"too few", [](Args& a) { a.Add(I4(1)).Add(I4(2)).Add(I4(3)).Add(I4(4)); }, DISP_E_BADPARAMCOUNT, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        object_.started = {};
        Args args;
        c.build(args);
        // Records the caller's VARIANT types so the check below can show Invoke converted copies,
        // not the arguments themselves.
        std::vector<VARTYPE> before;
        for (UINT i = 0; i < args.get()->cArgs; ++i)
            before.push_back(args[i].vt);

        HRESULT hr = Call(DISPID_ISampleCapture_Start, DISPATCH_METHOD, args);

        EXPECT_EQ(hr, c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(object_.started, c.started);
            EXPECT_EQ(result_.vt, VT_I4);
            EXPECT_EQ(result_.lVal, 17);
        } else {
            EXPECT_EQ(result_.vt, VT_EMPTY);
            // A wrong argument count names no argument, so argumentError_ is not checked for it.
            if (c.hr != DISP_E_BADPARAMCOUNT) {
                EXPECT_EQ(argumentError_, c.argumentError);
            }
        }
        for (UINT i = 0; i < args.get()->cArgs; ++i)
            EXPECT_EQ(args[i].vt, before[i]) << "the caller's arguments are left as they were";
    }
}

TEST_F(InvokeTest, EveryScalarTypeArrivesInItsPlace)
{
    // Setup: integers, floats, a date, a currency, a string and two VARIANTs, the last left out.
    Args args;
    // Twelve arguments for thirteen parameters: the last VARIANT is left out.
    VARIANT amount {};
    amount.vt = VT_CY;
    amount.cyVal.int64 = 25000;  // 2.5
    args.Add(I4(1))
        .Add(I4(2))
        .Add(I4(3))
        .Add(I4(4))
        .Add(I4(5))
        .Add(I4(6))
        .Add(Str("0.5"))
        .Add(R8(0.25))
        .Add(R8(10))
        .Add(amount)
        .Add(Str("text"))
        .Add(I4(77));

    // Exercise
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Mix, DISPATCH_METHOD, args), S_OK);

    // Verification
    EXPECT_EQ(result_.vt, VT_R8);
    // 1+2+3+4+5+6 = 21, plus the float from "0.5", 0.25, the date 10 and the currency 2.5, makes
    // 34.25.
    EXPECT_DOUBLE_EQ(result_.dblVal, 1 + 2 + 3 + 4 + 5 + 6 + 0.5 + 0.25 + 10 + 2.5);
    EXPECT_EQ(object_.mixText, u"text");
    EXPECT_EQ(object_.mixAny, 77);
    EXPECT_EQ(object_.mixExtra.vt, VT_ERROR) << "a left-out optional VARIANT arrives as missing";
    EXPECT_HRESULT_EQ(object_.mixExtra.scode, DISP_E_PARAMNOTFOUND);
}

TEST_F(InvokeTest, ReferencesAreWrittenThrough)
{
    // A reference to a long is read and written by the member.
    LONG index = 41;
    Args direct;
    direct.Add(Ref4(&index));
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_ReceiveVideoArray, DISPATCH_METHOD, direct), S_OK);
    EXPECT_EQ(object_.receivedIndex, 41);
    // The member's increment went through the pointer: 41 became 42.
    EXPECT_EQ(index, 42);
    EXPECT_EQ(result_.vt, VT_ARRAY | VT_UI1) << "[retval] becomes the result";
    EXPECT_EQ(SafeArrayGetDim(result_.parray), 1u);

    // A reference to a VARIANT is converted in place for [in, out].
    VARIANT held = Str("3");
    Args viaVariant;
    viaVariant.Add(RefVariant(&held));
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_ReceiveVideoArray, DISPATCH_METHOD, viaVariant), S_OK);
    EXPECT_EQ(object_.receivedIndex, 3);
    EXPECT_EQ(held.vt, VT_I4);
    EXPECT_EQ(held.lVal, 4);

    // A value where a reference is declared is refused.
    Args byValue;
    byValue.Add(I4(5));
    EXPECT_HRESULT_EQ(Call(DISPID_ISampleCapture_ReceiveVideoArray, DISPATCH_METHOD, byValue), DISP_E_TYPEMISMATCH);
    // The only argument is at rgvarg index 0.
    EXPECT_EQ(argumentError_, 0u);
}

TEST_F(InvokeTest, OutputOnlyReferenceToVariantIsEmptiedAndTyped)
{
    // Setup: Index by reference, Time as a VARIANT holding a string, Image as a null array.
    LONG index = 1;
    // Time is output only, so the string "old" is cleared and the VARIANT retyped to VT_I4 and
    // filled with 1234.
    VARIANT time = Str("old");
    SAFEARRAY* image = nullptr;
    VARIANT imageRef {};
    imageRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    imageRef.pparray = &image;
    Args args;
    args.Add(Ref4(&index)).Add(RefVariant(&time)).Add(imageRef);

    // Exercise
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_GetCurrentArray, DISPATCH_METHOD, args), S_OK);

    // Verification
    EXPECT_EQ(index, 2);
    EXPECT_EQ(time.vt, VT_I4);
    EXPECT_EQ(time.lVal, 1234);
    ASSERT_NE(image, nullptr);
    // The member created this array because it was passed null, so the test destroys it.
    SafeArrayDestroy(image);
    EXPECT_EQ(result_.vt, VT_I4);
    EXPECT_EQ(result_.lVal, 0);
}

TEST_F(InvokeTest, PropertiesGetAndPut)
{
    Args put;
    // A property put passes its value as the named argument DISPID_PROPERTYPUT.
    put.Named(DISPID_PROPERTYPUT, I4(-1));  // converted to VARIANT_TRUE
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_eventEnabled, DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_EQ(object_.events, VARIANT_TRUE);
    EXPECT_EQ(result_.vt, VT_EMPTY) << "a put has no result";

    Args none;
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_eventEnabled, DISPATCH_PROPERTYGET, none), S_OK);
    EXPECT_EQ(result_.vt, VT_BOOL);
    EXPECT_EQ(result_.boolVal, VARIANT_TRUE);
    // A property get may also be called with DISPATCH_METHOD set.
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_captureWidth, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none), S_OK);
    EXPECT_EQ(result_.lVal, 640);

    Args both;
    both.Named(DISPID_PROPERTYPUT, Bool(false));
    EXPECT_HRESULT_EQ(Call(DISPID_ISampleCapture_eventEnabled, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, both),
                      S_OK);
    EXPECT_EQ(object_.events, VARIANT_FALSE) << "get and put together mean put";
}

TEST_F(InvokeTest, MembersThatDoNotFitTheCallAreNotFound)
{
    struct Case {
        const char* what;
        MEMBERID memid;
        WORD flags;
    };
    const Case cases[] = {
        {"no such member", 4242, DISPATCH_METHOD},
        {"read-only property put", DISPID_ISampleCapture_captureWidth, DISPATCH_PROPERTYPUT},
        {"method called as a property get", DISPID_ISampleCapture_Stop, DISPATCH_PROPERTYGET},
        {"property get called as a method", DISPID_ISampleCapture_eventEnabled, DISPATCH_METHOD},
        {"no flags", DISPID_ISampleCapture_Stop, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args args;
        args.Named(DISPID_PROPERTYPUT, I4(1));
        Args none;
        // Calls with DISPATCH_PROPERTYPUT get the named put value, and the others get no
        // arguments.
        EXPECT_HRESULT_EQ(Call(c.memid, c.flags, c.flags & DISPATCH_PROPERTYPUT ? args : none), DISP_E_MEMBERNOTFOUND);
    }
}

TEST_F(InvokeTest, FailingMemberGivesAnException)
{
    Args args;
    args.Add(I4(9));
    EXCEPINFO exception {};

    EXPECT_HRESULT_EQ(Call(DISPID_ISampleCapture_GetDriverName, DISPATCH_METHOD, args, &exception), DISP_E_EXCEPTION);

    EXPECT_HRESULT_EQ(exception.scode, E_FAIL);
    // A zero wCode means the error is carried in scode.
    EXPECT_EQ(exception.wCode, 0);
    EXPECT_EQ(Text(exception.bstrDescription), "no such driver");
    EXPECT_EQ(result_.vt, VT_EMPTY);
    // The caller owns the strings in EXCEPINFO and frees them.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);

    Args good;
    good.Add(I4(0));
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_GetDriverName, DISPATCH_METHOD, good), S_OK);
    EXPECT_EQ(result_.vt, VT_BSTR);
    EXPECT_EQ(Text(result_.bstrVal), "Virtual camera");
}

TEST_F(InvokeTest, InterfaceArgumentsAreAskedForTheDeclaredInterface)
{
    // Setup
    Source source;
    // Capture's QueryInterface answers only its own IID, so it cannot be turned into an
    // ISampleSource.
    Capture other;  // an object that is no ISampleSource
    ISampleSource* next = nullptr;
    VARIANT nextRef {};
    nextRef.vt = VT_BYREF | VT_UNKNOWN;
    nextRef.ppunkVal = reinterpret_cast<IUnknown**>(&next);
    Args args;
    // Four positionals fill five parameters; the [lcid] parameter is supplied by Invoke. source is
    // referenced twice here and both references are released by the Args destructor.
    args.Add(Unknown(&source)).Add(Unknown(static_cast<IDispatch*>(&object_))).Add(Unknown(&source)).Add(nextRef);
    // In rgvarg order index 2 is the second argument, the IDispatch of object_, relabelled
    // VT_DISPATCH.
    args[2].vt = VT_DISPATCH;  // an IDispatch* given as VT_DISPATCH

    // Exercise
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Objects, DISPATCH_METHOD, args), S_OK);

    // Verification: each object arrived, [lcid] got the user's locale, the [out] pointer was filled.
    EXPECT_EQ(object_.objectsUnknown, static_cast<IUnknown*>(&source));
    EXPECT_EQ(object_.objectsDispatch, static_cast<IDispatch*>(&object_));
    EXPECT_EQ(object_.objectsSource, static_cast<ISampleSource*>(&source));
    EXPECT_EQ(object_.objectsLocale, static_cast<LONG>(LOCALE_USER_DEFAULT));
    EXPECT_EQ(next, static_cast<ISampleSource*>(&source));
    // Releases the reference Objects added when it returned source through next.
    next->Release();

    Args wrong;
    wrong.Add(Unknown(&source))
        .Add(Unknown(static_cast<IDispatch*>(&object_)))
        .Add(Unknown(static_cast<IDispatch*>(&other)))
        .Add(nextRef);
    wrong[2].vt = VT_DISPATCH;
    EXPECT_HRESULT_EQ(Call(DISPID_ISampleCapture_Objects, DISPATCH_METHOD, wrong), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argumentError_, 1u);
}

TEST_F(InvokeTest, ReferencesTakenForTheCallAreGivenBack)
{
    Source source;
    {
        Args args;
        args.Named(DISPID_PROPERTYPUT, Unknown(&source));
        ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Source, DISPATCH_PROPERTYPUTREF, args), S_OK);
        EXPECT_EQ(object_.objectsSource, static_cast<ISampleSource*>(&source));
    }
    // Back to 1: any reference Invoke took for the call was given back.
    EXPECT_EQ(source.references(), 1u);
}

TEST_F(InvokeTest, OptionalArgumentsTakeTheirDefaults)
{
    Args none;
    // With no arguments, both parameters take the defaults stored in the type library.
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Reset, DISPATCH_METHOD, none), S_OK);
    EXPECT_EQ(object_.resetCount, 5);
    EXPECT_EQ(object_.resetWhat, u"all");

    Args first;
    // The string "8" is converted to the long Count, and What still takes its default.
    first.Add(Str("8"));
    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Reset, DISPATCH_METHOD, first), S_OK);
    EXPECT_EQ(object_.resetCount, 8);
    EXPECT_EQ(object_.resetWhat, u"all");
}

TEST_F(InvokeTest, NamedArgumentsGoToTheirParameters)
{
    // Setup: Driver and Width by position, then FPS, Overlay and Height by name.
    std::u16string names[] = {u"Start", u"FPS", u"Overlay", u"Height"};
    OLECHAR* asked[] = {names[0].data(), names[1].data(), names[2].data(), names[3].data()};
    MEMBERID ids[4] = {};
    // The first name is the member and the rest are its parameters, so ids[1] to ids[3] identify
    // FPS, Overlay and Height.
    ASSERT_HRESULT_EQ(DispGetIDsOfNames(info_.get(), asked, 4, ids), S_OK);
    Args args;
    args.Named(ids[1], I4(60)).Named(ids[2], Bool(true)).Named(ids[3], I4(720));
    // The two positionals, 4 and 1280, fill Driver and Width.
    args.Add(I4(4)).Add(I4(1280));

    // Exercise
    ASSERT_HRESULT_EQ(Call(ids[0], DISPATCH_METHOD, args), S_OK);

    // Verification
    EXPECT_EQ(object_.started, (Capture::Started {4, 1280, 720, 60, VARIANT_TRUE}));

    Args unknownName;
    // 9 names no parameter of Start, and as the only named argument it sits at rgvarg index 0.
    unknownName.Named(9, I4(1)).Add(I4(4)).Add(I4(1280)).Add(I4(720)).Add(I4(60));
    EXPECT_HRESULT_EQ(Call(ids[0], DISPATCH_METHOD, unknownName), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argumentError_, 0u);
}

TEST_F(InvokeTest, ExtraArgumentsOfAVarargMethodArriveAsAnArray)
{
    Args args;
    // The format fills the declared parameter; the three extra arguments are packed into the array
    // in the order they were given.
    args.Add(Str("%d %s %f")).Add(I4(1)).Add(Str("two")).Add(R8(3.0));

    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Log, DISPATCH_METHOD, args), S_OK);

    EXPECT_EQ(object_.logFormat, u"%d %s %f");
    EXPECT_EQ(object_.logged, (std::vector<VARTYPE> {VT_I4, VT_BSTR, VT_R8}));
}

TEST_F(InvokeTest, EnumerationsAndVariantReferences)
{
    VARIANT value = Str("replaced");
    Args args;
    // The short 4 is converted to the enumeration, and the VARIANT reference is passed through
    // unconverted, so the member sees the BSTR and replaces it.
    args.Add(I2(4)).Add(RefVariant(&value));

    ASSERT_HRESULT_EQ(Call(DISPID_ISampleCapture_Layout, DISPATCH_METHOD, args), S_OK);

    EXPECT_EQ(object_.layoutIn, LayoutPlanar);
    EXPECT_EQ(object_.layoutValueIn, VT_BSTR);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 99);
    EXPECT_EQ(result_.vt, VT_I4) << "an enumeration result is a long";
    EXPECT_EQ(result_.lVal, LayoutTiled);
}

TEST_F(InvokeTest, BadCallsAreRefused)
{
    Args none;
    // Null DISPPARAMS, a null object, and counts that disagree with the arrays are all refused
    // with E_INVALIDARG.
    EXPECT_EQ(info_->Invoke(&object_, DISPID_ISampleCapture_Stop, DISPATCH_METHOD, nullptr, &result_, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(
        info_->Invoke(nullptr, DISPID_ISampleCapture_Stop, DISPATCH_METHOD, none.get(), &result_, nullptr, nullptr),
        E_INVALIDARG);
    DISPPARAMS inconsistent = {nullptr, nullptr, 1, 2};
    EXPECT_EQ(
        info_->Invoke(&object_, DISPID_ISampleCapture_Stop, DISPATCH_METHOD, &inconsistent, &result_, nullptr, nullptr),
        E_INVALIDARG);
    Ref<ITypeInfo> coclass;
    ASSERT_HRESULT_EQ(library_->GetTypeInfoOfGuid(CLSID_SampleCapture, coclass.put()), S_OK);
    // A coclass description has no members to invoke, so its Invoke reports TYPE_E_WRONGTYPEKIND.
    EXPECT_HRESULT_EQ(coclass->Invoke(&object_, 1, DISPATCH_METHOD, none.get(), &result_, nullptr, nullptr),
                      TYPE_E_WRONGTYPEKIND);
}

TEST_F(InvokeTest, VtableViewInvokesToo)
{
    HREFTYPE href = 0;
    // Impl type -1 of the dual interface's dispatch description yields the vtable interface.
    ASSERT_HRESULT_EQ(info_->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
    Ref<ITypeInfo> vtable;
    ASSERT_HRESULT_EQ(info_->GetRefTypeInfo(href, vtable.put()), S_OK);
    Args none;

    ASSERT_EQ(vtable->Invoke(static_cast<ISampleCapture*>(&object_), DISPID_ISampleCapture_CaptureCallback,
                             DISPATCH_METHOD, none.get(), &result_, nullptr, nullptr),
              S_OK);

    EXPECT_EQ(object_.callbacks, 1);
}

TEST_F(InvokeTest, DispInvokeAndStandardDispatch)
{
    // DispInvoke is the description's Invoke.
    Args none;
    ASSERT_EQ(DispInvoke(static_cast<ISampleCapture*>(&object_), info_.get(), DISPID_ISampleCapture_Unnumbered,
                         DISPATCH_METHOD, none.get(), &result_, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result_.lVal, 5);

    // CreateStdDispatch: an IDispatch for the object, with an identity of its own.
    Ref<IUnknown> inner;
    // Null outer: the standard dispatch is created with an identity of its own and returned as the
    // inner IUnknown.
    ASSERT_HRESULT_EQ(CreateStdDispatch(nullptr, static_cast<ISampleCapture*>(&object_), info_.get(), inner.put()),
                      S_OK);
    Ref<IDispatch> dispatch;
    ASSERT_HRESULT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put())), S_OK);
    UINT count = 0;
    ASSERT_HRESULT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    Ref<ITypeInfo> described;
    ASSERT_HRESULT_EQ(dispatch->GetTypeInfo(0, 0, described.put()), S_OK);
    // The standard dispatch hands back the very description it was given.
    EXPECT_EQ(described.get(), info_.get());
    // Lowercase on purpose: name lookup does not depend on case.
    std::u16string name = u"isstarted";
    OLECHAR* names[] = {name.data()};
    DISPID id = 0;
    ASSERT_HRESULT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_ISampleCapture_IsStarted);
    VariantClear(&result_);
    ASSERT_HRESULT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, none.get(), &result_, nullptr, nullptr), S_OK);
    EXPECT_EQ(result_.vt, VT_BOOL);
    EXPECT_EQ(result_.boolVal, VARIANT_TRUE);
    // A riid other than IID_NULL is refused.
    EXPECT_EQ(dispatch->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, none.get(), &result_, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_HRESULT_EQ(dispatch->GetTypeInfo(1, 0, described.put()), DISP_E_BADINDEX);
    EXPECT_HRESULT_EQ(CreateStdDispatch(nullptr, nullptr, info_.get(), inner.put()), E_INVALIDARG);
}

TEST_F(InvokeTest, DispinterfaceCallsGoToTheObjectsOwnDispatch)
{
    // Setup: an event sink that records the one Invoke it gets.
    struct Sink final : StackObject<IDispatch> {
        Sink() : StackObject(IID_IDispatch) {}
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        // Records only the DISPID, flags and argument count it receives.
        HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                       UINT*) override
        {
            invoked = member;
            invokedFlags = flags;
            invokedArgs = params->cArgs;
            return S_OK;
        }
        DISPID invoked = -1;
        WORD invokedFlags = 0;
        UINT invokedArgs = 0;
    } sink;
    Ref<ITypeInfo> events;
    ASSERT_HRESULT_EQ(library_->GetTypeInfoOfGuid(DIID__ISampleCaptureEvents, events.put()), S_OK);
    Args args;
    args.Add(I4(3)).Add(Str("broken"));

    // Exercise
    ASSERT_EQ(events->Invoke(static_cast<IDispatch*>(&sink), DISPID__ISampleCaptureEvents_OnError, DISPATCH_METHOD,
                             args.get(), nullptr, nullptr, nullptr),
              S_OK);

    // Verification
    EXPECT_EQ(sink.invoked, DISPID__ISampleCaptureEvents_OnError);
    EXPECT_EQ(sink.invokedFlags, DISPATCH_METHOD);
    EXPECT_EQ(sink.invokedArgs, 2u);
}

}  // namespace
