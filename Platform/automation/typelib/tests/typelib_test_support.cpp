/*
 * Test helpers that convert text between UTF-8 and UTF-16 or BSTR, read a file's bytes, load the
 * sample library, and walk a loaded library by asking every ITypeLib and ITypeInfo question.
 * BrowseEverything visits each type of the library. BrowseType recurses, through BrowseTypeDesc,
 * into referenced types, implemented types and a dispatch view's vtable view, and a depth counter
 * caps the recursion. Each walk releases every description it obtains and adds up the calls that
 * succeeded, so a result of zero means no request succeeded.
 */
#include "typelib_test_support.h"

#include <fstream>
#include <iterator>

#include "base/codepage.h"

namespace typelib_test {

const char* const kSampleTlbPath = FLX_SAMPLE_TLB;

std::u16string U16(std::string_view text)
{
    // One spare unit beyond the byte count: well-formed UTF-8 never gives more UTF-16 units than
    // it has bytes, so the buffer fits. The string is then cut to what the conversion wrote, or
    // emptied on failure.
    std::u16string wide(text.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::string Text(BSTR text)
{
    if (!text)
        return "(null)";
    // Each UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair (two units) becomes
    // four, so length*3 is enough; e.g. a 5-unit name gets a 16-byte buffer. The length is passed
    // explicitly, so no terminator is written.
    std::string narrow(SysStringLen(text) * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(SysStringLen(text)), narrow.data(),
                                static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return narrow;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first iterator from being parsed as a function declaration. A
    // file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Ref<ITypeLib> LoadSample()
{
    Ref<ITypeLib> library;
    // The result code is dropped; callers test the returned holder instead.
    LoadTypeLibEx(U16(kSampleTlbPath).c_str(), REGKIND_NONE, library.put());
    return library;
}

namespace {

// Declared ahead because BrowseTypeDesc and BrowseType call each other.
size_t BrowseType(ITypeInfo* info, int depth);

// A type description's references: its user-defined parameter and result types.
size_t BrowseTypeDesc(ITypeInfo* info, const TYPEDESC& desc, int depth)
{
    size_t ok = 0;
    const TYPEDESC* t = &desc;
    // Pointers and safe arrays are peeled down to the element type, so a VT_PTR to a VT_PTR to
    // VT_USERDEFINED still reaches the referenced type.
    while (t->vt == VT_PTR || t->vt == VT_SAFEARRAY)
        t = t->lptdesc;
    if (t->vt == VT_USERDEFINED) {
        Ref<ITypeInfo> target;
        if (SUCCEEDED(info->GetRefTypeInfo(t->hreftype, target.put()))) {
            ++ok;
            // Counts the reference itself, plus everything the target's own walk gets, one level
            // deeper.
            ok += BrowseType(target.get(), depth + 1);
        }
    }
    return ok;
}

size_t BrowseType(ITypeInfo* info, int depth)
{
    // Bases and referenced types are followed a few levels: enough to cross into other libraries.
    constexpr int kMaxDepth = 3;
    size_t ok = 0;
    TYPEATTR* attr = nullptr;
    // A type whose attributes cannot be read adds nothing to the count.
    if (FAILED(info->GetTypeAttr(&attr)))
        return ok;
    ++ok;
    Bstr name, doc, file;
    DWORD context = 0;
    ok += SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), &context, file.put()));
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(f, &func)))
            continue;
        ++ok;
        // Room for eight names: the member and up to seven parameters. Whatever GetNames hands
        // back is freed, whatever the count.
        BSTR names[8] = {};
        UINT count = 0;
        if (SUCCEEDED(info->GetNames(func->memid, names, 8, &count)))
            ++ok;
        for (UINT i = 0; i < count; ++i)
            SysFreeString(names[i]);
        Bstr memberName;
        ok += SUCCEEDED(info->GetDocumentation(func->memid, memberName.put(), nullptr, nullptr, nullptr));
        // Return and parameter types are followed only below the limit, so types that refer to
        // each other stop after a few levels.
        if (depth < kMaxDepth) {
            ok += BrowseTypeDesc(info, func->elemdescFunc.tdesc, depth);
            for (SHORT p = 0; p < func->cParams; ++p)
                ok += BrowseTypeDesc(info, func->lprgelemdescParam[p].tdesc, depth);
        }
        if (memberName.get()) {
            // Asks for the member's ID by the name it just reported, which exercises lookup by
            // name.
            OLECHAR* asked[] = {memberName.get()};
            MEMBERID memid = 0;
            ok += SUCCEEDED(info->GetIDsOfNames(asked, 1, &memid));
        }
        info->ReleaseFuncDesc(func);
    }
    for (UINT v = 0; v < attr->cVars; ++v) {
        VARDESC* var = nullptr;
        if (SUCCEEDED(info->GetVarDesc(v, &var))) {
            ++ok;
            info->ReleaseVarDesc(var);
        }
    }
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        HREFTYPE href = 0;
        INT flags = 0;
        ok += SUCCEEDED(info->GetImplTypeFlags(i, &flags));
        Ref<ITypeInfo> target;
        if (SUCCEEDED(info->GetRefTypeOfImplType(i, &href)) && SUCCEEDED(info->GetRefTypeInfo(href, target.put()))) {
            ++ok;
            if (depth < kMaxDepth)
                ok += BrowseType(target.get(), depth + 1);
        }
    }
    // Index -1 asks a dispatch view for its vtable view. Other types fail, and the failure is
    // simply not counted.
    HREFTYPE self = 0;
    Ref<ITypeInfo> vtableView;
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &self)) &&
        SUCCEEDED(info->GetRefTypeInfo(self, vtableView.put())) && depth < kMaxDepth)
        ok += BrowseType(vtableView.get(), depth + 1);
    // Released last because cFuncs, cVars and cImplTypes are read until here.
    info->ReleaseTypeAttr(attr);
    return ok;
}

}  // namespace

size_t BrowseEverything(ITypeLib* library)
{
    size_t ok = 0;
    TLIBATTR* attr = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attr))) {
        ++ok;
        library->ReleaseTLibAttr(attr);
    }
    Bstr name;
    // Index -1 asks for the library's own documentation. The name kept here feeds the IsName check
    // at the end.
    ok += SUCCEEDED(library->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr));
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        ok += SUCCEEDED(library->GetTypeInfoType(i, &kind));
        Ref<ITypeInfo> info;
        // Each type obtained counts once, plus every request its walk gets answered.
        if (SUCCEEDED(library->GetTypeInfo(i, info.put())))
            ok += 1 + BrowseType(info.get(), 0);
    }
    if (name.get()) {
        // Copied into a writable buffer because IsName takes a non-const string and may rewrite
        // its case.
        std::u16string buffer(name.get(), SysStringLen(name.get()));
        BOOL found = FALSE;
        ok += SUCCEEDED(library->IsName(buffer.data(), 0, &found));
    }
    return ok;
}

}  // namespace typelib_test
