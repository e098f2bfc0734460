// SinkDispatch: an IDispatch reached by DISPID alone, with no type information and no names - what
// an event sink is, since its source calls it with the DISPIDs of the source's own interface. A
// sink derives from it and writes Invoke (and its reference counting and QueryInterface).
#pragma once

#include "automation/dispatch.h"

namespace platform::automation {

class SinkDispatch : public IDispatch {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

protected:
    ~SinkDispatch() = default;
};

}  // namespace platform::automation
