// IProvideClassInfo2 from the module's registered type library.
//
// GetClassInfo hands out the description of the class CoClass (a coclass of the library LibId,
// version Major.Minor), loaded and cached as type_info_cache.h describes: before the library is
// registered it fails with the load's error. GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID) gives
// DefaultSource, the class's default outgoing dispinterface; any other kind gives
// OtherKindResult (E_INVALIDARG unless the class chooses E_FAIL) and leaves the GUID alone.
//
// An implementation class derives from ProvideClassInfo2<...> and lists both interfaces in its map:
//     Implements<Sample, IProvideClassInfo2>(IID_IProvideClassInfo2),
//     Implements<Sample, IProvideClassInfo, IProvideClassInfo2>(IID_IProvideClassInfo),
#pragma once

#include "atl/interfaces.h"
#include "atl/type_info_cache.h"

namespace platform::atl {

template <const CLSID& CoClass, const IID& DefaultSource, const GUID& LibId, WORD Major = 1, WORD Minor = 0,
          HRESULT OtherKindResult = E_INVALIDARG>
class ProvideClassInfo2 : public IProvideClassInfo2 {
public:
    HRESULT GetClassInfo(ITypeInfo** info) override { return CachedTypeInfo<LibId, Major, Minor, CoClass>::Get(info); }

    HRESULT GetGUID(DWORD kind, GUID* guid) override
    {
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
            return OtherKindResult;
        if (!guid)
            return E_POINTER;
        *guid = DefaultSource;
        return S_OK;
    }

protected:
    ProvideClassInfo2() = default;
    ~ProvideClassInfo2() = default;
};

}  // namespace platform::atl
