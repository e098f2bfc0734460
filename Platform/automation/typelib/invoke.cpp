/*
 * Makes a typed call through an object's function table. InvokeMember checks the DISPPARAMS and
 * hands a plain dispinterface to the object's own IDispatch::Invoke. Otherwise it picks the member
 * with Select and runs a Call. Call::Bind maps each rgvarg entry to a parameter, then BindVisible,
 * BindReference, BindMissing, FinishValue and BindVarargs turn it into an Argument that holds the
 * ffi type and the address libffi reads. Run builds the ffi_cif from `this` plus every Argument,
 * calls the slot and moves the status or return value into the result. Temporaries made while
 * binding are recorded per Argument and freed by Call's destructor, so anything handed to the
 * caller must first lose its `owned` mark.
 */
#include "automation/typelib/invoke.h"

#include <ffi.h>

#include <cstring>
#include <vector>

#include "automation/typelib/constant.h"
#include "automation/typelib/type_library.h"
#include "automation/variant_internal.h"

namespace platform::typelib {
namespace {

// What a member receives for [lcid]: Invoke itself is not given a locale.
constexpr LCID kLcidArgument = LOCALE_USER_DEFAULT;

// VARIANT (24 bytes) and DECIMAL (16 bytes) passed by value. Sizes and alignments are preset so
// that ffi_prep_cif, which fills them in for structures left at zero, never writes to these
// shared objects.
ffi_type* kVariantElements[] = {&ffi_type_uint64, &ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type kVariantType = {sizeof(VARIANT), alignof(VARIANT), FFI_TYPE_STRUCT, kVariantElements};
ffi_type* kDecimalElements[] = {&ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type kDecimalType = {sizeof(DECIMAL), alignof(DECIMAL), FFI_TYPE_STRUCT, kDecimalElements};

// How a parameter travels: the VARIANT type of its value, whether the member takes a pointer to
// such a value, and for interface pointers the interface asked of the object.
struct Shape {
    VARTYPE vt = VT_EMPTY;
    bool byRef = false;
    const IID* iid = nullptr;
};

// The shape of a value (no pointer level): a scalar, an enumeration, a SAFEARRAY.
HRESULT ValueShape(TypeLibrary& library, const TYPEDESC& desc, Shape* shape)
{
    // Element types pass as themselves, and a SAFEARRAY of T becomes VT_ARRAY | T. A SAFEARRAY of
    // SAFEARRAY is refused because the inner result already carries VT_ARRAY. An enum travels as
    // VT_I4; any other user-defined or unknown type is DISP_E_BADVARTYPE.
    if (automation::IsArrayElementType(desc.vt)) {
        shape->vt = desc.vt;
        return S_OK;
    }
    if (desc.vt == VT_SAFEARRAY) {
        Shape element;
        HRESULT hr = ValueShape(library, *desc.lptdesc, &element);
        if (FAILED(hr) || (element.vt & VT_ARRAY) || element.iid)
            return DISP_E_BADVARTYPE;
        shape->vt = static_cast<VARTYPE>(VT_ARRAY | element.vt);
        return S_OK;
    }
    if (desc.vt == VT_USERDEFINED) {
        TypeInfoImpl* target = nullptr;
        if (FAILED(library.Resolve(desc.hreftype, &target)) || target->Kind() != TKIND_ENUM)
            return DISP_E_BADVARTYPE;
        shape->vt = VT_I4;
        return S_OK;
    }
    return DISP_E_BADVARTYPE;
}

// The interface a VT_USERDEFINED names, if it is one: its IID and whether it is dispatchable.
bool InterfaceOf(TypeLibrary& library, const TYPEDESC& desc, Shape* shape)
{
    // Only interfaces and dispinterfaces count. An interface flagged TYPEFLAG_FDISPATCHABLE is
    // passed as VT_DISPATCH, others as VT_UNKNOWN. iid points at the target's GUID for the
    // QueryInterface made when binding.
    TypeInfoImpl* target = nullptr;
    if (desc.vt != VT_USERDEFINED || FAILED(library.Resolve(desc.hreftype, &target)))
        return false;
    TYPEKIND kind = target->Kind();
    if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)
        return false;
    bool dispatchable = kind == TKIND_DISPATCH || (target->type().flags & TYPEFLAG_FDISPATCHABLE);
    shape->vt = dispatchable ? VT_DISPATCH : VT_UNKNOWN;
    shape->iid = &target->type().guid;
    return true;
}

// Handles pointer levels. T is by value and IFoo* is a by-value interface; T* is by reference and
// IFoo** is a by-reference interface; any other T** is refused. InterfaceOf is tried first at each
// level so that IFoo* is not taken for a reference.
HRESULT ShapeOf(TypeLibrary& library, const TYPEDESC& desc, Shape* shape)
{
    if (desc.vt != VT_PTR)
        return ValueShape(library, desc, shape);
    const TYPEDESC& pointee = *desc.lptdesc;
    if (InterfaceOf(library, pointee, shape))
        return S_OK;  // IFoo*: the pointer is the value
    shape->byRef = true;
    if (pointee.vt == VT_PTR)
        return InterfaceOf(library, *pointee.lptdesc, shape) ? S_OK : DISP_E_BADVARTYPE;  // IFoo**
    return ValueShape(library, pointee, shape);
}

// Gives the libffi type each VARIANT type is passed or returned as. VARIANT_BOOL travels as a
// 16-bit integer and CY as a 64-bit one. Any SAFEARRAY, and every type not listed here such as
// BSTR and interfaces, travels as a pointer.
ffi_type* FfiType(VARTYPE vt)
{
    if (vt & VT_ARRAY)
        return &ffi_type_pointer;
    switch (vt) {
    case VT_I1:
        return &ffi_type_sint8;
    case VT_UI1:
        return &ffi_type_uint8;
    case VT_I2:
    case VT_BOOL:
        return &ffi_type_sint16;
    case VT_UI2:
        return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
        return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT:
        return &ffi_type_uint32;
    case VT_I8:
    case VT_CY:
        return &ffi_type_sint64;
    case VT_UI8:
        return &ffi_type_uint64;
    case VT_R4:
        return &ffi_type_float;
    case VT_R8:
    case VT_DATE:
        return &ffi_type_double;
    case VT_VARIANT:
        return &kVariantType;
    case VT_DECIMAL:
        return &kDecimalType;
    case VT_VOID:
        return &ffi_type_void;
    default:
        return &ffi_type_pointer;  // BSTR, IUnknown*, IDispatch*
    }
}

bool IsMissing(const VARIANT& arg)
{
    // A caller marks an omitted optional argument as VT_ERROR holding DISP_E_PARAMNOTFOUND.
    return arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND;
}

// The value part of a VARIANT, where a member reads or writes a value of its type.
void* ValueAddress(VARIANT& v)
{
    // Every scalar and pointer member of the VARIANT union starts where llVal does, so one address
    // serves them all. A VARIANT-typed value is the whole structure, and DECIMAL has its own
    // field.
    if (v.vt == VT_VARIANT)
        return &v;
    if (v.vt == VT_DECIMAL)
        return &v.decVal;
    return &v.llVal;
}

// One parameter's argument as passed to the member, and what to undo afterwards.
struct Argument {
    VARIANT local {};
    bool owned = false;            // `local` holds a value of its own, cleared afterwards
    void* pointer = nullptr;       // passed for by-reference parameters and interface pointers
    IUnknown* queried = nullptr;   // the interface asked of an object, released afterwards
    SAFEARRAY* varargs = nullptr;  // the [vararg] array made here, destroyed afterwards
    ffi_type* type = nullptr;
    void* value = nullptr;  // what libffi reads the argument from
};

// Handles one invocation: constructed per call, Run binds then calls, and the destructor undoes
// what binding made. Copying is deleted because two copies would both release what the Arguments
// own.
class Call {
public:
    Call(TypeLibrary& library, const format::Function& function, DISPPARAMS& params, UINT* argumentError)
        : library_(library),
          function_(function),
          params_(params),
          argumentError_(argumentError),
          arguments_(function.params.size())
    {
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    ~Call()
    {
        // Runs whether Run succeeded, failed part way through binding or never ran, so each
        // Argument records only what it actually holds.
        for (Argument& argument : arguments_) {
            if (argument.owned)
                VariantClear(&argument.local);
            if (argument.queried)
                argument.queried->Release();
            if (argument.varargs)
                SafeArrayDestroy(argument.varargs);
        }
    }

    HRESULT Run(void* instance, VARIANT* result, EXCEPINFO* exception)
    {
        FLX_RETURN_IF_FAILED(Bind());
        Shape resultShape;
        const TYPEDESC& resultDesc = library_.TypeDesc(function_.returnType);
        bool returnsStatus = resultDesc.vt == VT_HRESULT;
        // HRESULT and void need no shape. VARIANT and DECIMAL returned by value are refused.
        if (resultDesc.vt != VT_HRESULT && resultDesc.vt != VT_VOID) {
            const HRESULT hr = ValueShape(library_, resultDesc, &resultShape);
            if (FAILED(hr) || resultShape.vt == VT_VARIANT || resultShape.vt == VT_DECIMAL)
                return DISP_E_BADVARTYPE;
        }

        // `this` comes first: libffi reads the object pointer from the `instance` parameter
        // itself.
        std::vector<ffi_type*> types {&ffi_type_pointer};
        std::vector<void*> values {&instance};
        for (Argument& argument : arguments_) {
            types.push_back(argument.type);
            values.push_back(argument.value);
        }
        ffi_type* returnType = returnsStatus              ? &ffi_type_sint32
                               : resultDesc.vt == VT_VOID ? &ffi_type_void
                                                          : FfiType(resultShape.vt);
        ffi_cif cif;
        if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), returnType, types.data()) !=
            FFI_OK)
            return DISP_E_BADVARTYPE;
        // The object's first word points to its function table, and the member's slot number picks
        // the entry.
        void* entry = (*static_cast<void***>(instance))[function_.vtableSlot];
        // ffi_arg is wide enough for any integer or pointer result; floating results are read
        // through the matching member.
        union {
            ffi_arg integer;
            float single;
            double real;
        } returned {};
        ffi_call(&cif, FFI_FN(entry), &returned, values.data());

        Argument* retval = Retval();
        if (returnsStatus) {
            // The status arrives widened in ffi_arg, so it is narrowed through uint32_t before
            // becoming an HRESULT.
            auto status = static_cast<HRESULT>(static_cast<uint32_t>(returned.integer));
            if (FAILED(status)) {
                FillException(status, exception);
                return DISP_E_EXCEPTION;
            }
            // The member wrote the DECIMAL over the tag, so the tag can only be set now.
            if (retval && decimalResult_)
                retval->local.vt = VT_DECIMAL;
            if (retval && result) {
                *result = retval->local;  // the result takes over what the member returned
                // Clearing owned stops the destructor from freeing what the result now holds.
                retval->owned = false;
            }
        } else if (resultDesc.vt != VT_VOID && result) {
            // For a plain return, R4, R8 and DATE come from the floating members. Other results
            // are copied whole into llVal, whose narrower union members start at the same address.
            result->vt = resultShape.vt;
            if (resultShape.vt == VT_R4)
                result->fltVal = returned.single;
            else if (resultShape.vt == VT_R8 || resultShape.vt == VT_DATE)
                result->dblVal = returned.real;
            else
                std::memcpy(&result->llVal, &returned.integer, sizeof(LONGLONG));
        }
        return S_OK;
    }

private:
    HRESULT Mismatch(UINT index, HRESULT hr = DISP_E_TYPEMISMATCH)
    {
        // The reported index is into rgvarg, where callers place arguments in reverse order.
        if (argumentError_)
            *argumentError_ = index;
        return hr;
    }

    Argument* Retval()
    {
        // Finds the first parameter flagged [retval], whose local the result takes over.
        for (size_t i = 0; i < function_.params.size(); ++i)
            if (function_.params[i].flags & PARAMFLAG_FRETVAL)
                return &arguments_[i];
        return nullptr;
    }

    // Which argument (an index into rgvarg) goes to which parameter, then each one converted.
    HRESULT Bind()
    {
        std::vector<uint32_t> visible = TypeInfoImpl::VisibleParams(function_);
        bool isPut = function_.invkind == INVOKE_PROPERTYPUT || function_.invkind == INVOKE_PROPERTYPUTREF;
        // A paramsOpt of -1 marks the last passed parameter as [vararg]; it then takes no fixed
        // slot and collects the surplus positional arguments.
        bool vararg = function_.paramsOpt == -1 && !visible.empty();
        size_t fixed = vararg ? visible.size() - 1 : visible.size();
        // Named arguments sit at the front of rgvarg and positional ones after them in reverse.
        // For cArgs 3 with one name of DISPID 2, the named value is rgvarg[0], parameter 0 gets
        // rgvarg[2] and parameter 1 gets rgvarg[1].
        UINT named = params_.cNamedArgs, positional = params_.cArgs - params_.cNamedArgs;

        constexpr int kNoArgument = -1;
        std::vector<int> source(visible.size(), kNoArgument);
        for (UINT i = 0; i < named; ++i) {
            DISPID id = params_.rgdispidNamedArgs[i];
            size_t target;
            // DISPID_PROPERTYPUT names the last passed parameter of a put; any other DISPID must
            // be a fixed parameter's position.
            if (id == DISPID_PROPERTYPUT && isPut && !visible.empty())
                target = visible.size() - 1;
            else if (id >= 0 && static_cast<size_t>(id) < fixed)
                target = static_cast<size_t>(id);
            else
                return Mismatch(i, DISP_E_PARAMNOTFOUND);
            // A parameter named twice, or named where a positional argument already fills it, is
            // an error reported against that name.
            if (source[target] != kNoArgument || target < positional)
                return Mismatch(i, DISP_E_PARAMNOTFOUND);
            source[target] = static_cast<int>(i);
        }
        if (positional > fixed && !vararg)
            return DISP_E_BADPARAMCOUNT;
        for (UINT k = 0; k < positional && k < fixed; ++k)
            source[k] = static_cast<int>(params_.cArgs - 1 - k);

        for (size_t k = 0; k < fixed; ++k) {
            // Whether the call had names decides how a missing required parameter is reported.
            FLX_RETURN_IF_FAILED(BindVisible(visible[k], source[k], named > 0));
        }
        if (vararg) {
            paramIndexInVisible_ = static_cast<UINT>(fixed);
            FLX_RETURN_IF_FAILED(BindVarargs(visible.back(), positional > fixed ? positional - fixed : 0));
        }
        // Parameters flagged [lcid] or [retval] are filled here, after the passed ones, whatever
        // their place in the list.
        for (size_t i = 0; i < function_.params.size(); ++i) {
            const format::Param& param = function_.params[i];
            Argument& argument = arguments_[i];
            if (param.flags & PARAMFLAG_FLCID) {
                argument.local.vt = VT_I4;
                argument.local.lVal = static_cast<LONG>(kLcidArgument);
                argument.type = &ffi_type_sint32;
                argument.value = &argument.local.lVal;
            } else if (param.flags & PARAMFLAG_FRETVAL) {
                Shape shape;
                HRESULT hr = ShapeOf(library_, library_.TypeDesc(param.type), &shape);
                // A [retval] must be a pointer the member writes through.
                if (FAILED(hr) || !shape.byRef)
                    return DISP_E_BADVARTYPE;
                // An empty value of the type, which the member fills and the result takes over.
                // A VARIANT is filled whole; a DECIMAL overlays the tag, which is set afterwards.
                argument.owned = true;
                if (shape.vt == VT_VARIANT) {
                    argument.pointer = &argument.local;
                } else if (shape.vt == VT_DECIMAL) {
                    argument.pointer = &argument.local.decVal;
                    decimalResult_ = true;
                } else {
                    // For other types the tag is set first, so ValueAddress picks the scalar slot
                    // and the result comes back correctly typed.
                    argument.local.vt = shape.vt;
                    argument.pointer = ValueAddress(argument.local);
                }
                argument.type = &ffi_type_pointer;
                argument.value = &argument.pointer;
            }
        }
        return S_OK;
    }

    // A parameter the caller passes: argument `index` of rgvarg, or none (kNoArgument).
    HRESULT BindVisible(uint32_t paramIndex, int index, bool namedCall)
    {
        const format::Param& param = function_.params[paramIndex];
        Argument& argument = arguments_[paramIndex];
        Shape shape;
        HRESULT hr = ShapeOf(library_, library_.TypeDesc(param.type), &shape);
        if (FAILED(hr))
            return index >= 0 ? Mismatch(static_cast<UINT>(index), DISP_E_BADVARTYPE) : DISP_E_BADVARTYPE;
        VARIANT* arg = index >= 0 ? &params_.rgvarg[index] : nullptr;
        // A missing marker reaches a VARIANT parameter unchanged; for any other type it counts as
        // no argument.
        if (!arg || (IsMissing(*arg) && shape.vt != VT_VARIANT)) {
            hr = BindMissing(param, shape, argument);
            // Leaving out a required parameter by position means too few arguments. In a call with
            // names, the result stays DISP_E_PARAMNOTOPTIONAL.
            if (hr == DISP_E_PARAMNOTOPTIONAL && !arg && !namedCall)
                return DISP_E_BADPARAMCOUNT;
            if (FAILED(hr) && arg)
                return Mismatch(static_cast<UINT>(index), hr);
            return hr;
        }
        auto at = static_cast<UINT>(index);
        if (shape.byRef)
            return BindReference(param, shape, *arg, at, argument);
        if (shape.vt == VT_VARIANT || arg->vt == shape.vt) {
            argument.local = *arg;  // the caller's value as it is; the caller keeps it
        } else {
            VariantInit(&argument.local);
            // The converted copy is owned and cleared afterwards. Overflow is reported as such;
            // every other conversion failure is reported as a type mismatch.
            hr = VariantChangeType(&argument.local, arg, 0, shape.vt);
            if (FAILED(hr))
                return Mismatch(at, hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH);
            argument.owned = true;
        }
        return FinishValue(shape, argument, at);
    }

    // Passes a value held in argument.local; an interface pointer is first asked for the declared
    // interface.
    HRESULT FinishValue(const Shape& shape, Argument& argument, UINT at)
    {
        // A null interface passes as null. Otherwise the object is asked for the declared IID; the
        // reference obtained is released after the call, and the caller's own reference is left
        // untouched.
        if (shape.iid) {
            IUnknown* object = argument.local.punkVal;
            if (object && FAILED(object->QueryInterface(*shape.iid, reinterpret_cast<void**>(&argument.queried))))
                return Mismatch(at);
            argument.pointer = argument.queried;
            argument.type = &ffi_type_pointer;
            argument.value = &argument.pointer;
            return S_OK;
        }
        argument.type = FfiType(shape.vt);
        argument.value = ValueAddress(argument.local);
        // local's tag is the content type, so ValueAddress would give the scalar slot, but a
        // VARIANT parameter needs the whole structure.
        if (shape.vt == VT_VARIANT)
            argument.value = &argument.local;
        return S_OK;
    }

    HRESULT BindReference(const format::Param& param, const Shape& shape, VARIANT& arg, UINT at, Argument& argument)
    {
        // Accepted forms are an exact VT_BYREF of the type, and for interfaces a reference to
        // either IUnknown or IDispatch; the member receives the caller's pointer.
        bool interfaceRef = shape.iid && (arg.vt == (VT_BYREF | VT_UNKNOWN) || arg.vt == (VT_BYREF | VT_DISPATCH));
        if (arg.vt == (VT_BYREF | shape.vt) || interfaceRef) {
            argument.pointer = arg.byref;
        } else if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal && shape.vt != VT_DECIMAL) {
            VARIANT* inner = arg.pvarVal;
            if (inner->vt != shape.vt) {
                VARIANT converted;
                VariantInit(&converted);
                // With [in] the content is converted; without it, the old content is only
                // discarded.
                if (param.flags & PARAMFLAG_FIN) {
                    HRESULT hr = VariantChangeType(&converted, inner, 0, shape.vt);
                    if (FAILED(hr))
                        return Mismatch(at, hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH);
                } else {
                    converted.vt = shape.vt;  // output only: an empty value of the type
                }
                // The caller's old content is cleared before being overwritten, so nothing it held
                // is lost track of.
                VariantClear(inner);
                *inner = converted;
            }
            argument.pointer = ValueAddress(*inner);
        } else {
            return Mismatch(at);
        }
        argument.type = &ffi_type_pointer;
        argument.value = &argument.pointer;
        return S_OK;
    }

    // An optional parameter the caller left out: its default value, or "missing" for a VARIANT.
    HRESULT BindMissing(const format::Param& param, const Shape& shape, Argument& argument)
    {
        if (!(param.flags & PARAMFLAG_FOPT))
            return DISP_E_PARAMNOTOPTIONAL;
        // Defaults apply only to by-value parameters. The stored value is converted to the
        // parameter type, and the local owns the result.
        if (param.defaultValue != format::kNone && !shape.byRef) {
            VARIANT stored;
            if (!ValueToVariant(library_.model().values[param.defaultValue], &stored))
                return E_OUTOFMEMORY;
            if (shape.vt == VT_VARIANT || stored.vt == shape.vt) {
                argument.local = stored;
            } else {
                VariantInit(&argument.local);
                HRESULT hr = VariantChangeType(&argument.local, &stored, 0, shape.vt);
                // The stored value is cleared once converted; when it is used as is, the local
                // takes it over instead.
                VariantClear(&stored);
                if (FAILED(hr))
                    return DISP_E_TYPEMISMATCH;
            }
            argument.owned = true;
            return FinishValue(shape, argument, 0);
        }
        // Without a usable default, only a VARIANT parameter may be left out.
        if (shape.vt != VT_VARIANT)
            return DISP_E_PARAMNOTOPTIONAL;
        // A VARIANT marked missing, by value or behind a pointer.
        argument.local.vt = VT_ERROR;
        argument.local.scode = DISP_E_PARAMNOTFOUND;
        if (shape.byRef) {
            argument.pointer = &argument.local;
            argument.type = &ffi_type_pointer;
            argument.value = &argument.pointer;
        } else {
            argument.type = &kVariantType;
            argument.value = &argument.local;
        }
        return S_OK;
    }

    HRESULT BindVarargs(uint32_t paramIndex, UINT extra)
    {
        const format::Param& param = function_.params[paramIndex];
        Argument& argument = arguments_[paramIndex];
        // extra may be zero, which gives an empty array.
        argument.varargs = SafeArrayCreateVector(VT_VARIANT, 0, extra);
        if (!argument.varargs)
            return E_OUTOFMEMORY;
        // The extra arguments are the positional ones after the fixed parameters, in order.
        auto* elements = static_cast<VARIANT*>(argument.varargs->pvData);
        for (UINT i = 0; i < extra; ++i) {
            // Positional k is rgvarg[cArgs - 1 - k], and the extras start at the vararg position.
            // With cArgs 4, no names and one fixed parameter, elements 0 to 2 come from rgvarg[2],
            // rgvarg[1] and rgvarg[0].
            UINT index = params_.cArgs - 1 - (paramIndexInVisible_ + i);
            // VariantCopy makes deep copies, so destroying the array afterwards leaves the
            // caller's arguments intact.
            HRESULT hr = VariantCopy(&elements[i], &params_.rgvarg[index]);
            if (FAILED(hr))
                return Mismatch(index, hr);
        }
        bool byRef = library_.TypeDesc(param.type).vt == VT_PTR;
        argument.pointer = argument.varargs;
        // A SAFEARRAY* parameter gets the address of local.parray. local stays unowned, so the
        // array is destroyed only once, through varargs.
        if (byRef) {
            argument.local.parray = argument.varargs;
            argument.pointer = &argument.local.parray;
        }
        argument.type = &ffi_type_pointer;
        argument.value = &argument.pointer;
        return S_OK;
    }

    void FillException(HRESULT status, EXCEPINFO* exception)
    {
        if (!exception)
            return;
        *exception = EXCEPINFO {};
        exception->scode = status;
        IErrorInfo* error = nullptr;
        // GetErrorInfo hands over the thread's error object, which is released once its fields are
        // copied.
        if (GetErrorInfo(0, &error) == S_OK && error) {
            error->GetSource(&exception->bstrSource);
            error->GetDescription(&exception->bstrDescription);
            error->GetHelpFile(&exception->bstrHelpFile);
            error->GetHelpContext(&exception->dwHelpContext);
            error->Release();
        }
    }

    TypeLibrary& library_;
    const format::Function& function_;
    DISPPARAMS& params_;
    UINT* argumentError_;
    // An Argument's value and pointer point into the Argument itself. arguments_ is sized once in
    // the constructor and never resized, so those addresses stay valid until ffi_call.
    std::vector<Argument> arguments_;
    UINT paramIndexInVisible_ = 0;  // the position of the [vararg] parameter among those passed
    // Set when [retval] is a DECIMAL, so Run sets the tag after the call.
    bool decimalResult_ = false;
};

// The member a call means: a put for DISPATCH_PROPERTYPUT(REF), otherwise a method or a property
// get as the flags allow.
const TypeInfoImpl::Member* Select(const std::vector<TypeInfoImpl::Member>& members, MEMBERID memid, WORD flags)
{
    // Either put flag selects a put. Otherwise DISPATCH_METHOD | DISPATCH_PROPERTYGET matches a
    // function or a property get with the memid, whichever comes first in the member list.
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    for (const TypeInfoImpl::Member& member : members) {
        const format::Function& function = member.owner->type().functions[member.index];
        if (function.memid != memid)
            continue;
        bool fits = put ? ((flags & DISPATCH_PROPERTYPUT) && function.invkind == INVOKE_PROPERTYPUT) ||
                              ((flags & DISPATCH_PROPERTYPUTREF) && function.invkind == INVOKE_PROPERTYPUTREF)
                        : ((flags & DISPATCH_METHOD) && function.invkind == INVOKE_FUNC) ||
                              ((flags & DISPATCH_PROPERTYGET) && function.invkind == INVOKE_PROPERTYGET);
        if (fits)
            return &member;
    }
    return nullptr;
}

}  // namespace

HRESULT InvokeMember(TypeInfoImpl& info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError)
{
    // Counts and arrays are checked against each other before any rgvarg or rgdispidNamedArgs
    // entry is read.
    if (!instance || !params || params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    TYPEKIND kind = info.Kind();
    if (kind == TKIND_DISPATCH && info.view() == TypeInfoImpl::View::Plain) {
        // A dispinterface has no function table: the object dispatches the call itself.
        return static_cast<IDispatch*>(instance)->Invoke(memid, IID_NULL, kLcidArgument, flags, params, result,
                                                         exception, argumentError);
    }
    // A TKIND_DISPATCH whose view is not Plain goes through the function table like an interface;
    // other kinds are refused.
    if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)
        return TYPE_E_WRONGTYPEKIND;
    const std::vector<TypeInfoImpl::Member>* members = nullptr;
    FLX_RETURN_IF_FAILED(info.Members(&members));
    const TypeInfoImpl::Member* member = Select(*members, memid, flags);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    // A put returns nothing, so no result is written. For other calls the result is emptied first,
    // so a failure leaves it VT_EMPTY.
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    VARIANT* wanted = put ? nullptr : result;
    if (wanted)
        VariantInit(wanted);
    // The function and the library that resolves its types come from the member's owner, which
    // need not be `info` itself.
    const format::Function& function = member->owner->type().functions[member->index];
    Call call(member->owner->library(), function, *params, argumentError);
    return call.Run(instance, wanted, exception);
}

}  // namespace platform::typelib
