// Enumerators over a fixed list taken when the enumerator is made: connection points
// (IEnumConnectionPoints) and connections (IEnumConnections).
//
// The list holds a reference on each item, shared by an enumerator and its clones and released
// when the last of them goes; each enumerator has its own position. Next hands out items with a
// reference of their own. An enumerator locks the module while it lives (it is an Object<>).
// Any thread may use one: the count is atomic and the position is guarded by its own lock.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "atl/interfaces.h"
#include "atl/object.h"
#include "atl/object_root.h"

namespace platform::atl {

// How an enumerator's items are counted: IConnectionPoint* and CONNECTDATA.
struct ConnectionPointItems {
    using Item = IConnectionPoint*;
    static void AddRef(Item item) { item->AddRef(); }
    static void Release(Item item) { item->Release(); }
};

struct ConnectionItems {
    using Item = CONNECTDATA;
    static void AddRef(const Item& item) { item.pUnk->AddRef(); }
    static void Release(const Item& item) { item.pUnk->Release(); }
};

template <class Interface, const IID& InterfaceId, class Items>
class Enumerator : public ObjectRoot<MultiThreaded>, public Interface {
public:
    using Item = typename Items::Item;

    // The items, each holding one reference that the list owns.
    class List {
    public:
        explicit List(std::vector<Item> items) : items_(std::move(items)) {}
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        ~List()
        {
            for (const Item& item : items_)
                Items::Release(item);
        }
        const std::vector<Item>& items() const { return items_; }

    private:
        std::vector<Item> items_;
    };

    // An enumerator over `items` (references already taken), handed out as its interface.
    [[nodiscard]] static HRESULT Create(std::vector<Item> items, Interface** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* made = new (std::nothrow) List(std::move(items));
        if (!made) {
            for (const Item& item : items)
                Items::Release(item);
            return E_OUTOFMEMORY;
        }
        std::shared_ptr<const List> list(made);
        return Object<Enumerator>::Create(InterfaceId, reinterpret_cast<void**>(out), std::move(list), size_t {0});
    }

    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<Enumerator, Interface>(InterfaceId), kEndOfMap};
        return kMap;
    }

    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!out)
            return E_POINTER;
        if (count != 1 && !fetched)
            return E_INVALIDARG;
        const std::vector<Item>& items = list_->items();
        ULONG taken = 0;
        {
            std::lock_guard lock(mutex_);
            taken = static_cast<ULONG>(std::min<size_t>(count, items.size() - position_));
            for (ULONG i = 0; i < taken; ++i) {
                out[i] = items[position_ + i];
                Items::AddRef(out[i]);
            }
            position_ += taken;
        }
        if (fetched)
            *fetched = taken;
        return taken == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        std::lock_guard lock(mutex_);
        size_t left = list_->items().size() - position_;
        if (count > left) {
            position_ += left;
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }

    HRESULT Reset() override
    {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(Interface** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        size_t position;
        {
            std::lock_guard lock(mutex_);
            position = position_;
        }
        return Object<Enumerator>::Create(InterfaceId, reinterpret_cast<void**>(clone), list_, position);
    }

protected:
    Enumerator(std::shared_ptr<const List> list, size_t position) : list_(std::move(list)), position_(position) {}
    ~Enumerator() = default;

private:
    std::shared_ptr<const List> list_;
    std::mutex mutex_;
    size_t position_;  // guarded by mutex_
};

using ConnectionPointsEnumerator = Enumerator<IEnumConnectionPoints, IID_IEnumConnectionPoints, ConnectionPointItems>;
using ConnectionsEnumerator = Enumerator<IEnumConnections, IID_IEnumConnections, ConnectionItems>;

}  // namespace platform::atl
