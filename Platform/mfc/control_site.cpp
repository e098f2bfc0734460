// Control containment: the container's site (IOleClientSite, IOleInPlaceSite with IOleWindow) and
// CWnd::CreateControl.
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/object_core.h"
#include "base/utf.h"
#include "com/com.h"
#include "mfc/afxwin.h"
#include "ole/oleidl.h"

using platform::Implements;
using platform::InterfaceEntry;

// One hosted control: the site the control talks to, and the container's references on the
// control. Lives on the program's thread (single-threaded count).
class ControlSite final : public platform::RefCounted<ControlSite, platform::SingleThreaded>,
                          public IOleClientSite,
                          public IOleInPlaceSite {
public:
    // rect_ serves as both the activation position and the clip, and Move replaces it.
    ControlSite(HWND container, const RECT& rect) : container_(container), rect_(rect) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // IOleWindow is handed out through the IOleInPlaceSite base, which derives from it.
        static constexpr InterfaceEntry kMap[] = {Implements<ControlSite, IOleClientSite>(IID_IOleClientSite),
                                                  Implements<ControlSite, IOleInPlaceSite>(IID_IOleInPlaceSite),
                                                  Implements<ControlSite, IOleWindow, IOleInPlaceSite>(IID_IOleWindow),
                                                  platform::kEndOfMap};
        return platform::QueryFromMap(this, kMap, iid, object);
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    // IOleClientSite
    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainer(IOleContainer** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    HRESULT GetWindow(HWND* hwnd) override
    {
        if (!hwnd)
            return E_POINTER;
        *hwnd = container_;
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT CanInPlaceActivate() override { return IsWindow(container_) ? S_OK : S_FALSE; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                             OLEINPLACEFRAMEINFO*) override
    {
        // No frame or document window: the control lives in a dialog.
        if (frame)
            *frame = nullptr;
        if (document)
            *document = nullptr;
        // Position and clip are the same rectangle, so nothing of the control is clipped inside
        // it.
        if (position)
            *position = rect_;
        if (clip)
            *clip = rect_;
        return S_OK;
    }
    HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
    // A control's own move request is granted at once: Move stores the rectangle and hands it back
    // through SetObjectRects.
    HRESULT OnPosRectChange(const RECT* position) override
    {
        if (!position)
            return E_POINTER;
        return Move(*position);
    }

    // The container's side of the protocol.
    HRESULT Activate(const CLSID& clsid)
    {
        // Each failure is returned as is; whatever was acquired stays in the members for End,
        // which CreateControl's deleter runs.
        FLX_RETURN_IF_FAILED(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void**>(&object_)));
        // The IUnknown holds its own reference and is what GetControlUnknown returns.
        FLX_RETURN_IF_FAILED(object_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown_)));
        FLX_RETURN_IF_FAILED(object_->SetClientSite(static_cast<IOleClientSite*>(this)));
        // Set only after SetClientSite succeeds, so End clears the site only when one was given.
        siteSet_ = true;
        FLX_RETURN_IF_FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0,
                                             container_, &rect_));
        FLX_RETURN_IF_FAILED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace_)));
        FLX_RETURN_IF_FAILED(inPlace_->GetWindow(&window_));
        // The control's window must exist and be a direct child of the container; otherwise the
        // hosting is refused.
        if (!IsWindow(window_) || ::GetParent(window_) != container_)
            return E_UNEXPECTED;
        return S_OK;
    }

    // Deactivates, closes and lets go of the control; safe to call more than once.
    void End()
    {
        // The order is the one the containment test checks: InPlaceDeactivate, Close with
        // OLECLOSE_NOSAVE, SetClientSite(nullptr), then the releases.
        if (inPlace_) {
            inPlace_->InPlaceDeactivate();
            inPlace_->Release();
            inPlace_ = nullptr;
        }
        if (object_) {
            object_->Close(OLECLOSE_NOSAVE);
            if (siteSet_)
                object_->SetClientSite(nullptr);
            object_->Release();
            object_ = nullptr;
        }
        if (unknown_) {
            unknown_->Release();
            unknown_ = nullptr;
        }
        window_ = nullptr;
    }

    // The container moves the control: the control places its own window (SetObjectRects).
    HRESULT Move(const RECT& rect)
    {
        // The rectangle is kept even before activation, but only an active control is told;
        // otherwise E_UNEXPECTED.
        rect_ = rect;
        return inPlace_ ? inPlace_->SetObjectRects(&rect_, &rect_) : E_UNEXPECTED;
    }

    HWND Window() const { return window_; }
    IUnknown* Unknown() const { return unknown_; }

    // End runs first so the control lets go of this site, then Release drops the container's own
    // reference, which may destroy the site.
    static void Destroy(ControlSite* site)
    {
        site->End();
        site->Release();
    }

private:
    friend class platform::RefCounted<ControlSite, platform::SingleThreaded>;
    // Private: a site ends only through its reference count, not by delete or on the stack.
    ~ControlSite() = default;

    HWND container_;
    RECT rect_;
    bool siteSet_ = false;
    IOleObject* object_ = nullptr;
    IOleInPlaceObject* inPlace_ = nullptr;
    IUnknown* unknown_ = nullptr;
    HWND window_ = nullptr;
};

BOOL CWnd::CreateControl(LPCSTR progId, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Refuses a missing ProgID or parent, a parent without a window, and a CWnd that already hosts
    // a control; nothing is created then.
    if (!progId || !parent || !IsWindow(parent->m_hWnd) || site_)
        return FALSE;
    CLSID clsid {};
    // The UTF-8 ProgID is widened to UTF-16 for COM; an unregistered one fails here, before any
    // control exists.
    const std::u16string wide = platform::Utf8ToUtf16(progId);
    if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(wide.c_str()), &clsid)))
        return FALSE;
    // Ownership moves to site_ only after success; until then Destroy, not delete, ends the site.
    std::unique_ptr<ControlSite, void (*)(ControlSite*)> site(new ControlSite(parent->m_hWnd, rect),
                                                              &ControlSite::Destroy);
    if (FAILED(site->Activate(clsid)))
        return FALSE;  // the deleter ends what was started
    // The CWnd adopts the control's window, so GetDlgItem by id and window calls reach the
    // control.
    m_hWnd = site->Window();
    SetWindowLongPtrA(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(id));
    if (windowName)
        SetWindowTextA(m_hWnd, windowName);
    if (style & WS_VISIBLE)
        ::ShowWindow(m_hWnd, SW_SHOW);
    site_ = std::move(site);
    // The parent's list lets EndHostedControls end this control while the container window exists;
    // parent_ lets EndOwnControl remove the entry.
    parent->hosted_.push_back(this);
    parent_ = parent;
    return TRUE;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    // Right and bottom come from width and height: (20, 50, 100, 80) gives {20, 50, 120, 130}.
    if (site_)
        site_->Move(RECT {x, y, x + width, y + height});
    else
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

IUnknown* CWnd::GetControlUnknown() const
{
    return site_ ? site_->Unknown() : nullptr;
}

void CWnd::EndHostedControls()
{
    // Hosted controls go first, while the container window still exists.
    for (CWnd* hosted : std::exchange(hosted_, {})) {
        // The list is swapped out first and each parent_ cleared, so a later EndOwnControl on a
        // hosted CWnd skips the list and finds site_ empty.
        hosted->site_.reset();
        hosted->m_hWnd = nullptr;
        hosted->parent_ = nullptr;
    }
}

void CWnd::EndOwnControl()
{
    // The entry leaves the parent's list before the site ends, so the parent does not end this
    // control again.
    if (parent_) {
        auto& list = parent_->hosted_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        parent_ = nullptr;
    }
    site_.reset();
}
