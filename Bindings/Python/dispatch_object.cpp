/*
 * Wraps an IDispatch for Python. Create builds the wrapper from a capsule or from ProgID or CLSID
 * text. Resolve caches DISPIDs by name, and Members reads the type information once. GetAttribute
 * and SetAttribute either do a property get or put at once, or hand back a BoundMember whose
 * __call__ enters Call. Call lays out the arguments from the member's signature (by-value values,
 * defaults, omitted-optional markers, and by-reference places held in a CallFrame), invokes with
 * the interpreter lock released, then returns the value and Out/InOut results or raises ComError
 * with the error object's details. Each entry point goes through Use, which checks that the object
 * is live and on its home thread.
 */
#include "dispatch_object.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "automation/dispatch_arguments.h"
#include "automation/error_info.h"
#include "base/utf.h"
#include "com/com.h"
#include "com_error.h"
#include "event_connection.h"
#include "values.h"

namespace framelynx::python {
namespace {

using platform::atl::RefPtr;
using platform::automation::DispatchArguments;
using platform::automation::ScopedVariant;

// Every live wrapper, for releasing what is left at interpreter exit. Guarded by the interpreter
// lock: wrappers are made and destroyed only while it is held.
std::set<DispatchObject*>& LiveObjects()
{
    // Allocated and never freed, so wrappers destroyed late at process exit still find a valid
    // set.
    static auto* live = new std::set<DispatchObject*>;
    return *live;
}

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Takes ownership: the BSTR is freed and nulled. A null string and a zero-length string both give
// nullopt.
std::optional<std::string> TakeBstr(BSTR& text)
{
    std::optional<std::string> result;
    if (text) {
        if (SysStringLen(text))
            result = Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
        SysFreeString(text);
        text = nullptr;
    }
    return result;
}

// Compares only ASCII, case-insensitively. Any non-ASCII unit in `other` counts as a mismatch, and
// lengths are compared in UTF-8 bytes against UTF-16 units.
bool SameNameIgnoringCase(const std::string& name, const std::u16string& other)
{
    if (name.size() != other.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (other[i] > 0x7F || std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(other[i]))
            return false;
    return true;
}

// Only `name` is lowered, so `prefix` must be given in lowercase. An empty prefix matches any
// name.
bool StartsWithIgnoringCase(const std::string& name, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != prefix[i])
            return false;
    return true;
}

// The parameters a call lays out: declared positions, the places behind references, and the
// byte arrays lent to the component without a copy.
class CallFrame {
public:
    // Holds one place per declared parameter; a lent_ entry is null unless a Python-owned byte
    // array was lent at that position.
    explicit CallFrame(size_t count) : places_(std::make_unique<ScopedVariant[]>(count)), lent_(count, nullptr) {}
    ~CallFrame()
    {
        // Runs before the places are destroyed, emptying any place that still holds a lent array
        // so its ScopedVariant does not destroy memory Python owns.
        for (size_t i = 0; i < lent_.size(); ++i)
            Reclaim(i);
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    VARIANT& Place(size_t position) { return *places_[position]; }
    // A byte array passed as it is: never destroyed by the call's cleanup.
    void Lend(size_t position, SAFEARRAY* array) { lent_[position] = array; }
    SAFEARRAY* Lent(size_t position) const { return lent_[position]; }
    // Whether a place still holds the array it was lent.
    bool HoldsLent(size_t position)
    {
        VARIANT& place = Place(position);
        // Both the type and the pointer are checked: if the component replaced the array in a
        // by-reference place, the place owns the new array and is cleared normally.
        return lent_[position] && place.vt == (VT_ARRAY | VT_UI1) && place.parray == lent_[position];
    }
    // Empties a place that still holds the array it was lent.
    void Reclaim(size_t position)
    {
        if (HoldsLent(position)) {
            // Emptied without VariantClear, leaving the array to its owner.
            Place(position).vt = VT_EMPTY;
            Place(position).parray = nullptr;
        }
    }

private:
    std::unique_ptr<ScopedVariant[]> places_;
    std::vector<SAFEARRAY*> lent_;
};

// A reference VARIANT to `place`, which holds (or receives) a value of `type`.
VARIANT ReferenceTo(VARIANT& place, VARTYPE type)
{
    VARIANT reference;
    VariantInit(&reference);
    // For VT_VARIANT the reference points at the whole place. For any other type the place takes
    // that type and the reference points at the union's payload, which llVal begins. With VT_BSTR,
    // for example, the callee writes its string straight into place.bstrVal.
    if (type == VT_VARIANT) {
        reference.vt = VT_BYREF | VT_VARIANT;
        reference.pvarVal = &place;
    } else {
        place.vt = type;
        reference.vt = static_cast<VARTYPE>(VT_BYREF | type);
        reference.byref = &place.llVal;
    }
    return reference;
}

}  // namespace

DispatchObject::DispatchObject(RefPtr<IDispatch> object, std::shared_ptr<Apartment> home, std::string label)
    : object_(std::move(object)), home_(std::move(home)), label_(std::move(label))
{
    LiveObjects().insert(this);
}

DispatchObject::~DispatchObject()
{
    LiveObjects().erase(this);
    // Detach takes the pointer out so RefPtr does not release it here on a possibly foreign
    // thread; RunAtHome releases it in its own apartment.
    if (IDispatch* object = object_.Detach())
        RunAtHome(home_, [object] { object->Release(); });
}

std::unique_ptr<DispatchObject> DispatchObject::Create(py::handle what)
{
    // The calling thread's apartment is entered before any component call and becomes the
    // wrapper's home.
    std::shared_ptr<Apartment> home = EnterApartment();
    RunQueued();
    if (PyCapsule_CheckExact(what.ptr())) {
        // A capsule under another name makes PyCapsule_GetPointer return null with a Python error
        // set, which is rethrown.
        auto* object = static_cast<IDispatch*>(PyCapsule_GetPointer(what.ptr(), "IDispatch"));
        if (!object)
            throw py::error_already_set();
        return std::make_unique<DispatchObject>(RefPtr<IDispatch>(object), std::move(home), "object");
    }
    if (!py::isinstance<py::str>(what))
        throw py::type_error("Dispatch takes a ProgID or a class identifier as text");
    const std::string name = what.cast<std::string>();
    const std::u16string text = Utf8ToUtf16(name);
    CLSID clsid {};
    // CLSIDFromString accepts a braced class identifier or a ProgID. On failure the given text
    // names the member in the ComError.
    HRESULT found = CLSIDFromString(text.c_str(), &clsid);
    if (FAILED(found))
        ThrowComError(found, About(name));
    RefPtr<IDispatch> object;
    HRESULT created;
    {
        // The lock is let go while the server starts, so other Python threads keep running.
        py::gil_scoped_release unlocked;
        created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid());
    }
    if (FAILED(created))
        ThrowComError(created, About(name));
    return std::make_unique<DispatchObject>(std::move(object), std::move(home), name);
}

IDispatch* DispatchObject::Use()
{
    // Release nulls object_, so every later use raises ValueError instead of calling the
    // component.
    if (!object_)
        throw py::value_error("the " + label_ + " object has been released");
    if (!home_->IsCurrent())
        ThrowComError(RPC_E_WRONG_THREAD, About(label_));
    RunQueued();
    return object_.Get();
}

void DispatchObject::Release()
{
    if (!object_)
        return;
    // Use raises on a foreign thread, so a release from the wrong thread raises rather than
    // releasing there.
    Use();
    object_.Reset();
    members_.reset();
}

void DispatchObject::ReleaseAllAtHome()
{
    std::vector<DispatchObject*> home;
    // Only live objects whose home is the calling thread's apartment are selected; the list is
    // gathered before any is released.
    for (DispatchObject* object : LiveObjects())
        if (object->object_ && object->home_->IsCurrent())
            home.push_back(object);
    for (DispatchObject* object : home)
        object->Release();
}

DISPID DispatchObject::Resolve(const std::string& name)
{
    // A cached id is returned without Use, so a released or foreign object fails later, in Call.
    if (auto found = ids_.find(name); found != ids_.end())
        return found->second;
    IDispatch* object = Use();
    std::u16string text = Utf8ToUtf16(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    // Asks for one name, with locale 0.
    const HRESULT resolved = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    // An unknown name becomes AttributeError, so Python's hasattr and getattr defaults behave as
    // for any object. Only successful lookups are cached.
    if (resolved == DISP_E_UNKNOWNNAME)
        throw py::attribute_error("the " + label_ + " object has no member '" + name + "'");
    if (FAILED(resolved))
        ThrowComError(resolved, About(name));
    ids_.emplace(name, id);
    return id;
}

const MemberTable* DispatchObject::Members()
{
    if (!members_) {
        IDispatch* object = Use();
        RefPtr<ITypeInfo> info;
        UINT count = 0;
        // Only type information 0 is read. If there is none, or any step fails, the table is left
        // empty, Find returns null for every id, and calls take the untyped path; interfaceId_
        // then stays zero.
        if (SUCCEEDED(object->GetTypeInfoCount(&count)) && count > 0 &&
            SUCCEEDED(object->GetTypeInfo(0, 0, info.Put())) && info) {
            members_ = MemberTable::Read(info.Get());
            TYPEATTR* attr = nullptr;
            if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
                interfaceId_ = attr->guid;
                info->ReleaseTypeAttr(attr);
            }
        } else {
            members_.emplace();
        }
    }
    return &*members_;
}

py::object DispatchObject::GetAttribute(const std::string& name)
{
    // Python's own protocols (__len__, __array__, ...) are never component members.
    if (name.starts_with("__"))
        throw py::attribute_error(name);
    const DISPID id = Resolve(name);
    // Gives the existing Python wrapper of this object, which each BoundMember holds to keep it
    // alive.
    py::object self = py::cast(this, py::return_value_policy::reference);
    auto bound = [&](Access access) { return py::cast(BoundMember {self, id, access, name}); };
    if (const Member* member = Members()->Find(id)) {
        const bool property = member->get || member->put;
        // This branch covers a name that resolved to a property's DISPID while differing from the
        // property's declared name. For example, "get_Value" resolving to property Value's id
        // becomes a callable for its get.
        if (property && !member->method && !SameNameIgnoringCase(name, member->name)) {
            if (StartsWithIgnoringCase(name, "get_"))
                return bound(Access::Get);
            if (StartsWithIgnoringCase(name, "put_"))
                return bound(Access::Put);
        }
        if (member->method)
            return bound(Access::Method);
        // A property whose get takes no Python arguments is read at once; one that takes arguments
        // becomes a callable.
        if (member->get && member->get->SuppliedPositions().empty())
            return Call(id, Access::Get, name, py::args());
        return bound(member->get ? Access::Get : Access::Put);
    }
    // No description: a property get, unless the object says the member is something else.
    try {
        // Without a description the member is read as a property. A reply of bad parameter count,
        // member not found or parameter not optional turns it into a callable; any other error
        // propagates.
        return Call(id, Access::Get, name, py::args());
    } catch (py::error_already_set& error) {
        if (!error.matches(py::module_::import("framelynx").attr("ComError")))
            throw;
        // ComError stores the code unsigned; it is cast back to HRESULT to compare with the DISP_E
        // constants.
        const auto code = static_cast<HRESULT>(error.value().attr("code").cast<uint32_t>());
        if (code != DISP_E_BADPARAMCOUNT && code != DISP_E_MEMBERNOTFOUND && code != DISP_E_PARAMNOTOPTIONAL)
            throw;
        return bound(Access::Method);
    }
}

void DispatchObject::SetAttribute(const std::string& name, py::handle value)
{
    // Names starting with an underscore are refused, so attributes Python machinery sets never
    // reach the component.
    if (name.starts_with("_"))
        throw py::attribute_error("the " + label_ + " object's attributes are its members; '" + name + "' is none");
    // PyTuple_Pack returns a new reference, which the args object takes over; the put passes the
    // value as its only argument.
    py::args arguments = py::reinterpret_steal<py::args>(PyTuple_Pack(1, value.ptr()));
    Call(Resolve(name), Access::Put, name, arguments);
}

py::object DispatchObject::Call(DISPID id, Access access, const std::string& name, const py::args& arguments)
{
    IDispatch* object = Use();
    const Member* member = Members()->Find(id);
    const Signature* signature = nullptr;
    // A Method access on a member that is no method falls back to the get signature. With no
    // description, signature stays null.
    if (member)
        signature = access == Access::Put   ? (member->put ? &*member->put : nullptr)
                    : access == Access::Get ? (member->get ? &*member->get : nullptr)
                    : member->method        ? &*member->method
                                            : (member->get ? &*member->get : nullptr);
    WORD flags = access == Access::Put   ? DISPATCH_PROPERTYPUT
                 : access == Access::Get ? DISPATCH_PROPERTYGET
                                         : DISPATCH_METHOD;
    // Untyped calls and method calls on a parameterized property get send both flags, so the
    // object may treat the member either way.
    if (access == Access::Method && (!signature || signature->invokeKind == INVOKE_PROPERTYGET))
        flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

    const size_t given = arguments.size();
    // Untyped calls have one slot per Python argument.
    const size_t count = signature ? signature->parameters.size() : given;
    CallFrame frame(count);
    std::vector<VARIANT> declared(count);
    std::vector<py::object> passedViews(count);
    // SIZE_MAX marks declared positions that no Python argument fills, such as Out-only
    // parameters, so they count as not supplied.
    std::vector<size_t> callPosition(count, SIZE_MAX);  // declared position -> position in the Python call
    if (signature) {
        // These are the declared positions that take Python arguments, in order. For parameters
        // (In a, Out b, InOut c) they are {0, 2}, so f(x, y) maps declared 0 to argument 0 and
        // declared 2 to argument 1.
        const std::vector<size_t> supplied = signature->SuppliedPositions();
        // Too many arguments raise TypeError; fewer are allowed, and the missing ones are filled
        // below or refused.
        if (given > supplied.size())
            throw py::type_error(name + " takes " + std::to_string(supplied.size()) + " arguments, not " +
                                 std::to_string(given));
        for (size_t i = 0; i < supplied.size(); ++i)
            callPosition[supplied[i]] = i;
    } else {
        for (size_t i = 0; i < count; ++i)
            callPosition[i] = i;
    }
    // Built into `declared` first; DispatchArguments owns them from the moment it is made, so a
    // failure on the way clears what was built.
    struct Clearer {
        std::vector<VARIANT>& items;
        CallFrame& frame;
        bool armed = true;
        ~Clearer()
        {
            if (!armed)
                return;
            // A by-value array lent from Python is skipped so its memory survives. By-reference
            // entries are only emptied by VariantClear; CallFrame frees their places.
            for (size_t i = 0; i < items.size(); ++i)
                if (!frame.Lent(i) || items[i].vt != (VT_ARRAY | VT_UI1))
                    static_cast<void>(VariantClear(&items[i]));
        }
    } clearer {declared, frame};
    for (size_t i = 0; i < count; ++i) {
        // Each entry is initialized before use, so the Clearer may clear entries that were never
        // filled.
        VariantInit(&declared[i]);
        const size_t position = callPosition[i];
        const bool supplied = position < given;
        const Parameter* parameter = signature ? &signature->parameters[i] : nullptr;
        const Direction direction = parameter ? parameter->direction : Direction::In;
        if (direction == Direction::In) {
            if (supplied) {
                bool borrowed = false;
                // `borrowed` means ToVariant produced a byte array that stays owned by a Python
                // view; it is recorded as lent.
                ToVariant(arguments[position], declared[i], &borrowed);
                if (borrowed)
                    frame.Lend(i, declared[i].parray);
            } else if (parameter->defaultValue) {
                // A default that cannot be copied is no argument to call with.
                if (const HRESULT copied = VariantCopy(&declared[i], &*parameter->defaultValue); FAILED(copied))
                    ThrowComError(copied, About(name));
            } else if (parameter->optional) {
                // VT_ERROR with DISP_E_PARAMNOTFOUND is the automation marker for an omitted
                // optional argument.
                declared[i].vt = VT_ERROR;
                declared[i].scode = DISP_E_PARAMNOTFOUND;
            } else {
                // Untyped calls never reach this branch, because every untyped slot is supplied.
                throw py::type_error(name + " is missing its argument " + std::to_string(position) + " (" +
                                     Utf16ToUtf8(parameter->name) + ")");
            }
            continue;
        }
        // Out and InOut parameters are passed by reference to a place the frame owns and frees.
        VARIANT& place = frame.Place(i);
        const VARTYPE type = parameter->type;
        if (direction == Direction::InOut && supplied) {
            py::handle value = arguments[position];
            // For an InOut byte array, a view with its own array is lent in place so the component
            // can fill the caller's memory. Bytes, bytearray and arrays are copied, and None
            // leaves a null array. Any other value is a type mismatch reported at its call
            // position.
            if (type == (VT_ARRAY | VT_UI1)) {
                place = VARIANT {};
                place.vt = type;
                if (SAFEARRAY* array = ArrayBehindView(value)) {
                    place.parray = array;
                    frame.Lend(i, array);
                    passedViews[i] = py::reinterpret_borrow<py::object>(value);
                } else if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value) ||
                           py::isinstance<py::array>(value)) {
                    place.parray = CopyToArray(value);
                } else if (!value.is_none()) {
                    ThrowComError(DISP_E_TYPEMISMATCH, About(name, position));
                }
            } else {
                bool borrowed = false;
                ScopedVariant given;
                ToVariant(value, *given, &borrowed);
                // A borrowed array cannot become another type. Its vt is cleared first so the
                // ScopedVariant does not destroy Python's array.
                if (borrowed) {
                    given->vt = VT_EMPTY;
                    throw py::type_error(name + ": a byte array cannot be passed as " + Utf16ToUtf8(parameter->name));
                }
                if (type == VT_VARIANT) {
                    // A VT_VARIANT place takes the value as it is; any other type is converted, so
                    // a Python int sent to a VT_BSTR place becomes its text.
                    place = given.Release();
                } else if (const HRESULT changed = VariantChangeType(&place, given.get(), 0, type); FAILED(changed)) {
                    ThrowComError(DISP_E_TYPEMISMATCH, About(name, position));
                }
            }
        } else if (type != VT_VARIANT) {
            place = VARIANT {};  // a zero value of the type: a null array, an empty string
            place.vt = type;
        }
        // From here declared[i] only refers to the place, which stays alive in the frame until the
        // results are read.
        declared[i] = ReferenceTo(place, type);
    }
    // Disarmed because DispatchArguments owns the entries from its construction on.
    clearer.armed = false;
    DispatchArguments args(declared);
    DISPPARAMS params = args.Params();
    // A property put must name its value DISPID_PROPERTYPUT. This is done only when the flags are
    // exactly a put.
    DISPID named = DISPID_PROPERTYPUT;
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    ScopedVariant result;
    EXCEPINFO exception {};
    // UINT_MAX means the component named no failing argument.
    UINT argumentError = UINT_MAX;
    HRESULT status;
    {
        // The lock is let go during the call; event handlers that run meanwhile take it back
        // themselves.
        py::gil_scoped_release unlocked;
        status = object->Invoke(id, IID_NULL, 0, flags, &params, result.get(), &exception, &argumentError);
    }
    // Before results are read, this records which lent places still hold their array, meaning the
    // component refilled the caller's memory, and empties them.
    std::vector<bool> refilled(count, false);
    for (size_t i = 0; i < count; ++i) {
        refilled[i] = frame.HoldsLent(i);
        frame.Reclaim(i);
        if (frame.Lent(i) && declared[i].vt == (VT_ARRAY | VT_UI1)) {
            // A by-value array lent without a copy: the arguments must not destroy it.
            args.At(static_cast<UINT>(count - 1 - i)).vt = VT_EMPTY;
        }
    }
    // An exception raised in an event handler during the call wins over the call's own result or
    // error.
    RaisePendingHandlerError();

    if (FAILED(status)) {
        ErrorDetails details;
        details.member = name;
        if (status == DISP_E_EXCEPTION) {
            // Deferred fill-in must run before the EXCEPINFO fields are read; a nonzero scode then
            // replaces DISP_E_EXCEPTION as the code reported.
            if (exception.pfnDeferredFillIn)
                static_cast<void>(exception.pfnDeferredFillIn(&exception));
            if (exception.scode)
                status = exception.scode;
            details.description = TakeBstr(exception.bstrDescription);
            details.source = TakeBstr(exception.bstrSource);
            // The help file is freed and not used.
            static_cast<void>(TakeBstr(exception.bstrHelpFile));
        } else {
            RefPtr<ISupportErrorInfo> support;
            RefPtr<IErrorInfo> info;
            // The error object is fetched only when the object says IDispatch or its described
            // interface supports error info. GetErrorInfo gives S_FALSE when there is none.
            if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.PutVoid())) &&
                (support->InterfaceSupportsErrorInfo(IID_IDispatch) == S_OK ||
                 support->InterfaceSupportsErrorInfo(interfaceId_) == S_OK) &&
                GetErrorInfo(0, info.Put()) == S_OK && info) {
                BSTR description = nullptr;
                BSTR source = nullptr;
                if (SUCCEEDED(info->GetDescription(&description)))
                    details.description = TakeBstr(description);
                if (SUCCEEDED(info->GetSource(&source)))
                    details.source = TakeBstr(source);
            }
        }
        // argumentError indexes the reversed arguments; it is mapped to the declared position and
        // then to the Python position. With count 3 and argumentError 0, declared position 2 is
        // used, and it is reported only if a Python argument filled it.
        if ((status == DISP_E_TYPEMISMATCH || status == DISP_E_PARAMNOTFOUND) && argumentError < count) {
            const size_t position = callPosition[count - 1 - argumentError];
            if (position < given)
                details.argument = position;
        }
        ThrowComError(status, details);
    }

    std::vector<py::object> values;
    // Untyped calls always return the result. Typed calls return it when declared, or when the
    // component filled it anyway.
    if (!signature || signature->returnsValue || result->vt != VT_EMPTY)
        values.push_back(FromVariant(*result));
    if (signature) {
        for (size_t i = 0; i < count; ++i) {
            if (signature->parameters[i].direction == Direction::In)
                continue;
            VARIANT& place = frame.Place(i);
            if (refilled[i])
                values.push_back(passedViews[i]);  // refilled in place: the caller's own view
            else
                values.push_back(FromVariant(place));
        }
    }
    // Untyped calls have no Out values, so the result is returned alone.
    if (!signature)
        return values.empty() ? py::none() : values.front();
    if (values.empty())
        return py::none();
    if (values.size() == 1)
        return values.front();
    py::tuple tuple(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        tuple[i] = values[i];
    return tuple;
}

py::list DispatchObject::Names()
{
    py::list names;
    for (const std::u16string& name : Members()->Names())
        names.append(py::str(Utf16ToUtf8(name)));
    return names;
}

std::string DispatchObject::Repr() const
{
    return "<framelynx.Dispatch " + label_ + (object_ ? "" : ", released") + ">";
}

// Wraps an interface handed over by C++ code, with the calling thread's apartment as its home.
py::object WrapDispatch(IDispatch* object)
{
    std::shared_ptr<Apartment> home = EnterApartment();
    return py::cast(std::make_unique<DispatchObject>(RefPtr<IDispatch>(object), std::move(home), "object"));
}

IDispatch* DispatchOf(py::handle value)
{
    // Returns null for anything that is not a Dispatch; Use raises for a released or foreign one.
    if (!py::isinstance<DispatchObject>(value))
        return nullptr;
    return value.cast<DispatchObject&>().Use();
}

void DefineDispatch(py::module_& module)
{
    py::class_<DispatchObject>(module, "Dispatch", "A component object called by name: Dispatch(progid_or_clsid).")
        .def(py::init(&DispatchObject::Create), py::arg("progid_or_clsid"))
        .def("__getattr__", &DispatchObject::GetAttribute)
        .def("__setattr__", &DispatchObject::SetAttribute)
        .def("__dir__", &DispatchObject::Names)
        .def("__repr__", &DispatchObject::Repr);
    py::class_<BoundMember>(module, "_Member", "A member of a Dispatch object, bound to it.")
        .def("__call__",
             [](BoundMember& member, const py::args& arguments) {
                 // The target is cast back on each call, so the bound member follows the wrapper's
                 // current state, released or not.
                 return member.target.cast<DispatchObject&>().Call(member.id, member.access, member.name, arguments);
             })
        .def("__repr__", [](const BoundMember& member) {
            return "<framelynx member " + member.name + " of " + member.target.cast<DispatchObject&>().Repr() + ">";
        });
}

}  // namespace framelynx::python
