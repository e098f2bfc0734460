// Browsing a loaded library: everything a host asks of the sample library (attributes, function and
// variable descriptions, names, documentation, implemented types, references) and of the built-in
// standard library it refers to.
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "capture_sample.h"
#include "typelib_test_support.h"

namespace {

using typelib_test::Bstr;
using typelib_test::Ref;
using typelib_test::Text;
using typelib_test::U16;

// Positions of the sample library's six types in library order, as
// TypesInLibraryOrderWithTheirKinds checks. kCapture is the dispatch view of the dual interface.
constexpr UINT kEvents = 0, kSampleCapture = 1, kSampleView = 2, kCapture = 3, kSource = 4, kLayout = 5;
// Width of one vtable slot. Slot offsets are slot number times kPointer: IUnknown's 3 slots plus
// IDispatch's 4 make 7, so a dual interface's first own method sits at 7 * kPointer, which is 28
// bytes on 32-bit and 56 on 64-bit.
constexpr SHORT kPointer = sizeof(void*);

class Browse : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = typelib_test::LoadSample();
        // An assertion failure in SetUp ends the test before its body runs, so no test body sees a
        // null library_.
        ASSERT_TRUE(library_);
    }

    Ref<ITypeInfo> Type(UINT index)
    {
        Ref<ITypeInfo> info;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void. A failure here returns an empty Ref.
        EXPECT_HRESULT_EQ(library_->GetTypeInfo(index, info.put()), S_OK);
        return info;
    }

    // The vtable view of the dual interface ISampleCapture.
    Ref<ITypeInfo> CaptureVtable()
    {
        Ref<ITypeInfo> dispatch = Type(kCapture), vtable;
        HREFTYPE href = 0;
        // Index -1 on the dispatch view of a dual interface gives the reference to its vtable
        // view; ImplementedTypesAndTheirFlags checks that a coclass has no such entry.
        EXPECT_HRESULT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
        EXPECT_HRESULT_EQ(dispatch->GetRefTypeInfo(href, vtable.put()), S_OK);
        return vtable;
    }

    Ref<ITypeLib> library_;
};

TEST_F(Browse, LibraryAttributesAndDocumentation)
{
    TLIBATTR* attr = nullptr;
    ASSERT_HRESULT_EQ(library_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_CaptureSampleLib);
    EXPECT_EQ(attr->lcid, 0u);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->wLibFlags, 0);
    library_->ReleaseTLibAttr(attr);

    Bstr name, doc, file;
    // The context is set to 99 first, so the check for 0 shows that the call wrote it. The file
    // check then expects null.
    DWORD context = 99;
    ASSERT_HRESULT_EQ(library_->GetDocumentation(-1, name.put(), doc.put(), &context, file.put()), S_OK);
    EXPECT_EQ(Text(name.get()), "CaptureSampleLib");
    EXPECT_EQ(Text(doc.get()), "Capture Sample 1.0 Type Library");
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(file.get(), nullptr);
    // The library holds indices 0 to 5, so 6 is one past the end.
    EXPECT_HRESULT_EQ(library_->GetDocumentation(6, name.put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Browse, TypesInLibraryOrderWithTheirKinds)
{
    // GetTypeInfoCount is slot 3 of the table, and returns a count rather than a status.
    using CountFunction = UINT (*)(ITypeLib*);
    // The first pointer-sized word of the object is read as its function table, and entry 3 is
    // called directly. This checks the table entry itself rather than the C++ method.
    auto count = reinterpret_cast<CountFunction>((*reinterpret_cast<void***>(library_.get()))[3]);
    ASSERT_EQ(count(library_.get()), 6u);

    const TYPEKIND kinds[] = {TKIND_DISPATCH, TKIND_COCLASS,   TKIND_COCLASS,
                              TKIND_DISPATCH, TKIND_INTERFACE, TKIND_ENUM};
    const GUID guids[] = {DIID__ISampleCaptureEvents, CLSID_SampleCapture, CLSID_SampleView,
                          IID_ISampleCapture,         IID_ISampleSource,   GUID_NULL};
    for (UINT i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TYPEKIND kind;
        ASSERT_HRESULT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, kinds[i]);
        if (guids[i] != GUID_NULL) {
            Ref<ITypeInfo> byGuid;
            ASSERT_HRESULT_EQ(library_->GetTypeInfoOfGuid(guids[i], byGuid.put()), S_OK);
            // Equal pointers show that a lookup by GUID and a lookup by index return the same
            // object, not a new one per call.
            EXPECT_EQ(byGuid.get(), Type(i).get()) << "one description per type";
        }
    }
    TYPEKIND kind;
    EXPECT_HRESULT_EQ(library_->GetTypeInfoType(6, &kind), TYPE_E_ELEMENTNOTFOUND);
    Ref<ITypeInfo> none;
    // IID_ITypeLib is not described by the sample library, so the lookup by GUID fails.
    EXPECT_HRESULT_EQ(library_->GetTypeInfoOfGuid(IID_ITypeLib, none.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_HRESULT_EQ(library_->GetTypeInfo(6, none.put()), TYPE_E_ELEMENTNOTFOUND);
    // A null out-pointer is rejected with E_INVALIDARG.
    EXPECT_HRESULT_EQ(library_->GetTypeInfo(0, nullptr), E_INVALIDARG);
}

TEST_F(Browse, TypeAttributesOfEveryView)
{
    struct Expected {
        const char* what;
        Ref<ITypeInfo> info;
        GUID guid;
        TYPEKIND kind;
        WORD funcs, vars, impls, vft, flags, major;
    };
    // kDual is the flag set that both views of ISampleCapture expect.
    constexpr WORD kDual = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    // Worked counts: the dispatch view lists 7 inherited plus 17 own functions, while the vtable
    // view lists only the 17 own ones but has a table of 7 + 17 = 24 slots. The custom interface
    // has 3 IUnknown slots plus 2 methods, so its table is 5 slots. SampleCapture implements 2
    // types, the interface and its events.
    Expected expected[] = {
        {"events", Type(kEvents), DIID__ISampleCaptureEvents, TKIND_DISPATCH, 2, 1, 1, 7 * kPointer,
         TYPEFLAG_FDISPATCHABLE, 0},
        {"class", Type(kSampleCapture), CLSID_SampleCapture, TKIND_COCLASS, 0, 0, 2, 0, TYPEFLAG_FCANCREATE, 1},
        {"control", Type(kSampleView), CLSID_SampleView, TKIND_COCLASS, 0, 0, 1, 0, TYPEFLAG_FCONTROL, 0},
        {"dual, dispatch view", Type(kCapture), IID_ISampleCapture, TKIND_DISPATCH, 7 + 17, 0, 1, 7 * kPointer, kDual,
         0},
        {"dual, vtable view", CaptureVtable(), IID_ISampleCapture, TKIND_INTERFACE, 17, 0, 1, 24 * kPointer, kDual, 0},
        {"custom", Type(kSource), IID_ISampleSource, TKIND_INTERFACE, 2, 0, 1, 5 * kPointer,
         TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FHIDDEN, 0},
        {"enum", Type(kLayout), GUID_NULL, TKIND_ENUM, 0, 4, 0, 0, 0, 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.what);
        TYPEATTR* attr = nullptr;
        ASSERT_HRESULT_EQ(e.info->GetTypeAttr(&attr), S_OK);
        // The enum's row holds GUID_NULL, so its GUID is not compared.
        if (e.guid != GUID_NULL) {
            EXPECT_EQ(attr->guid, e.guid);
        }
        EXPECT_EQ(attr->lcid, 0u);
        EXPECT_EQ(attr->typekind, e.kind);
        EXPECT_EQ(attr->cFuncs, e.funcs);
        EXPECT_EQ(attr->cVars, e.vars);
        EXPECT_EQ(attr->cImplTypes, e.impls);
        EXPECT_EQ(attr->cbSizeVft, e.vft);
        EXPECT_EQ(attr->wTypeFlags, e.flags);
        EXPECT_EQ(attr->wMajorVerNum, e.major);
        EXPECT_EQ(attr->memidConstructor, MEMBERID_NIL);
        e.info->ReleaseTypeAttr(attr);
    }
}

// One function description, as a row of a table.
struct Func {
    UINT index;
    MEMBERID memid;
    INVOKEKIND invkind;
    FUNCKIND funckind;
    SHORT params, optional, vft;
    VARTYPE result;
    WORD flags;
};

void ExpectFunctions(ITypeInfo* info, const std::vector<Func>& rows)
{
    // SCOPED_TRACE tags each failure with the row's index. A failed ASSERT returns from this
    // helper only, and the calling test goes on.
    for (const Func& row : rows) {
        SCOPED_TRACE(row.index);
        FUNCDESC* desc = nullptr;
        ASSERT_HRESULT_EQ(info->GetFuncDesc(row.index, &desc), S_OK);
        EXPECT_EQ(desc->memid, row.memid);
        EXPECT_EQ(desc->invkind, row.invkind);
        EXPECT_EQ(desc->funckind, row.funckind);
        // Every row is checked for stdcall, so the table has no column for it.
        EXPECT_EQ(desc->callconv, CC_STDCALL);
        EXPECT_EQ(desc->cParams, row.params);
        EXPECT_EQ(desc->cParamsOpt, row.optional);
        EXPECT_EQ(desc->oVft, row.vft);
        EXPECT_EQ(desc->elemdescFunc.tdesc.vt, row.result);
        EXPECT_EQ(desc->wFuncFlags, row.flags);
        info->ReleaseFuncDesc(desc);
    }
}

TEST_F(Browse, VtableViewDescribesEachMethodAsDeclared)
{
    Ref<ITypeInfo> vtable = CaptureVtable();
    constexpr FUNCKIND pure = FUNC_PUREVIRTUAL;
    // Index i sits at slot 7 + i: index 0 at 7 * kPointer and index 16 at 23 * kPointer. Every
    // vtable method returns HRESULT. The row at index 12 has cParamsOpt -1, which in a FUNCDESC
    // marks a vararg function.
    ExpectFunctions(vtable.get(),
                    {
                        {0, 11, INVOKE_FUNC, pure, 6, 0, 7 * kPointer, VT_HRESULT, 0},
                        {2, 13, INVOKE_FUNC, pure, 2, 0, 9 * kPointer, VT_HRESULT, 0},
                        {6, 41, INVOKE_PROPERTYGET, pure, 1, 0, 13 * kPointer, VT_HRESULT, 0},
                        {7, 101, INVOKE_PROPERTYPUT, pure, 1, 0, 14 * kPointer, VT_HRESULT, 0},
                        {9, 1001, INVOKE_FUNC, pure, 0, 0, 16 * kPointer, VT_HRESULT, FUNCFLAG_FHIDDEN},
                        {10, 50, INVOKE_FUNC, pure, 14, 1, 17 * kPointer, VT_HRESULT, 0},
                        {11, 51, INVOKE_FUNC, pure, 5, 0, 18 * kPointer, VT_HRESULT, 0},
                        {12, 52, INVOKE_FUNC, pure, 2, -1, 19 * kPointer, VT_HRESULT, 0},
                        {13, 53, INVOKE_PROPERTYPUTREF, pure, 1, 0, 20 * kPointer, VT_HRESULT, 0},
                        {14, 54, INVOKE_FUNC, pure, 2, 0, 21 * kPointer, VT_HRESULT, FUNCFLAG_FRESTRICTED},
                        {16, 0x60020010, INVOKE_FUNC, pure, 1, 0, 23 * kPointer, VT_HRESULT, 0},
                    });
    FUNCDESC* desc = nullptr;
    // Index 17 is one past the last of the 17 functions. The out-pointer is then checked to still
    // be null.
    EXPECT_HRESULT_EQ(vtable->GetFuncDesc(17, &desc), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(desc, nullptr);
}

TEST_F(Browse, DispatchViewAddsInheritedMembersAndHidesRetvalAndLcid)
{
    Ref<ITypeInfo> dispatch = Type(kCapture);
    constexpr FUNCKIND disp = FUNC_DISPATCH;
    // Own members start at index 7 and keep the slot offsets of the vtable view. Start has 6
    // parameters in the vtable view but 5 here, and its [retval] type VT_I4 becomes the result.
    // Index 7 + 11 has 5 parameters in the vtable view but 4 here, since [lcid] is dropped.
    ExpectFunctions(dispatch.get(),
                    {
                        // IUnknown's and IDispatch's members come first, restricted.
                        {0, 0x60000000, INVOKE_FUNC, disp, 2, 0, 0, VT_VOID, FUNCFLAG_FRESTRICTED},
                        {1, 0x60000001, INVOKE_FUNC, disp, 0, 0, 1 * kPointer, VT_UI4, FUNCFLAG_FRESTRICTED},
                        {6, 0x60010003, INVOKE_FUNC, disp, 8, 0, 6 * kPointer, VT_VOID, FUNCFLAG_FRESTRICTED},
                        // Own members: the [retval] type is the result, [lcid] is not a parameter.
                        {7 + 0, 11, INVOKE_FUNC, disp, 5, 0, 7 * kPointer, VT_I4, 0},
                        {7 + 1, 12, INVOKE_FUNC, disp, 0, 0, 8 * kPointer, VT_I4, 0},
                        {7 + 2, 13, INVOKE_FUNC, disp, 1, 0, 9 * kPointer, VT_SAFEARRAY, 0},
                        {7 + 5, 22, INVOKE_FUNC, disp, 0, 0, 12 * kPointer, VT_BOOL, 0},
                        {7 + 8, 101, INVOKE_PROPERTYGET, disp, 0, 0, 15 * kPointer, VT_BOOL, 0},
                        {7 + 9, 1001, INVOKE_FUNC, disp, 0, 0, 16 * kPointer, VT_VOID, FUNCFLAG_FHIDDEN},
                        {7 + 11, 51, INVOKE_FUNC, disp, 4, 0, 18 * kPointer, VT_VOID, 0},
                        {7 + 15, 55, INVOKE_FUNC, disp, 2, 0, 22 * kPointer, VT_USERDEFINED, 0},
                    });
    FUNCDESC* receive = nullptr;
    ASSERT_HRESULT_EQ(dispatch->GetFuncDesc(7 + 2, &receive), S_OK);
    // For a SAFEARRAY result, the element type is found through lptdesc.
    EXPECT_EQ(receive->elemdescFunc.tdesc.lptdesc->vt, VT_UI1) << "SAFEARRAY(unsigned char)";
    dispatch->ReleaseFuncDesc(receive);
}

TEST_F(Browse, ParametersCarryTypesFlagsAndDefaults)
{
    Ref<ITypeInfo> vtable = CaptureVtable();
    FUNCDESC* desc = nullptr;
    ASSERT_HRESULT_EQ(vtable->GetFuncDesc(3, &desc), S_OK);  // GetCurrentArray
    struct Param {
        USHORT flags;
        VARTYPE vt, pointee;
    };
    // Each parameter is a pointer, so the checks cover both the pointer and its pointee. The last
    // one is the [retval].
    const Param expected[] = {
        {PARAMFLAG_FIN | PARAMFLAG_FOUT, VT_PTR, VT_I4},
        {PARAMFLAG_FOUT, VT_PTR, VT_I4},
        {PARAMFLAG_FIN | PARAMFLAG_FOUT, VT_PTR, VT_SAFEARRAY},
        {PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, VT_PTR, VT_I4},
    };
    ASSERT_EQ(desc->cParams, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ELEMDESC& param = desc->lprgelemdescParam[i];
        EXPECT_EQ(param.paramdesc.wParamFlags, expected[i].flags);
        EXPECT_EQ(param.tdesc.vt, expected[i].vt);
        EXPECT_EQ(param.tdesc.lptdesc->vt, expected[i].pointee);
        // Parameters without a default value have no extended description.
        EXPECT_EQ(param.paramdesc.pparamdescex, nullptr);
    }
    vtable->ReleaseFuncDesc(desc);

    ASSERT_HRESULT_EQ(vtable->GetFuncDesc(14, &desc), S_OK);  // Reset, with default values
    ASSERT_EQ(desc->cParams, 2);
    const PARAMDESC& count = desc->lprgelemdescParam[0].paramdesc;
    // The first parameter of Reset is optional and has the default 5; the second has the string
    // default "all".
    EXPECT_EQ(count.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    ASSERT_NE(count.pparamdescex, nullptr);
    EXPECT_EQ(count.pparamdescex->varDefaultValue.vt, VT_I4);
    EXPECT_EQ(count.pparamdescex->varDefaultValue.lVal, 5);
    const PARAMDESC& what = desc->lprgelemdescParam[1].paramdesc;
    ASSERT_NE(what.pparamdescex, nullptr);
    EXPECT_EQ(what.pparamdescex->varDefaultValue.vt, VT_BSTR);
    EXPECT_EQ(Text(what.pparamdescex->varDefaultValue.bstrVal), "all");
    vtable->ReleaseFuncDesc(desc);
}

TEST_F(Browse, VariablesOfEnumsAndDispinterfaces)
{
    Ref<ITypeInfo> layout = Type(kLayout);
    // The four enum constants in declaration order. Their memids are consecutive, starting at
    // 0x40000000 for index 0.
    const LONG values[] = {0, 4, 16, -1};
    for (UINT i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        VARDESC* var = nullptr;
        ASSERT_HRESULT_EQ(layout->GetVarDesc(i, &var), S_OK);
        EXPECT_EQ(var->varkind, VAR_CONST);
        EXPECT_EQ(var->memid, static_cast<MEMBERID>(0x40000000 + i));
        EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_I4);
        ASSERT_NE(var->lpvarValue, nullptr);
        EXPECT_EQ(var->lpvarValue->vt, VT_I4);
        EXPECT_EQ(var->lpvarValue->lVal, values[i]);
        layout->ReleaseVarDesc(var);
    }
    Ref<ITypeInfo> events = Type(kEvents);
    VARDESC* count = nullptr;
    ASSERT_HRESULT_EQ(events->GetVarDesc(0, &count), S_OK);
    // A property of a dispinterface is a VAR_DISPATCH variable with memid 1, and it is read-only.
    EXPECT_EQ(count->varkind, VAR_DISPATCH);
    EXPECT_EQ(count->memid, 1);
    EXPECT_EQ(count->wVarFlags, VARFLAG_FREADONLY);
    EXPECT_EQ(count->elemdescVar.tdesc.vt, VT_I4);
    events->ReleaseVarDesc(count);
    ExpectFunctions(events.get(), {
                                      {0, 0, INVOKE_FUNC, FUNC_DISPATCH, 0, 0, 0, VT_HRESULT, 0},
                                      {1, 2, INVOKE_FUNC, FUNC_DISPATCH, 2, 0, 0, VT_VOID, 0},
                                  });
    VARDESC* none = nullptr;
    // The events dispinterface has a single variable, so index 1 is past the end.
    EXPECT_HRESULT_EQ(events->GetVarDesc(1, &none), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Browse, NamesOfMembersAndTheirParameters)
{
    struct Case {
        const char* what;
        bool vtable;
        MEMBERID memid;
        UINT max;
        std::vector<std::string> names;
    };
    // max caps how many names are returned: the case with max 2 gets only the member and its first
    // parameter. For memid 101, the value parameter of the property has no name, so only the
    // property name comes back.
    const Case cases[] = {
        {"dispatch form leaves out the retval",
         false,
         11,
         10,
         {"Start", "Driver", "Width", "Height", "FPS", "Overlay"}},
        {"vtable form has every parameter",
         true,
         11,
         10,
         {"Start", "Driver", "Width", "Height", "FPS", "Overlay", "Result"}},
        {"as many as asked for", false, 11, 2, {"Start", "Driver"}},
        {"names stop at an unnamed parameter", true, 101, 10, {"eventEnabled"}},
        {"lcid is not passed", false, 51, 10, {"Objects", "Unknown", "Dispatch", "Source", "Next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<ITypeInfo> info = c.vtable ? CaptureVtable() : Type(kCapture);
        // The array is zeroed, and only the count reported by GetNames is read back. Each of those
        // BSTRs is freed, because GetNames hands them to the caller.
        BSTR names[10] = {};
        UINT count = 0;
        ASSERT_HRESULT_EQ(info->GetNames(c.memid, names, c.max, &count), S_OK);
        std::vector<std::string> got;
        for (UINT i = 0; i < count; ++i) {
            got.push_back(Text(names[i]));
            SysFreeString(names[i]);
        }
        EXPECT_EQ(got, c.names);
    }
    BSTR name = nullptr;
    UINT count = 7;
    // The count starts at 7, so the check for 0 shows that an unknown memid resets it.
    EXPECT_HRESULT_EQ(Type(kCapture)->GetNames(4242, &name, 1, &count), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(count, 0u);
    ASSERT_HRESULT_EQ(Type(kEvents)->GetNames(1, &name, 1, &count), S_OK);
    EXPECT_EQ(Text(name), "FrameCount");
    SysFreeString(name);
}

TEST_F(Browse, DocumentationOfTypesAndMembers)
{
    struct Case {
        UINT type;
        MEMBERID memid;
        const char* name;
        const char* doc;
    };
    const Case cases[] = {
        {kCapture, MEMBERID_NIL, "ISampleCapture", "ISampleCapture Interface"},
        {kCapture, 11, "Start", "Start capturing with the given driver."},
        {kCapture, 22, "IsStarted", "(null)"},
        {kEvents, 0, "OnCapture", "Capture new image."},
        {kEvents, 1, "FrameCount", "(null)"},
        {kSampleCapture, MEMBERID_NIL, "SampleCapture", "SampleCapture Class"},
        {kLayout, MEMBERID_NIL, "FrameLayout", "Frame memory layouts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bstr name, doc;
        // MEMBERID_NIL asks for the type itself rather than one of its members.
        ASSERT_HRESULT_EQ(Type(c.type)->GetDocumentation(c.memid, name.put(), doc.put(), nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name.get()), c.name);
        EXPECT_EQ(Text(doc.get()), c.doc);
    }
    Bstr name;
    EXPECT_HRESULT_EQ(Type(kCapture)->GetDocumentation(4242, name.put(), nullptr, nullptr, nullptr),
                      TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Browse, IdsOfMemberAndParameterNames)
{
    struct Case {
        const char* what;
        UINT type;
        std::vector<std::string> names;
        HRESULT hr;
        std::vector<MEMBERID> ids;
    };
    // Parameter ids are positions in the dispatch form: for Start, Driver is 0, Width 1, Height 2
    // and FPS 3. When some name is unknown, the known ones still get their ids and each unknown
    // one gets MEMBERID_NIL. An unknown member makes every id MEMBERID_NIL.
    const Case cases[] = {
        {"member, any case", kCapture, {"start"}, S_OK, {11}},
        {"member and parameters", kCapture, {"START", "width", "Fps"}, S_OK, {11, 1, 3}},
        {"property", kCapture, {"eventEnabled"}, S_OK, {101}},
        {"inherited member", kCapture, {"QueryInterface"}, S_OK, {0x60000000}},
        {"unknown parameter", kCapture, {"Start", "Nope", "Driver"}, DISP_E_UNKNOWNNAME, {11, MEMBERID_NIL, 0}},
        {"retval is no parameter to name", kCapture, {"Start", "Result"}, DISP_E_UNKNOWNNAME, {11, MEMBERID_NIL}},
        {"unknown member", kCapture, {"Nope", "Driver"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, MEMBERID_NIL}},
        {"dispinterface property", kEvents, {"framecount"}, S_OK, {1}},
        {"dispinterface method", kEvents, {"OnError", "Text"}, S_OK, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> wide;
        std::vector<OLECHAR*> names;
        // Every string goes into wide before any pointer is taken. A push_back that grew the
        // vector could move the earlier strings' buffers and leave their pointers dangling.
        for (const std::string& n : c.names)
            wide.push_back(U16(n));
        for (std::u16string& w : wide)
            names.push_back(w.data());
        // The ids start at 12345, so any slot that the call leaves unwritten shows up in the
        // comparison.
        std::vector<MEMBERID> ids(names.size(), 12345);
        EXPECT_EQ(Type(c.type)->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(Browse, ImplementedTypesAndTheirFlags)
{
    Ref<ITypeInfo> coclass = Type(kSampleCapture);
    struct Impl {
        INT flags;
        UINT target;
    };
    // The class's default interface and its default source interface, in that order.
    const Impl impls[] = {{IMPLTYPEFLAG_FDEFAULT, kCapture}, {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, kEvents}};
    for (UINT i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        INT flags = 0;
        ASSERT_HRESULT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impls[i].flags);
        HREFTYPE href = 0;
        ASSERT_HRESULT_EQ(coclass->GetRefTypeOfImplType(i, &href), S_OK);
        Ref<ITypeInfo> target;
        ASSERT_HRESULT_EQ(coclass->GetRefTypeInfo(href, target.put()), S_OK);
        EXPECT_EQ(target.get(), Type(impls[i].target).get()) << "a class lists the dual interface's dispatch view";
    }
    INT flags = 0;
    HREFTYPE href = 0;
    // The class implements two types, so index 2 is past the end.
    EXPECT_HRESULT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_HRESULT_EQ(coclass->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), TYPE_E_ELEMENTNOTFOUND)
        << "only a dual interface's dispatch view has the -1 entry";
    Ref<ITypeInfo> none;
    // The class never handed out this reference, so resolving it fails.
    EXPECT_HRESULT_EQ(coclass->GetRefTypeInfo(0x3FFFFFFF, none.put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Browse, BasesResolveIntoTheStandardLibrary)
{
    // ISampleCapture -> IDispatch -> IUnknown, the last two in the built-in library.
    Ref<ITypeInfo> current = CaptureVtable();
    struct Level {
        GUID guid;
        WORD funcs, vft;
    };
    // Each step follows impl type 0 to the base interface. IDispatch has 4 functions and a 7-slot
    // table, because its table includes IUnknown's 3 slots; IUnknown has 3 of each.
    const Level chain[] = {{IID_IDispatch, 4, 7 * kPointer}, {IID_IUnknown, 3, 3 * kPointer}};
    for (const Level& level : chain) {
        HREFTYPE href = 0;
        ASSERT_HRESULT_EQ(current->GetRefTypeOfImplType(0, &href), S_OK);
        Ref<ITypeInfo> base;
        ASSERT_HRESULT_EQ(current->GetRefTypeInfo(href, base.put()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_HRESULT_EQ(base->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, level.guid);
        EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
        EXPECT_EQ(attr->cFuncs, level.funcs);
        EXPECT_EQ(attr->cbSizeVft, level.vft);
        base->ReleaseTypeAttr(attr);
        // The base becomes current, so the next level starts from it.
        current = std::move(base);
    }
    Ref<ITypeLib> standard;
    // The index starts at 9 to show that the call writes it. IUnknown is the standard library's
    // first type, at index 0.
    UINT index = 9;
    ASSERT_HRESULT_EQ(current->GetContainingTypeLib(standard.put(), &index), S_OK);
    EXPECT_EQ(index, 0u);
    TLIBATTR* attr = nullptr;
    ASSERT_HRESULT_EQ(standard->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_stdole);
    EXPECT_EQ(attr->wMajorVerNum, 2);
    standard->ReleaseTLibAttr(attr);
}

TEST_F(Browse, UserDefinedParameterTypesResolve)
{
    Ref<ITypeInfo> vtable = CaptureVtable();
    struct Case {
        UINT function;
        int param;
        const char* name;
    };
    const Case cases[] = {{11, 2, "ISampleSource"}, {11, 3, "ISampleSource"}, {15, 0, "FrameLayout"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FUNCDESC* desc = nullptr;
        ASSERT_HRESULT_EQ(vtable->GetFuncDesc(c.function, &desc), S_OK);
        const TYPEDESC* t = &desc->lprgelemdescParam[c.param].tdesc;
        // Pointer levels are stripped until the user-defined type is reached. Its hreftype is then
        // resolved through the same type description that holds the function.
        while (t->vt == VT_PTR)
            t = t->lptdesc;
        ASSERT_EQ(t->vt, VT_USERDEFINED);
        Ref<ITypeInfo> target;
        ASSERT_HRESULT_EQ(vtable->GetRefTypeInfo(t->hreftype, target.put()), S_OK);
        Bstr name;
        ASSERT_HRESULT_EQ(target->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name.get()), c.name);
        vtable->ReleaseFuncDesc(desc);
    }
}

TEST_F(Browse, NamesAreFoundInTheLibrary)
{
    std::u16string name = U16("samplecapture");
    BOOL found = FALSE;
    ASSERT_HRESULT_EQ(library_->IsName(name.data(), 0, &found), S_OK);
    EXPECT_TRUE(found);
    // IsName matches without regard to case and copies the library's spelling back into the
    // caller's buffer.
    EXPECT_EQ(name, U16("SampleCapture")) << "the library's spelling is copied back";
    std::u16string missing = U16("NoSuchName");
    ASSERT_HRESULT_EQ(library_->IsName(missing.data(), 0, &found), S_OK);
    EXPECT_FALSE(found);

    std::u16string start = U16("START");
    ITypeInfo* infos[4] = {};
    MEMBERID ids[4] = {};
    // count goes in as the capacity of both arrays and comes back as the number of matches found,
    // here 1.
    USHORT count = 4;
    ASSERT_HRESULT_EQ(library_->FindName(start.data(), 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(infos[0], Type(kCapture).get());
    EXPECT_EQ(ids[0], 11);
    // FindName hands out a reference with each match, so the test releases it.
    infos[0]->Release();
}

TEST_F(Browse, TypeInfoKeepsItsLibraryAlive)
{
    Ref<ITypeInfo> info = Type(kCapture);
    // The test's reference to the library is dropped while the type description is still held. The
    // description must still reach its library, and that library must still list all 6 types.
    library_.Reset();

    Ref<ITypeLib> container;
    UINT index = 0;
    ASSERT_HRESULT_EQ(info->GetContainingTypeLib(container.put(), &index), S_OK);
    EXPECT_EQ(index, kCapture);
    EXPECT_EQ(container->GetTypeInfoCount(), 6u);
}

TEST_F(Browse, UnsupportedRequestsGiveThePlatformsAnswers)
{
    Ref<ITypeInfo> capture = Type(kCapture);
    // Each out-value starts as something other than null, so the checks show that a failing call
    // clears it.
    ITypeComp* comp = reinterpret_cast<ITypeComp*>(1);
    EXPECT_HRESULT_EQ(capture->GetTypeComp(&comp), E_NOTIMPL);
    EXPECT_EQ(comp, nullptr);
    void* address = &comp;
    EXPECT_HRESULT_EQ(capture->AddressOfMember(11, INVOKE_FUNC, &address), TYPE_E_BADMODULEKIND);
    EXPECT_EQ(address, nullptr);
    Bstr dll, entry;
    WORD ordinal = 7;
    EXPECT_HRESULT_EQ(capture->GetDllEntry(11, INVOKE_FUNC, dll.put(), entry.put(), &ordinal), TYPE_E_BADMODULEKIND);
    void* object = &comp;
    EXPECT_HRESULT_EQ(capture->CreateInstance(nullptr, IID_IUnknown, &object), TYPE_E_WRONGTYPEKIND);
    EXPECT_EQ(object, nullptr);
    Bstr mops;
    // GetMops succeeds but returns no string.
    EXPECT_HRESULT_EQ(capture->GetMops(11, mops.put()), S_OK);
    EXPECT_EQ(mops.get(), nullptr);
    // Releasing what was never handed out, or nothing, is ignored.
    FUNCDESC notIssued {};
    capture->ReleaseFuncDesc(&notIssued);
    capture->ReleaseFuncDesc(nullptr);
    capture->ReleaseTypeAttr(nullptr);
    EXPECT_HRESULT_EQ(capture->GetTypeAttr(nullptr), E_INVALIDARG);
    EXPECT_HRESULT_EQ(capture->GetFuncDesc(0, nullptr), E_INVALIDARG);
}

TEST_F(Browse, EverythingCanBeAskedFor)
{
    // Only a count above 200 is checked.
    EXPECT_GT(typelib_test::BrowseEverything(library_.get()), 200u);
}

}  // namespace
