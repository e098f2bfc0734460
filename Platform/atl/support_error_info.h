// ISupportErrorInfo for a fixed list of interfaces, and the helper with which their methods leave
// an error object for the caller.
//
// InterfaceSupportsErrorInfo answers S_OK for the IIDs listed as template arguments and S_FALSE
// for every other. ReportError builds an error object (CreateErrorInfo), fills in the description,
// the source and the IID of the interface whose method failed, makes it the calling thread's
// (SetErrorInfo) and returns the status code the method then returns.
#pragma once

#include <string>

#include "automation/error_info.h"
#include "atl/ref_ptr.h"
#include "base/result_codes.h"
#include "base/utf.h"

namespace platform::atl {

template <const IID&... Supported>
class SupportErrorInfo : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return ((iid == Supported) || ...) ? S_OK : S_FALSE; }

protected:
    SupportErrorInfo() = default;
    ~SupportErrorInfo() = default;
};

// Leaves an error object on the calling thread and returns `result`. A null `description` gives
// the code's sentence from the platform's list of codes (base/result_codes.h); a null `source`
// leaves the source empty.
inline HRESULT ReportError(HRESULT result, const OLECHAR* description, REFIID iid, const OLECHAR* source = nullptr)
{
    RefPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Put())))
        return result;
    create->SetGUID(iid);
    std::u16string sentence;
    if (!description) {
        const ResultCode* row = FindStatusCode(result);
        sentence = Utf8ToUtf16(row ? row->sentence : "unspecified failure");
        description = sentence.c_str();
    }
    create->SetDescription(const_cast<LPOLESTR>(description));
    if (source)
        create->SetSource(const_cast<LPOLESTR>(source));
    RefPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.PutVoid())))
        SetErrorInfo(0, info.Get());
    return result;
}

}  // namespace platform::atl
