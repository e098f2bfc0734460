// Connection points: an object's outgoing interfaces and the sinks connected to them.
//
// ConnectionPoint<SourceIid> is one outgoing interface. It is a member of the object that fires
// it, not an object of its own: its AddRef and Release go to the owning object (through the
// owner's IConnectionPointContainer), and its QueryInterface answers IUnknown and
// IConnectionPoint with itself. Sinks are kept in a list in which a sink's cookie is its
// position counted from 1; Unadvise frees the position and the next Advise takes the lowest free
// one. Advise asks the sink for the outgoing interface (CONNECT_E_CANNOTCONNECT when it does not
// answer it) and keeps that reference until Unadvise or the owner's destruction.
//
// ConnectionPointContainer<Owner> answers IConnectionPointContainer from the owner's
// ConnectionPoints(), which lists its connection points in a fixed order: FindConnectionPoint
// looks an outgoing IID up in it (CONNECT_E_NOCONNECTION when absent), EnumConnectionPoints
// enumerates it in that order.
//
//     class Sample : public ObjectRoot<SingleThreaded>, public ISample,
//                    public ConnectionPointContainer<Sample> {
//     public:
//         std::array<IConnectionPoint*, 1> ConnectionPoints() { return {&events_}; }
//         ...
//     private:
//         ConnectionPoint<DIID__SampleEvents> events_ {this};
//     };
//
// To fire, the owner takes a snapshot of the sinks (Sinks()) and calls them without any lock
// held, so a sink may Advise or Unadvise from inside its event. Any thread may use a connection
// point; its list is guarded by its own lock, and sinks are released outside it.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "atl/enumerators.h"
#include "atl/interfaces.h"
#include "atl/ref_ptr.h"

namespace platform::atl {

template <const IID& SourceIid>
class ConnectionPoint final : public IConnectionPoint {
public:
    // `container` is the owner's container interface: the point counts on it and hands it out.
    explicit ConnectionPoint(IConnectionPointContainer* container) : container_(container) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    // A member of its owner: it goes with the owner, releasing the sinks still connected.
    ~ConnectionPoint()
    {
        for (IUnknown* sink : sinks_)
            if (sink)
                sink->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        static constexpr InterfaceEntry kMap[] = {Implements<ConnectionPoint, IConnectionPoint>(IID_IConnectionPoint),
                                                  kEndOfMap};
        return QueryFromMap(this, kMap, iid, out);
    }
    ULONG AddRef() override { return container_->AddRef(); }
    ULONG Release() override { return container_->Release(); }

    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = SourceIid;
        return S_OK;
    }

    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        container_->AddRef();
        *container = container_;
        return S_OK;
    }

    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!cookie)
            return E_POINTER;
        *cookie = 0;
        if (!sink)
            return E_POINTER;
        void* source = nullptr;
        if (FAILED(sink->QueryInterface(SourceIid, &source)) || !source)
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard lock(mutex_);
        size_t position = 0;
        while (position < sinks_.size() && sinks_[position])
            ++position;
        if (position == sinks_.size())
            sinks_.push_back(nullptr);
        sinks_[position] = static_cast<IUnknown*>(source);
        *cookie = static_cast<DWORD>(position + 1);
        return S_OK;
    }

    HRESULT Unadvise(DWORD cookie) override
    {
        IUnknown* sink = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1])
                return CONNECT_E_NOCONNECTION;
            sink = std::exchange(sinks_[cookie - 1], nullptr);
            while (!sinks_.empty() && !sinks_.back())
                sinks_.pop_back();
        }
        sink->Release();
        return S_OK;
    }

    HRESULT EnumConnections(IEnumConnections** connections) override
    {
        if (!connections)
            return E_POINTER;
        *connections = nullptr;
        std::vector<CONNECTDATA> items;
        {
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < sinks_.size(); ++i)
                if (sinks_[i]) {
                    sinks_[i]->AddRef();
                    items.push_back({sinks_[i], static_cast<DWORD>(i + 1)});
                }
        }
        return ConnectionsEnumerator::Create(std::move(items), connections);
    }

    // The connected sinks, each as the outgoing interface, in cookie order.
    template <class Interface>
    [[nodiscard]] std::vector<RefPtr<Interface>> Sinks() const
    {
        std::lock_guard lock(mutex_);
        std::vector<RefPtr<Interface>> sinks;
        for (IUnknown* sink : sinks_)
            if (sink)
                sinks.emplace_back(reinterpret_cast<Interface*>(sink));
        return sinks;
    }

private:
    IConnectionPointContainer* container_;
    mutable std::mutex mutex_;
    std::vector<IUnknown*> sinks_;  // position + 1 is the cookie; null is a free position
};

template <class Owner>
class ConnectionPointContainer : public IConnectionPointContainer {
public:
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        for (IConnectionPoint* candidate : static_cast<Owner*>(this)->ConnectionPoints()) {
            IID source;
            if (SUCCEEDED(candidate->GetConnectionInterface(&source)) && source == iid) {
                candidate->AddRef();
                *point = candidate;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        if (!points)
            return E_POINTER;
        *points = nullptr;
        std::vector<IConnectionPoint*> items;
        for (IConnectionPoint* point : static_cast<Owner*>(this)->ConnectionPoints()) {
            point->AddRef();
            items.push_back(point);
        }
        return ConnectionPointsEnumerator::Create(std::move(items), points);
    }

protected:
    ConnectionPointContainer() = default;
    ~ConnectionPointContainer() = default;
};

}  // namespace platform::atl
