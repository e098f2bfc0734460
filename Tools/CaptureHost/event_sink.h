// The host's sink of _IVideoCaptureEvents, and its connection to the object's connection point.
//
// The sink is an IDispatch whose Invoke with DISPID 0 (OnCapture, no arguments) runs the handler
// it was given. The object calls it on the apartment thread while that thread serves its messages;
// the sink and its connection live and die on that thread.
#pragma once

#include <functional>

#include "atl/atl.h"
#include "automation/sink_dispatch.h"
#include "framelynx.h"

namespace framelynx::capture_host {

class CaptureEventSink : public platform::atl::ObjectRoot<platform::atl::SingleThreaded>,
                         public platform::automation::SinkDispatch {
public:
    static const platform::atl::InterfaceEntry* InterfaceMap()
    {
        using platform::atl::Implements;
        static constexpr platform::atl::InterfaceEntry kMap[] = {
            Implements<CaptureEventSink, IDispatch>(DIID__IVideoCaptureEvents),
            Implements<CaptureEventSink, IDispatch>(IID_IDispatch), platform::atl::kEndOfMap};
        return kMap;
    }

    void SetHandler(std::function<void()> onCapture) { onCapture_ = std::move(onCapture); }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (member != DISPID__IVideoCaptureEvents_OnCapture)
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        if (onCapture_)
            onCapture_();
        return S_OK;
    }

protected:
    ~CaptureEventSink() = default;

private:
    std::function<void()> onCapture_;
};

// A sink advised to an object's _IVideoCaptureEvents for the life of this value.
class EventConnection {
public:
    EventConnection() = default;
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;
    ~EventConnection() { Disconnect(); }

    [[nodiscard]] HRESULT Connect(IUnknown* object, IDispatch* sink)
    {
        platform::atl::RefPtr<IConnectionPointContainer> container;
        FLX_RETURN_IF_FAILED(object->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
        FLX_RETURN_IF_FAILED(container->FindConnectionPoint(DIID__IVideoCaptureEvents, point_.Put()));
        const HRESULT advised = point_->Advise(sink, &cookie_);
        if (FAILED(advised))
            point_.Reset();
        return advised;
    }

    void Disconnect()
    {
        if (point_)
            (void)point_->Unadvise(cookie_);
        point_.Reset();
    }

private:
    platform::atl::RefPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

}  // namespace framelynx::capture_host
