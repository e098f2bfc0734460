#include "com/marshal/export_table.h"

#include <utility>
#include <vector>

namespace platform::com::marshal {

ExportTable& ExportTable::The()
{
    // Never destroyed, so that threads still running while the process exits find it intact.
    static auto* table = new ExportTable();
    return *table;
}

std::optional<ExportKey> ExportTable::Add(const std::shared_ptr<Apartment>& apartment, IUnknown* object, const IID& iid)
{
    const ApartmentId apartmentId = apartment->Id();
    auto state = state_.Lock();
    auto exports = state->apartments.find(apartmentId);
    if (exports == state->apartments.end()) {
        // The first export of this apartment (since its last hook ran): release everything at its end.
        // The hook holds only the id, so that the apartment does not keep itself alive.
        const Apartment::HookId hook = apartment->AddUninitializeHook([this, apartmentId] { ReleaseAll(apartmentId); });
        if (hook == 0)
            return std::nullopt;
        exports = state->apartments.emplace(apartmentId, ApartmentExports {apartment, {}}).first;
    }
    const ExportId id = state->nextId++;
    exports->second.entries.emplace(id, Entry {object, iid, Holder::Packet});
    return ExportKey {apartmentId, id};
}

ExportTable::Found ExportTable::Find(const Guarded<State>::Locked& state, const ExportKey& key, Holder holder)
{
    auto exports = state->apartments.find(key.apartment);
    if (exports == state->apartments.end())
        return {nullptr, {}};
    auto entry = exports->second.entries.find(key.id);
    if (entry == exports->second.entries.end() || entry->second.holder != holder)
        return {nullptr, {}};
    return {&exports->second, entry};
}

IUnknown* ExportTable::Take(const ExportKey& key, Holder holder)
{
    auto state = state_.Lock();
    auto [exports, entry] = Find(state, key, holder);
    if (!exports)
        return nullptr;
    IUnknown* object = entry->second.object;
    exports->entries.erase(entry);
    return object;
}

std::optional<ExportTable::Claim> ExportTable::ClaimForProxy(const ExportKey& key)
{
    auto state = state_.Lock();
    auto [exports, entry] = Find(state, key, Holder::Packet);
    if (!exports)
        return std::nullopt;
    entry->second.holder = Holder::Proxy;
    return Claim {entry->second.object, entry->second.iid, exports->apartment};
}

std::shared_ptr<Apartment> ExportTable::ApartmentOf(const ExportKey& key, Holder holder)
{
    auto state = state_.Lock();
    auto [exports, entry] = Find(state, key, holder);
    return exports ? exports->apartment : nullptr;
}

bool ExportTable::Release(Apartment& apartment, const ExportKey& key, Holder holder)
{
    bool released = false;
    (void)apartment.RunOnApartmentThread([&] {
        if (IUnknown* object = Take(key, holder)) {
            object->Release();
            released = true;
        }
    });
    return released;
}

void ExportTable::ReleaseAll(ApartmentId apartment)
{
    std::map<ExportId, Entry> entries;
    {
        auto state = state_.Lock();
        auto exports = state->apartments.find(apartment);
        if (exports == state->apartments.end())
            return;
        entries = std::move(exports->second.entries);
        state->apartments.erase(exports);
    }
    // In export order. An object's release may export again (a hook added now runs too) or
    // release proxies of other apartments; the lock is not held meanwhile.
    for (auto& [id, entry] : entries)
        entry.object->Release();
}

}  // namespace platform::com::marshal
