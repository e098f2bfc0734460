// Late-bound calls on VideoCapture created by ProgID: the member-name table, Invoke's checks in
// their order, the argument forms and what they leave in the caller's VARIANTs, the result VARIANT,
// and the type information, also of a copy of the module built without its type library.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "automation/dispatch_arguments.h"
#include "automation/tests/automation_test_support.h"
#include "base/utf.h"
#include "camera_fixture.h"
#include "frame_check.h"
#include "module/module.h"
#include "testing/result_names.h"

namespace framelynx::testing {
namespace {

using automation_test::SetString;
using automation_test::Variant;
using platform::automation::VariantHolding;

// What a result VARIANT, puArgErr and EXCEPINFO hold before a call that must not touch them.
constexpr LONG kUntouchedResult = 77;
constexpr UINT kUntouchedPosition = 99;
constexpr SCODE kUntouchedScode = 0x1234;

// A VARIANT of `type` whose value is all zero bits (a null pointer for the pointer types).
VARIANT Of(VARTYPE type)
{
    // Zeroing the VARIANT leaves any pointer member null. For example, Of(VT_ARRAY | VT_UI1) is a
    // byte-array VARIANT with no array, a form the tests expect to be refused.
    VARIANT value;
    std::memset(&value, 0, sizeof value);
    value.vt = type;
    return value;
}
VARIANT Long(LONG number)
{
    return VariantHolding<&VARIANT::lVal>(VT_I4, number);
}
VARIANT Short(SHORT number)
{
    return VariantHolding<&VARIANT::iVal>(VT_I2, number);
}
VARIANT Double(double number)
{
    return VariantHolding<&VARIANT::dblVal>(VT_R8, number);
}
VARIANT Flag(VARIANT_BOOL flag)
{
    return VariantHolding<&VARIANT::boolVal>(VT_BOOL, flag);
}
VARIANT Text(const char16_t* text)
{
    // The new BSTR belongs to whatever VARIANT ends up holding this value, and that holder must
    // free it.
    return VariantHolding<&VARIANT::bstrVal>(VT_BSTR, SysAllocString(text));
}
VARIANT Ref(VARIANT* target)
{
    // This builds a VT_BYREF | VT_VARIANT that points at `target` without owning it. The callee
    // may change the pointed-at VARIANT in place.
    return VariantHolding<&VARIANT::pvarVal>(VT_BYREF | VT_VARIANT, target);
}
VARIANT LongRef(LONG* target)
{
    return VariantHolding<&VARIANT::plVal>(VT_BYREF | VT_I4, target);
}
VARIANT ArrayRef(SAFEARRAY** target)
{
    return VariantHolding<&VARIANT::pparray>(VT_BYREF | VT_ARRAY | VT_UI1, target);
}

using Arguments = platform::automation::DispatchArguments;

// Each test gets a fresh VideoCapture from Create, reached early-bound through capture_ and
// late-bound through dispatch_, both referring to the same object.
class LateBound : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        capture_ = Create();
        ASSERT_TRUE(capture_);
        ASSERT_EQ(capture_->QueryInterface(IID_IDispatch, dispatch_.PutVoid()), S_OK);
    }
    void TearDown() override
    {
        LONG result = 1;
        // Stop ends any capture a test started before the references go. The check is needed
        // because a failed ASSERT in SetUp can leave capture_ null.
        if (capture_) {
            EXPECT_EQ(capture_->Stop(&result), S_OK);
        }
        dispatch_.Reset();
        capture_.Reset();
        CameraTest::TearDown();
    }

    HRESULT Call(DISPID member, WORD flags, Arguments& arguments, VARIANT* result = nullptr, UINT* position = nullptr,
                 std::vector<DISPID> named = {})
    {
        // Arguments are listed in parameter order, but At and puArgErr count in the DISPPARAMS
        // order, where the last parameter is at 0. With no `named` list, no named arguments are
        // passed.
        DISPPARAMS params = {arguments.Data(), named.data(), arguments.Count(), static_cast<UINT>(named.size())};
        return dispatch_->Invoke(member, IID_NULL, 0, flags, &params, result, nullptr, position);
    }

    // eventEnabled read late-bound.
    VARIANT_BOOL EventsEnabled()
    {
        Arguments none {};
        Variant result;
        EXPECT_EQ(Call(DISPID_IVideoCapture_eventEnabled, DISPATCH_PROPERTYGET, none, result.get()), S_OK);
        EXPECT_EQ(result->vt, VT_BOOL);
        return result->boolVal;
    }

    void StartCapture()
    {
        LONG result = 1;
        // This starts driver 0 at 640 x 480 and 30 frames per second without overlay. A Result of
        // 0 means the capture started.
        ASSERT_EQ(capture_->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result), S_OK);
        ASSERT_EQ(result, 0);
    }

    RefPtr<IVideoCapture> capture_;
    RefPtr<IDispatch> dispatch_;
};

// Lookups ignore case, and a property answers both to its own name and to its get_ name with the
// same DISPID. put_captureWidth, prefixes, longer names and the empty name are unknown.
TEST_F(LateBound, NamesAreFoundInTheMemberTableWithoutRegardToCase)
{
    struct Name {
        const char16_t* name;
        DISPID id;
    };
    for (Name entry : std::initializer_list<Name> {
             {u"Start", 11},
             {u"start", 11},
             {u"START", 11},
             {u"Stop", 12},
             {u"ReceiveVideoArray", 13},
             {u"GetCurrentArray", 14},
             {u"GetDriverCount", 20},
             {u"GetDriverName", 21},
             {u"IsStarted", 22},
             {u"IsFormatSupported", 23},
             {u"ShowVideoSourceDialog", 30},
             {u"captureDriverNum", 40},
             {u"get_captureDriverNum", 40},
             {u"captureWidth", 41},
             {u"get_captureWidth", 41},
             {u"GET_CAPTUREWIDTH", 41},
             {u"captureHeight", 42},
             {u"get_captureHeight", 42},
             {u"captureFramesRate", 43},
             {u"get_captureFramesRate", 43},
             {u"captureOverlay", 44},
             {u"get_captureOverlay", 44},
             {u"captureCurrentTime", 45},
             {u"get_captureCurrentTime", 45},
             {u"eventEnabled", 101},
             {u"put_eventEnabled", 101},
             {u"get_eventEnabled", 101},
             {u"captureCallback", 1001},
         }) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(entry.name)};
        DISPID id = -99;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << platform::Utf16ToUtf8(entry.name);
        EXPECT_EQ(id, entry.id) << platform::Utf16ToUtf8(entry.name);
    }

    for (const char16_t* unknown : {u"put_captureWidth", u"Star", u"Starts", u"OnCapture", u"Driver", u""}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(unknown)};
        DISPID id = -99;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME)
            << platform::Utf16ToUtf8(unknown);
        EXPECT_EQ(id, -99);
    }

    // A member with a parameter name: the member's DISPID is stored, the parameter's slot is not.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Start"), const_cast<LPOLESTR>(u"Driver")};
    DISPID ids[] = {-99, -99};
    // With a second name that is unknown, the call as a whole fails, yet the member's DISPID is
    // still stored. The parameter's slot keeps its -99.
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 11);
    EXPECT_EQ(ids[1], -99);
    // Asking for zero names with null arrays succeeds without touching anything.
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), S_OK);
}

// The argument count is checked before the member, so even the unknown DISPIDs 15, 0 and -1 answer
// DISP_E_BADPARAMCOUNT. The result keeps the long 77 rather than being emptied, unlike the
// refusals of the next test.
TEST_F(LateBound, SevenArgumentsAreTooManyForEveryDispidAndLeaveTheResultAsItCame)
{
    for (DISPID member : {11, 12, 13, 14, 20, 21, 22, 23, 30, 40, 41, 42, 43, 44, 45, 101, 1001, 15, 0, -1}) {
        Arguments seven {Long(0), Long(1), Long(2), Long(3), Long(4), Long(5), Long(6)};
        Variant result;
        *result = Long(kUntouchedResult);
        UINT position = kUntouchedPosition;
        EXPECT_EQ(Call(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, seven, result.get(), &position),
                  DISP_E_BADPARAMCOUNT)
            << member;
        EXPECT_EQ(result->vt, VT_I4) << member;
        EXPECT_EQ(result->lVal, kUntouchedResult) << member;
        EXPECT_EQ(position, kUntouchedPosition) << member;
    }

    // No parameter block at all.
    Variant result;
    *result = Long(kUntouchedResult);
    // A null DISPPARAMS answers DISP_E_BADVARTYPE, and here too the result keeps its 77.
    EXPECT_EQ(dispatch_->Invoke(DISPID_IVideoCapture_Stop, IID_NULL, 0, DISPATCH_METHOD, nullptr, result.get(), nullptr,
                                nullptr),
              DISP_E_BADVARTYPE);
    EXPECT_EQ(result->vt, VT_I4);
    EXPECT_EQ(result->lVal, kUntouchedResult);
}

TEST_F(LateBound, RefusalsBeforeTheMemberEmptyTheResultAndSetNoErrorInformation)
{
    struct Refusal {
        const char* what;
        DISPID member;
        WORD flags;
        UINT arguments;
        std::vector<DISPID> named;
        HRESULT status;
    };
    // The table shows the order of the checks. A named argument is refused even on the unknown
    // DISPID 15, so named arguments are checked before the member. An unknown member (15 with a
    // put) is checked before the count.
    const Refusal refusals[] = {
        {"DISPID 15", 15, DISPATCH_METHOD, 0, {}, DISP_E_MEMBERNOTFOUND},
        {"DISPID 0", 0, DISPATCH_METHOD, 0, {}, DISP_E_MEMBERNOTFOUND},
        {"a put on an unknown DISPID", 15, DISPATCH_PROPERTYPUT, 1, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
        {"eventEnabled as a method", 101, DISPATCH_METHOD, 1, {}, DISP_E_MEMBERNOTFOUND},
        {"eventEnabled by reference put", 101, DISPATCH_PROPERTYPUTREF, 1, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
        {"a put on captureWidth", 41, DISPATCH_PROPERTYPUT, 1, {DISPID_PROPERTYPUT}, DISP_E_BADPARAMCOUNT},
        {"six arguments for Start", 11, DISPATCH_METHOD, 6, {}, DISP_E_BADPARAMCOUNT},
        {"four arguments for Start", 11, DISPATCH_METHOD, 4, {}, DISP_E_BADPARAMCOUNT},
        {"an argument for Stop", 12, DISPATCH_METHOD, 1, {}, DISP_E_BADPARAMCOUNT},
        {"a get of eventEnabled with a value", 101, DISPATCH_PROPERTYGET, 1, {}, DISP_E_BADPARAMCOUNT},
        {"a named argument", 21, DISPATCH_METHOD, 1, {0}, DISP_E_NONAMEDARGS},
        {"a named argument on an unknown DISPID", 15, DISPATCH_METHOD, 1, {0}, DISP_E_NONAMEDARGS},
        {"two put values", 101, DISPATCH_PROPERTYPUT, 2, {DISPID_PROPERTYPUT, DISPID_PROPERTYPUT}, DISP_E_NONAMEDARGS},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // Every argument is a copy of a plain long, so the vector owns nothing that must be
        // cleared.
        std::vector<VARIANT> values(refusal.arguments, Long(0));
        DISPPARAMS params = {values.data(), const_cast<DISPID*>(refusal.named.data()), refusal.arguments,
                             static_cast<UINT>(refusal.named.size())};
        Variant result;
        *result = Long(kUntouchedResult);
        EXCEPINFO exception {};
        exception.scode = kUntouchedScode;
        UINT position = kUntouchedPosition;
        // The thread's error object is cleared first, so GetErrorInfo's S_FALSE after the call
        // shows that the refusal set none.
        ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);

        EXPECT_HRESULT_EQ(
            dispatch_->Invoke(refusal.member, IID_NULL, 0, refusal.flags, &params, result.get(), &exception, &position),
            refusal.status);

        // Unlike the case of too many arguments, these refusals empty the result VARIANT. puArgErr
        // and EXCEPINFO stay as they came.
        EXPECT_EQ(result->vt, VT_EMPTY);
        EXPECT_EQ(position, kUntouchedPosition);
        EXPECT_EQ(exception.scode, kUntouchedScode);
        EXPECT_EQ(exception.bstrDescription, nullptr);
        RefPtr<IErrorInfo> error;
        EXPECT_EQ(GetErrorInfo(0, error.Put()), S_FALSE);
    }
}

TEST_F(LateBound, EventEnabledIsPutWithOrWithoutItsNamedArgumentAndBothFlagsMeanPut)
{
    Arguments off {Flag(VARIANT_FALSE)};
    Variant result;
    *result = Long(kUntouchedResult);
    // A put takes the named DISPID_PROPERTYPUT argument, and the next call shows it is optional. A
    // put leaves the result VT_EMPTY.
    EXPECT_EQ(Call(101, DISPATCH_PROPERTYPUT, off, result.get(), nullptr, {DISPID_PROPERTYPUT}), S_OK);
    EXPECT_EQ(result->vt, VT_EMPTY);
    EXPECT_EQ(EventsEnabled(), VARIANT_FALSE);

    Arguments on {Flag(VARIANT_TRUE)};
    EXPECT_EQ(Call(101, DISPATCH_PROPERTYPUT, on, result.get()), S_OK);
    EXPECT_EQ(EventsEnabled(), VARIANT_TRUE);

    // GET | PUT with one value acts as a put.
    EXPECT_EQ(Call(101, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, off, result.get()), S_OK);
    EXPECT_EQ(result->vt, VT_EMPTY);
    EXPECT_EQ(EventsEnabled(), VARIANT_FALSE);
    Arguments none {};
    // GET | PUT with no value is not taken as a get but refused as the wrong argument count.
    EXPECT_EQ(Call(101, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, none, result.get()), DISP_E_BADPARAMCOUNT);

    // The value's forms: a VARIANT_BOOL as it is (1 is not VARIANT_TRUE), other types converted.
    struct Value {
        const char* what;
        VARIANT value;
        VARIANT_BOOL enabled;
    };
    // Long(-1) and Long(1) are converted to VT_BOOL, where any nonzero number becomes
    // VARIANT_TRUE. Flag(1) is already VT_BOOL, so its 1 is kept and reads back as VARIANT_FALSE.
    for (Value value : {Value {"VARIANT_BOOL 1", Flag(1), VARIANT_FALSE}, Value {"long -1", Long(-1), VARIANT_TRUE},
                        Value {"short 0", Short(0), VARIANT_FALSE}, Value {"long 1", Long(1), VARIANT_TRUE},
                        Value {"double 0", Double(0), VARIANT_FALSE}}) {
        Arguments put {value.value};
        EXPECT_EQ(Call(101, DISPATCH_PROPERTYPUT, put, result.get(), nullptr, {DISPID_PROPERTYPUT}), S_OK)
            << value.what;
        EXPECT_EQ(EventsEnabled(), value.enabled) << value.what;
        // The conversion is written into the caller's by-value argument in place, so after each
        // put the argument is VT_BOOL whatever it came as.
        EXPECT_EQ(put.At(0).vt, VT_BOOL) << value.what;
    }
}

TEST_F(LateBound, ResultsCarryTheirTypesWhateverTheFlags)
{
    struct Member {
        DISPID member;
        VARTYPE type;
        LONG value;
    };
    // The expected values are a fresh object's defaults: driver 0, 320 x 240, 30 frames per
    // second, overlay on, time 0, not started. The driver count equals kCameraKindCount.
    // captureCallback (1001) yields an empty result. Each value is checked under METHOD,
    // PROPERTYGET and both.
    for (Member member : std::initializer_list<Member> {{12, VT_I4, 0},
                                                        {20, VT_I4, platform::capture::kCameraKindCount},
                                                        {22, VT_BOOL, VARIANT_FALSE},
                                                        {40, VT_I4, 0},
                                                        {41, VT_I4, 320},
                                                        {42, VT_I4, 240},
                                                        {43, VT_I4, 30},
                                                        {44, VT_BOOL, VARIANT_TRUE},
                                                        {45, VT_I4, 0},
                                                        {1001, VT_EMPTY, 0}})
        for (WORD flags : {DISPATCH_METHOD, DISPATCH_PROPERTYGET, WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
            Arguments none {};
            Variant result;
            EXPECT_EQ(Call(member.member, flags, none, result.get()), S_OK) << member.member;
            EXPECT_EQ(result->vt, member.type) << member.member;
            LONG value = member.type == VT_BOOL ? result->boolVal : member.type == VT_I4 ? result->lVal : 0;
            EXPECT_EQ(value, member.value) << member.member;
        }

    // ShowVideoSourceDialog at an index where no driver answers still succeeds, and it leaves the
    // result VT_EMPTY.
    Arguments noDriver {Long(kNoDriver)};
    Variant result;
    EXPECT_EQ(Call(DISPID_IVideoCapture_ShowVideoSourceDialog, DISPATCH_METHOD, noDriver, result.get()), S_OK);
    EXPECT_EQ(result->vt, VT_EMPTY);

    // Without a result VARIANT the new name and the new array are freed by the dispatch.
    Arguments first {Long(0)};
    EXPECT_EQ(Call(DISPID_IVideoCapture_GetDriverName, DISPATCH_METHOD, first, nullptr), S_OK);
    LONG index = 0;
    Arguments receive {LongRef(&index)};
    EXPECT_EQ(Call(DISPID_IVideoCapture_ReceiveVideoArray, DISPATCH_METHOD, receive, nullptr), S_OK);
}

TEST_F(LateBound, GetDriverNameBeyondTheListFailsWithAnEmptyResult)
{
    BSTR expected = nullptr;
    ASSERT_EQ(capture_->GetDriverName(1, &expected), S_OK);
    // The index comes as the text "1" and is converted to the long 1. The name must match the one
    // the early-bound call gives for driver 1.
    Arguments second {Text(u"1")};
    Variant result;
    EXPECT_EQ(Call(DISPID_IVideoCapture_GetDriverName, DISPATCH_METHOD, second, result.get()), S_OK);
    ASSERT_EQ(result->vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result->bstrVal), std::u16string(expected));
    SysFreeString(expected);

    // kCameraKindCount is one past the last driver and -1 is below the first. Both fail with
    // E_FAIL and leave the result empty.
    for (LONG beyond : {LONG(platform::capture::kCameraKindCount), LONG(-1)}) {
        Arguments outside {Long(beyond)};
        Variant failed;
        EXPECT_EQ(Call(DISPID_IVideoCapture_GetDriverName, DISPATCH_METHOD, outside, failed.get()), E_FAIL) << beyond;
        EXPECT_EQ(failed->vt, VT_EMPTY) << beyond;
    }
}

TEST_F(LateBound, ALongByValueIsConvertedInPlaceOrRefused)
{
    // IsFormatSupported(Driver, 640, 480, 30) with Driver, at position 3, in each form. Driver 0
    // supports 640 x 480.
    enum Reach { ByValue, ThroughReference, ThroughTwoReferences, ByTypedReference };
    struct Form {
        const char* what;
        VARIANT value;
        Reach reach;
        bool accepted;
        VARTYPE after;  // the examined VARIANT's type after the call
    };
    // Only one level of VARIANT reference is followed. A typed reference to a long is refused
    // where a long by value is expected. Text that is not a number ("zero") and null are refused
    // and keep their types. The double 0.25 rounds to the long 0.
    for (Form form :
         {Form {"a long", Long(0), ByValue, true, VT_I4}, Form {"a string", Text(u"0"), ByValue, true, VT_I4},
          Form {"a double", Double(0.25), ByValue, true, VT_I4}, Form {"a short", Short(0), ByValue, true, VT_I4},
          Form {"VARIANT_FALSE", Flag(VARIANT_FALSE), ByValue, true, VT_I4},
          Form {"a string through a VARIANT reference", Text(u"0"), ThroughReference, true, VT_I4},
          Form {"a long through two VARIANT references", Long(0), ThroughTwoReferences, false, VT_I4},
          Form {"a reference to a long", Long(0), ByTypedReference, false, VT_I4},
          Form {"a word", Text(u"zero"), ByValue, false, VT_BSTR},
          Form {"null", Of(VT_NULL), ByValue, false, VT_NULL}}) {
        SCOPED_TRACE(form.what);
        Variant examined;
        *examined = form.value;
        VARIANT inner = Ref(examined.get());
        VARIANT driver = form.reach == ByValue                ? form.value
                         : form.reach == ThroughReference     ? Ref(examined.get())
                         : form.reach == ThroughTwoReferences ? Ref(&inner)
                                                              : LongRef(&examined->lVal);
        // For a by-value form, `examined` gives up its copy, so the argument alone owns a value
        // such as the BSTR. Otherwise the value would be freed twice, once through the argument
        // and once through examined.
        if (form.reach == ByValue)
            VariantInit(examined.get());  // the argument owns the value
        Arguments arguments {driver, Long(kWidth), Long(kHeight), Long(kRate)};
        // Driver is the first of four parameters, so it sits at DISPPARAMS index 3. A referenced
        // form is looked at through the caller's own VARIANT.
        VARIANT& seen = form.reach == ByValue ? arguments.At(3) : *examined;
        Variant result;
        UINT position = kUntouchedPosition;

        HRESULT status =
            Call(DISPID_IVideoCapture_IsFormatSupported, DISPATCH_METHOD, arguments, result.get(), &position);

        // Accepted forms leave the seen VARIANT as the long 0, even when it is reached through a
        // reference, because the conversion writes back into the caller's VARIANT.
        EXPECT_EQ(seen.vt, form.after);
        if (form.accepted) {
            EXPECT_EQ(status, S_OK);
            EXPECT_EQ(seen.lVal, 0);
            EXPECT_EQ(result->vt, VT_BOOL);
            EXPECT_EQ(result->boolVal, VARIANT_TRUE);
        } else {
            EXPECT_EQ(status, DISP_E_TYPEMISMATCH);
            // 3 is Driver's DISPPARAMS index, which puArgErr reports.
            EXPECT_EQ(position, 3u);
            EXPECT_EQ(result->vt, VT_EMPTY);
        }
    }
}

TEST_F(LateBound, StartWithWidthAsTextCapturesAtThatWidthAndLeavesALong)
{
    // Width is the second of five parameters, so it sits at DISPPARAMS index 3. That is why At(3)
    // is checked below for the converted long 640.
    Arguments start {Long(0), Text(u"640"), Long(kHeight), Long(kRate), Flag(VARIANT_FALSE)};
    Variant result;
    ASSERT_EQ(Call(DISPID_IVideoCapture_Start, DISPATCH_METHOD, start, result.get()), S_OK);
    ASSERT_EQ(result->vt, VT_I4);
    ASSERT_EQ(result->lVal, 0);
    EXPECT_EQ(start.At(3).vt, VT_I4);
    EXPECT_EQ(start.At(3).lVal, 640);

    LONG index = 0;
    LONG time = 0;
    SAFEARRAY* image = nullptr;
    // ReadFrame keeps polling for up to kFrameWaitMs. A frame of width 640 shows that the
    // converted text was the width Start used.
    ASSERT_EQ(ReadFrame(capture_.Get(), index, time, image), 0);
    EXPECT_TRUE(HasFrameShape(image, 640, kHeight));
    // The array returned through GetCurrentArray belongs to the test.
    SafeArrayDestroy(image);

    Arguments none {};
    Variant stopped;
    EXPECT_EQ(Call(DISPID_IVideoCapture_Stop, DISPATCH_METHOD, none, stopped.get()), S_OK);
    EXPECT_EQ(stopped->vt, VT_I4);
    EXPECT_EQ(stopped->lVal, 0);
}

TEST_F(LateBound, StartWithWidthAsALongReferenceIsRefusedAfterDriverWasConverted)
{
    LONG width = kWidth;
    // Driver, at index 4, is converted from "0" before Width, a typed long reference at index 3,
    // is refused. The conversion already made stays in the caller's argument.
    Arguments start {Text(u"0"), LongRef(&width), Long(kHeight), Long(kRate), Flag(VARIANT_FALSE)};
    Variant result;
    UINT position = kUntouchedPosition;
    EXPECT_EQ(Call(DISPID_IVideoCapture_Start, DISPATCH_METHOD, start, result.get(), &position), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(result->vt, VT_EMPTY);
    EXPECT_EQ(start.At(4).vt, VT_I4);
    EXPECT_EQ(start.At(4).lVal, 0);
    // Start was not called.
    LONG stored = 0;
    EXPECT_EQ(capture_->get_captureWidth(&stored), S_OK);
    // 320 is the default width, so Start never ran with the refused arguments.
    EXPECT_EQ(stored, 320);
}

TEST_F(LateBound, GetCurrentArrayRefusesTimeByValueAndImageOtherThanAByteArrayReference)
{
    SAFEARRAY* image = nullptr;
    Variant index;
    SetString(*index, u"5");
    // Index is at DISPPARAMS index 2, Time at 1 and Image at 0. Index, reached through a VARIANT
    // reference, is converted from "5" to 5 before Time, passed by value, is refused at 1.
    Arguments timeByValue {Ref(index.get()), Long(0), ArrayRef(&image)};
    UINT position = kUntouchedPosition;
    EXPECT_EQ(Call(DISPID_IVideoCapture_GetCurrentArray, DISPATCH_METHOD, timeByValue, nullptr, &position),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(index->vt, VT_I4);
    EXPECT_EQ(index->lVal, 5);

    // Time's string goes (no leak under the sanitizer) and leaves a long, although Image is refused.
    Variant time;
    SetString(*time, u"a string the call frees");
    Variant imageHolder;
    SAFEARRAY* wrongArray = SafeArrayCreateVector(VT_I4, 0, 4);
    ASSERT_NE(wrongArray, nullptr);
    // These are refused Image forms: a VARIANT reference to an empty VARIANT, a byte array by
    // value with no array, a reference to a long array, and a null byte-array reference. Each is
    // refused at position 0 after Time has been converted.
    for (VARIANT imageForm :
         {Ref(imageHolder.get()), Of(VT_ARRAY | VT_UI1), Of(VT_BYREF | VT_ARRAY | VT_I4), ArrayRef(nullptr)}) {
        // Of left pparray null, so it is pointed at a real long array, making the refusal rest on
        // the element type alone.
        if (imageForm.vt == (VT_BYREF | VT_ARRAY | VT_I4))
            imageForm.pparray = &wrongArray;
        Arguments refused {LongRef(&index->lVal), Ref(time.get()), imageForm};
        position = kUntouchedPosition;
        EXPECT_EQ(Call(DISPID_IVideoCapture_GetCurrentArray, DISPATCH_METHOD, refused, nullptr, &position),
                  DISP_E_TYPEMISMATCH);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(time->vt, VT_I4);
        // Time gets a fresh string each round, so each refusal again has a string to free.
        SetString(*time, u"another string");
    }
    SafeArrayDestroy(wrongArray);
    // Every call was refused, so the byte-array place never received an array.
    EXPECT_EQ(image, nullptr);
}

TEST_F(LateBound, GetCurrentArrayCreatesTheArrayInAnEmptyPlaceAndFillsItInPlaceLater)
{
    StartCapture();
    LONG index = 0;
    Variant time;
    SetString(*time, u"replaced by the frame's time");
    SAFEARRAY* image = nullptr;
    Variant result;
    // Result 0 means a frame was delivered. Before the first frame the call succeeds with a
    // nonzero Result and the loop polls again.
    ASSERT_TRUE(ServeUntil(
        [&] {
            Arguments arguments {LongRef(&index), Ref(time.get()), ArrayRef(&image)};
            EXPECT_EQ(Call(DISPID_IVideoCapture_GetCurrentArray, DISPATCH_METHOD, arguments, result.get()), S_OK);
            EXPECT_EQ(result->vt, VT_I4);
            return result->lVal == 0;
        },
        kFrameWaitMs));
    // The place was null, so the call created the array. The Time VARIANT's string was replaced by
    // the frame's time as a long.
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(WholeFrame(image, kWidth, kHeight));
    EXPECT_GT(index, 0);
    EXPECT_EQ(time->vt, VT_I4);
    EXPECT_NE(time->lVal, 0);

    SAFEARRAY* first = image;
    LONG before = index;
    ASSERT_TRUE(ServeUntil(
        [&] {
            Arguments arguments {LongRef(&index), Ref(time.get()), ArrayRef(&image)};
            EXPECT_EQ(Call(DISPID_IVideoCapture_GetCurrentArray, DISPATCH_METHOD, arguments, result.get()), S_OK);
            return result->lVal == 0;
        },
        kFrameWaitMs));
    // With an array already in the place, a later frame is copied into that same array rather than
    // into a new one.
    EXPECT_EQ(image, first);
    EXPECT_GT(index, before);
    // The test owns the array GetCurrentArray created.
    SafeArrayDestroy(image);
}

TEST_F(LateBound, ReceiveVideoArrayTakesIndexThroughAVariantReference)
{
    // Idle: the string becomes the long 3 and stays; the result is the empty array.
    Variant index;
    SetString(*index, u"3");
    {
        Arguments receive {Ref(index.get())};
        Variant result;
        EXPECT_EQ(Call(DISPID_IVideoCapture_ReceiveVideoArray, DISPATCH_METHOD, receive, result.get()), S_OK);
        EXPECT_EQ(index->vt, VT_I4);
        EXPECT_EQ(index->lVal, 3);
        // When idle, the result is an empty byte array of 0 x 0, while the index converted in
        // place from "3" keeps its value.
        ASSERT_EQ(result->vt, VT_ARRAY | VT_UI1);
        EXPECT_TRUE(HasFrameShape(result->parray, 0, 0));
    }

    // Other forms of Index are refused, references to other scalar types included.
    SHORT shortIndex = 0;
    ULONG unsignedIndex = 0;
    Variant referenceInside;
    LONG target = 0;
    *referenceInside = LongRef(&target);
    VARIANT shortReference = VariantHolding<&VARIANT::piVal>(VT_BYREF | VT_I2, &shortIndex);
    VARIANT unsignedReference = VariantHolding<&VARIANT::pulVal>(VT_BYREF | VT_UI4, &unsignedIndex);
    // These are refused forms: a long by value, references to a short and to an unsigned long, a
    // VARIANT reference holding a long reference (two levels), a null long reference and a null
    // VARIANT reference. Each is refused at position 0 with an empty result.
    for (VARIANT form :
         {Long(3), shortReference, unsignedReference, Ref(referenceInside.get()), LongRef(nullptr), Ref(nullptr)}) {
        Arguments receive {form};
        Variant result;
        UINT position = kUntouchedPosition;
        EXPECT_EQ(Call(DISPID_IVideoCapture_ReceiveVideoArray, DISPATCH_METHOD, receive, result.get(), &position),
                  DISP_E_TYPEMISMATCH)
            << form.vt;
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(result->vt, VT_EMPTY);
    }

    // Capturing: the VARIANT receives the new frame's index.
    StartCapture();
    Variant result;
    ASSERT_TRUE(ServeUntil(
        [&] {
            // This frees the previous round's array before the next call's result replaces it.
            VariantClear(result.get());
            Arguments receive {Ref(index.get())};
            EXPECT_EQ(Call(DISPID_IVideoCapture_ReceiveVideoArray, DISPATCH_METHOD, receive, result.get()), S_OK);
            // The index starts at 3 from the idle call, so an index above 3 shows that a new
            // frame's index was written into the VARIANT.
            return index->vt == VT_I4 && index->lVal > 3;
        },
        kFrameWaitMs));
    ASSERT_EQ(result->vt, VT_ARRAY | VT_UI1);
    EXPECT_TRUE(WholeFrame(result->parray, kWidth, kHeight));
}

TEST_F(LateBound, TypeInformationIsTheInterfaceDescriptionFromTheModule)
{
    UINT count = 7;
    EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(dispatch_->GetTypeInfoCount(nullptr), E_POINTER);

    RefPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, info.Put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IID_IVideoCapture);
    info->ReleaseTypeAttr(attributes);

    ITypeInfo* untouched = nullptr;
    // An index other than 0 is refused with DISP_E_BADINDEX even when the out pointer is null.
    // Only index 0 with a null pointer gives E_POINTER.
    EXPECT_EQ(dispatch_->GetTypeInfo(1, 0, &untouched), DISP_E_BADINDEX);
    EXPECT_EQ(dispatch_->GetTypeInfo(1, 0, nullptr), DISP_E_BADINDEX);
    EXPECT_EQ(dispatch_->GetTypeInfo(0, 0, nullptr), E_POINTER);
}

using ModuleWithoutTypeLibrary = CameraTest;

TEST_F(ModuleWithoutTypeLibrary, OffersNoTypeInformationYetDispatches)
{
    // The copy is loaded directly and its class object is taken from DllGetClassObject, so no
    // registration is involved.
    HMODULE module = LoadLibraryExA(FRAMELYNX_WITHOUT_TYPELIB, nullptr, 0);
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    {
        RefPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_VideoCapture, IID_IClassFactory, factory.PutVoid()), S_OK);
        RefPtr<IDispatch> dispatch;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, dispatch.PutVoid()), S_OK);

        UINT count = 7;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 0u);
        ITypeInfo* info = nullptr;
        // Without a type library, the count is 0, GetTypeInfo fails and leaves the out pointer
        // null, yet Invoke below still dispatches.
        EXPECT_HRESULT_EQ(dispatch->GetTypeInfo(0, 0, &info), TYPE_E_CANTLOADLIBRARY);
        EXPECT_EQ(info, nullptr);

        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        Variant result;
        EXPECT_EQ(dispatch->Invoke(DISPID_IVideoCapture_GetDriverCount, IID_NULL, 0, DISPATCH_METHOD, &none,
                                   result.get(), nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result->vt, VT_I4);
        EXPECT_EQ(result->lVal, platform::capture::kCameraKindCount);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace framelynx::testing
