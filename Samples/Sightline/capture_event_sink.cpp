/*
 * Implements the capture sink's IDispatch: interfaces come from a two-entry map, the
 * type-information and name lookups refuse with E_NOTIMPL, and Invoke acknowledges only two
 * DISPIDs without reading any argument.
 */
#include "capture_event_sink.h"

#include <new>

namespace sightline {

namespace {

// The one other member the sink acknowledges.
constexpr DISPID kAcknowledgedMember = 10;

}  // namespace

CaptureEventSink* CaptureEventSink::Create()
{
    return new (std::nothrow) CaptureEventSink();
}

HRESULT CaptureEventSink::QueryInterface(REFIID iid, void** object)
{
    // Both IIDs map to the same IDispatch base, so a query for the events interface and one for
    // IDispatch yield the same pointer.
    static constexpr platform::InterfaceEntry kMap[] = {
        platform::Implements<CaptureEventSink, IDispatch>(IID_IDispatch),
        platform::Implements<CaptureEventSink, IDispatch>(DIID__IVideoCaptureEvents), platform::kEndOfMap};
    return platform::QueryFromMap(this, kMap, iid, object);
}

HRESULT CaptureEventSink::GetTypeInfoCount(UINT*)
{
    return E_NOTIMPL;
}

HRESULT CaptureEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

HRESULT CaptureEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT CaptureEventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    if (member == DISPID__IVideoCaptureEvents_OnCapture || member == kAcknowledgedMember)
        return S_OK;
    return E_NOTIMPL;
}

}  // namespace sightline
