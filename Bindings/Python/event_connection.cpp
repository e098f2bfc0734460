/*
 * Connects a Python handler object to a Dispatch object's default outgoing interface. Connect
 * advises an EventSink at the object's connection point and returns a Connection that unadvises on
 * close or destruction. The sink's Invoke takes the interpreter lock, maps the DISPID to a name
 * through the event type information, and calls the handler's method of that name with the event's
 * arguments. The first handler exception on a thread waits in a thread-local slot until
 * RaisePendingHandlerError raises it after a call or pump. Pump serves the thread's messages for a
 * set time, and CloseAllAtHome closes what the calling thread still holds.
 */
#include "event_connection.h"

#include <set>
#include <unordered_map>

#include "atl/interfaces.h"
#include "atl/ref_ptr.h"
#include "automation/dispatch_arguments.h"
#include "automation/sink_dispatch.h"
#include "base/object_core.h"
#include "base/utf.h"
#include "com_error.h"
#include "dispatch_object.h"
#include "kernel/kernel.h"
#include "values.h"
#include "window/window.h"

namespace framelynx::python {
namespace {

namespace py = pybind11;
using platform::atl::RefPtr;

// The first exception of a handler on this thread, waiting to be raised (owned references).
struct PendingError {
    // These are owned references filled by PyErr_Fetch; a null type means nothing is pending.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
};
// Thread-local, so a handler's error surfaces only on the thread whose handler raised it.
thread_local PendingError pendingError;

// The sink: IDispatch for the outgoing interface, calling the handler's methods. Lives on the
// connecting thread (SingleThreaded: only it may count references).
class EventSink final : public platform::RefCounted<EventSink, platform::SingleThreaded>,
                        public platform::automation::SinkDispatch {
public:
    EventSink(IID source, RefPtr<ITypeInfo> description, py::object handler)
        : source_(source), description_(std::move(description)), handler_(std::move(handler))
    {
    }

    // Drops the handler; called with the interpreter lock held.
    void Detach() { handler_ = py::object(); }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // The sink also answers for the outgoing interface's own IID, for which a source may query
        // it when advising.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == source_) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        // Component calls arrive without the interpreter lock, so it is taken first.
        py::gil_scoped_acquire locked;
        // After Detach, every event is accepted and ignored.
        if (!handler_)
            return S_OK;
        const std::string name = NameOf(member);
        if (name.empty())
            return DISP_E_MEMBERNOTFOUND;
        try {
            // An event the handler has no method for is accepted and ignored.
            if (!py::hasattr(handler_, name.c_str()))
                return S_OK;
            const UINT count = params ? params->cArgs : 0;
            py::tuple arguments(count);
            for (UINT i = 0; i < count; ++i) {
                platform::automation::ScopedVariant copy;
                // Python argument i is rgvarg[count-1-i]. VariantCopyInd dereferences by-reference
                // arguments, so the handler gets values, and its changes are not written back.
                if (FAILED(VariantCopyInd(copy.get(), &params->rgvarg[count - 1 - i])))
                    return DISP_E_TYPEMISMATCH;
                arguments[i] = FromVariant(*copy);
            }
            py::object answer = handler_.attr(name.c_str())(*arguments);
            if (result && !answer.is_none()) {
                bool borrowed = false;
                ToVariant(answer, *result, &borrowed);
                // A borrowed array goes back as a copy of the source's own; without one, no result.
                if (const HRESULT copied = borrowed ? SafeArrayCopy(result->parray, &result->parray) : S_OK;
                    FAILED(copied)) {
                    VariantInit(result);
                    return copied;
                }
            }
            return S_OK;
        } catch (py::error_already_set& error) {
            // The exception's text becomes the description the source receives.
            const std::string text = py::str(error.value());
            if (exception) {
                *exception = EXCEPINFO {};
                exception->scode = DISP_E_EXCEPTION;
                const std::u16string wide = platform::Utf8ToUtf16(text);
                exception->bstrDescription = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
            }
            // Only the first error is kept. A later one reaches the source as DISP_E_EXCEPTION and
            // is then discarded.
            if (!pendingError.type) {
                // Restoring and then fetching moves owned references into the slot and leaves no
                // Python error set.
                error.restore();
                PyErr_Fetch(&pendingError.type, &pendingError.value, &pendingError.traceback);
            }
            return DISP_E_EXCEPTION;
        }
    }

private:
    friend class platform::RefCounted<EventSink, platform::SingleThreaded>;
    ~EventSink()
    {
        // The source may drop its last reference without the lock held, so the lock is taken only
        // when a handler is still held.
        if (handler_) {
            py::gil_scoped_acquire locked;
            handler_ = py::object();
        }
    }

    // Names are cached per DISPID, including the empty name of a member the type information does
    // not know.
    std::string NameOf(DISPID member)
    {
        if (auto found = names_.find(member); found != names_.end())
            return found->second;
        std::string name;
        BSTR text = nullptr;
        UINT found = 0;
        if (description_ && SUCCEEDED(description_->GetNames(member, &text, 1, &found)) && found == 1 && text) {
            name = platform::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
            SysFreeString(text);
        }
        names_.emplace(member, name);
        return name;
    }

    const IID source_;
    RefPtr<ITypeInfo> description_;
    py::object handler_;
    std::unordered_map<DISPID, std::string> names_;
};

class Connection;
// Open connections, for closing what is left at interpreter exit; guarded by the interpreter lock.
std::set<Connection*>& OpenConnections()
{
    // Never freed, like the wrapper set, so it stays valid to the end of the process.
    static auto* open = new std::set<Connection*>;
    return *open;
}

class Connection {
public:
    Connection(py::object target, std::shared_ptr<Apartment> home, RefPtr<IConnectionPoint> point, EventSink* sink,
               DWORD cookie)
        : target_(std::move(target)), home_(std::move(home)), point_(std::move(point)), sink_(sink), cookie_(cookie)
    {
        OpenConnections().insert(this);
    }
    ~Connection()
    {
        OpenConnections().erase(this);
        // A closed connection has nothing left to undo.
        if (!point_)
            return;
        // The handler is dropped at once. Unadvise and the releases run on the home thread, taking
        // point_'s reference through Detach.
        sink_->Detach();
        RunAtHome(home_, [point = point_.Detach(), sink = sink_, cookie = cookie_] {
            static_cast<void>(point->Unadvise(cookie));
            point->Release();
            sink->Release();
        });
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Close()
    {
        if (!point_)
            return;
        // A close from another thread raises before changing anything.
        if (!home_->IsCurrent())
            ThrowComError(RPC_E_WRONG_THREAD, About("close"));
        sink_->Detach();
        const HRESULT closed = point_->Unadvise(cookie_);
        // State is cleared before the failure is reported, so a second close does nothing.
        // CONNECT_E_NOCONNECTION is taken as already disconnected.
        point_.Reset();
        sink_->Release();
        sink_ = nullptr;
        target_ = py::object();
        if (FAILED(closed) && closed != CONNECT_E_NOCONNECTION)
            ThrowComError(closed, About("close"));
    }
    [[nodiscard]] bool IsCurrent() const { return home_->IsCurrent(); }

private:
    py::object target_;  // keeps the Dispatch wrapper while connected
    std::shared_ptr<Apartment> home_;
    RefPtr<IConnectionPoint> point_;
    // Released and nulled by Close; the destructor's queued work releases it otherwise.
    EventSink* sink_;  // one reference, while connected
    DWORD cookie_;
};

std::unique_ptr<Connection> Connect(py::object target, py::object handler)
{
    auto& object = target.cast<DispatchObject&>();
    IDispatch* dispatch = object.Use();
    // With no default source, ComError is raised with CONNECT_E_NOCONNECTION and a description.
    std::optional<EventSource> source = FindDefaultSource(dispatch);
    if (!source)
        ThrowComError(CONNECT_E_NOCONNECTION,
                      About("connect", std::nullopt, "the object names no default outgoing interface"));
    RefPtr<IConnectionPointContainer> container;
    RefPtr<IConnectionPoint> point;
    HRESULT found = dispatch->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
    if (SUCCEEDED(found))
        found = container->FindConnectionPoint(source->iid, point.Put());
    if (FAILED(found))
        ThrowComError(found, About("connect"));
    // The sink's own reference becomes the one the Connection keeps, and Advise takes its own. If
    // Advise fails, the handler is dropped and that reference released.
    auto* sink = new EventSink(source->iid, std::move(source->info), std::move(handler));
    DWORD cookie = 0;
    const HRESULT advised = point->Advise(static_cast<IDispatch*>(sink), &cookie);
    if (FAILED(advised)) {
        sink->Detach();
        sink->Release();
        ThrowComError(advised, About("connect"));
    }
    return std::make_unique<Connection>(std::move(target), object.Home(), std::move(point), sink, cookie);
}

// Serves the calling thread's messages for `seconds` (0: only those already waiting).
void Pump(double seconds)
{
    // Each call first enters the apartment, runs queued work and raises any pending handler error.
    EnterApartment();
    RunQueued();
    RaisePendingHandlerError();
    // Seconds become milliseconds, rounded, with negatives taken as 0: 1.5 gives 1500, and 0.0004
    // gives 0.
    const auto span = static_cast<ULONGLONG>(std::max(0.0, seconds) * 1000.0 + 0.5);
    const ULONGLONG deadline = GetTickCount64() + span;
    // Wakes GetMessageA at least this often, to keep the deadline and to notice Ctrl-C.
    constexpr UINT kWakeMs = 10;
    // A thread timer posts WM_TIMER, so GetMessageA returns at least every 10 ms. A zero span
    // needs none.
    UINT_PTR timer = span > 0 ? SetTimer(nullptr, 0, kWakeMs, nullptr) : 0;
    struct TimerGuard {
        UINT_PTR id;
        ~TimerGuard()
        {
            if (id)
                KillTimer(nullptr, id);
        }
    } guard {timer};
    bool quit = false;
    for (;;) {
        {
            py::gil_scoped_release unlocked;
            MSG message;
            // Waiting messages are drained; draining stops at WM_QUIT or as soon as a handler
            // error is pending.
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    quit = true;
                    break;
                }
                DispatchMessageA(&message);
                if (pendingError.type)
                    break;
            }
            // The thread blocks for one more message only while time remains. GetMessageA returns
            // 0 for WM_QUIT and -1 on error, and both end the pump.
            if (!quit && !pendingError.type && GetTickCount64() < deadline) {
                if (GetMessageA(&message, nullptr, 0, 0) > 0)
                    DispatchMessageA(&message);
                else
                    quit = true;
            }
        }
        // With the lock back, handler errors come first, then Ctrl-C and other signals.
        RaisePendingHandlerError();
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        // A zero span makes a single draining pass.
        if (quit || GetTickCount64() >= deadline)
            return;
    }
}

}  // namespace

void RaisePendingHandlerError()
{
    if (!pendingError.type)
        return;
    // The slot is cleared as it is handed over, so each error is raised once.
    PyErr_Restore(std::exchange(pendingError.type, nullptr), std::exchange(pendingError.value, nullptr),
                  std::exchange(pendingError.traceback, nullptr));
    throw py::error_already_set();
}

void CloseAllAtHome()
{
    std::vector<Connection*> home;
    // Only connections whose home is the calling thread are collected, before any is closed.
    for (Connection* connection : OpenConnections())
        if (connection->IsCurrent())
            home.push_back(connection);
    for (Connection* connection : home)
        connection->Close();
}

void DefineEvents(py::module_& module)
{
    py::class_<Connection>(module, "Connection", "An event handler connected to an object; close() disconnects.")
        .def("close", &Connection::Close)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Connection& connection, py::args) {
            connection.Close();
            // Returning False lets exceptions from the with block propagate after disconnecting.
            return false;
        });
    module.def("connect", &Connect, py::arg("obj"), py::arg("handler"),
               "Calls handler's methods named like the object's events, on this thread, while it serves messages.");
    module.def("pump", &Pump, py::arg("seconds") = 0.0,
               "Serves this thread's messages (events, calls from other threads) for the given seconds.");
}

}  // namespace framelynx::python
