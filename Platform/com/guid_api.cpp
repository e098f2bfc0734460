// StringFromGUID2, StringFromCLSID, CLSIDFromString, IIDFromString, CLSIDFromProgID and
// ProgIDFromCLSID.
#include <algorithm>
#include <string_view>

#include "com/class_registry.h"
#include "com/com.h"
#include "base/guid_text.h"
#include "com/task_string.h"

using namespace platform;
using namespace platform::com;

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity)
{
    // kGuidTextLength excludes the terminator, so capacity must leave room for it; a too-small
    // buffer or null text gives 0.
    if (!text || capacity < kGuidTextLength + 1)
        return 0;
    const std::u16string formatted = GuidToText16(guid);
    std::copy(formatted.begin(), formatted.end(), text);
    text[kGuidTextLength] = u'\0';
    // The count returned includes the terminator.
    return kGuidTextLength + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    if (!text)
        return E_INVALIDARG;
    *text = TaskStringFrom16(GuidToText16(clsid));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    // The output was cleared above, so null text succeeds with CLSID_NULL.
    if (!text)
        return S_OK;
    // Text that does not start with a brace is looked up as a ProgID instead.
    if (text[0] != u'{')
        return CLSIDFromProgID(text, clsid);
    const std::optional<GUID> parsed = GuidFromText(std::u16string_view(text));
    // Malformed braced text gives CO_E_CLASSSTRING here, while IIDFromString reports the same case
    // as E_INVALIDARG.
    if (!parsed)
        return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid)
{
    if (!iid)
        return E_INVALIDARG;
    *iid = IID_NULL;
    // Unlike CLSIDFromString, there is no ProgID fallback: only the braced form parses.
    if (!text)
        return S_OK;
    const std::optional<GUID> parsed = GuidFromText(std::u16string_view(text));
    if (!parsed)
        return E_INVALIDARG;
    *iid = *parsed;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    // A null ProgID is an error here, unlike null text in CLSIDFromString, although clsid was
    // still cleared.
    if (!progId)
        return E_INVALIDARG;
    const std::optional<std::string> name = Utf8FromOleString(progId);
    // Names that fail conversion or IsProgIdName never reach the registry.
    if (!name || !IsProgIdName(*name))
        return CO_E_CLASSSTRING;
    // Reads the string at <ProgID>\CLSID under the classes root. A registry failure becomes
    // REGDB_E_READREGDB and any other error becomes CO_E_CLASSSTRING.
    const Result<std::string> value = ReadClassesRootString(*name + "\\CLSID");
    if (!value.Ok())
        return IsRegistryFailure(value.Error()) ? REGDB_E_READREGDB : CO_E_CLASSSTRING;
    const std::optional<GUID> parsed = GuidFromText(std::string_view(value.Value()));
    if (!parsed)
        return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    const Result<std::string> value = ReadClassesRootString(ClassKeyPath(clsid, "ProgID"));
    if (!value.Ok())
        return IsRegistryFailure(value.Error()) ? REGDB_E_READREGDB : REGDB_E_CLASSNOTREG;
    // An empty ProgID value counts as not registered.
    if (value.Value().empty())
        return REGDB_E_CLASSNOTREG;
    *progId = TaskStringFromUtf8(value.Value());
    return *progId ? S_OK : E_OUTOFMEMORY;
}
