// A library for flx-regsvr's tests. Built twice: with registration entry points that fail
// (leaving an error object, as a component does) and without any.
#include "automation/automation.h"
#include "base/types.h"

#if REGSVR_TEST_ENTRY_POINTS

namespace {

HRESULT Refuse(const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetDescription(const_cast<LPOLESTR>(description));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return E_ACCESSDENIED;
}

}  // namespace

PLATFORM_API HRESULT DllRegisterServer()
{
    return Refuse(u"the test library refuses to register");
}
PLATFORM_API HRESULT DllUnregisterServer()
{
    return static_cast<HRESULT>(0x80040201u);
}

#endif
