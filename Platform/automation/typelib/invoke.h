// ITypeInfo::Invoke: calls a member of an interface through its function table, with the
// arguments of a DISPPARAMS converted to the declared parameter types.
//
// The call is made with libffi from the member's description: `this`, then every parameter in
// declaration order. Arguments arrive in reverse order; a named argument's DISPID is the
// parameter's position among those a caller passes (GetIDsOfNames), and DISPID_PROPERTYPUT names
// the value of a property put. By-value arguments are converted into locals (the caller's
// VARIANTs are left alone) with VariantChangeType; by-reference arguments must be a reference to
// the declared type, or a reference to a VARIANT whose content is converted in place ([in, out])
// or replaced by an empty value of the type ([out]). [retval] goes to the result, [lcid] gets
// LOCALE_USER_DEFAULT. A failing member status becomes DISP_E_EXCEPTION with EXCEPINFO filled
// from the status and the thread's error object. A dispinterface has no function table: the
// object's own IDispatch::Invoke is called instead. Runs on the caller's thread.
#pragma once

#include "automation/typelib/type_info.h"

namespace platform::typelib {

[[nodiscard]] HRESULT InvokeMember(TypeInfoImpl& info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

}  // namespace platform::typelib
