// The objects each apartment exports: what marshal packets and proxies refer to.
//
// An entry holds one reference to an interface pointer of an object, the interface's IID and who
// holds the entry: the packet written into a stream (until it is unmarshalled or released), or
// the proxy built from it. An entry is keyed by its apartment and a number unique in the process,
// never reused. The table is process-wide and reached only under its lock; no object is ever
// called while the lock is held (entries are taken out first and released afterwards).
//
// Lifetime: an apartment's first export registers an uninitialize hook with it; at the
// apartment's final CoUninitialize the hook takes every entry of the apartment out and releases
// each object, on that thread. Otherwise an entry leaves through Take: on the apartment's own
// thread for a same-apartment unmarshal, inside a call run on that thread for a proxy's final
// release or CoReleaseMarshalData. An object's reference is therefore always released on its
// apartment's thread (for the multithreaded apartment, on one of its threads or a thread calling
// into it). Any thread may call these functions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "base/guarded.h"
#include "base/unknown.h"
#include "com/apartment.h"

namespace platform::com::marshal {

using ExportId = uint64_t;

// What a packet and a proxy name.
struct ExportKey {
    ApartmentId apartment = 0;
    ExportId id = 0;
};

// Who holds an entry.
enum class Holder { Packet, Proxy };

class ExportTable {
public:
    [[nodiscard]] static ExportTable& The();

    // Exports `object` (an interface pointer for `iid`) from `apartment`, the calling thread's,
    // taking over one reference the caller owns. Null when the apartment no longer takes hooks
    // (it has ended); the caller keeps its reference then.
    [[nodiscard]] std::optional<ExportKey> Add(const std::shared_ptr<Apartment>& apartment, IUnknown* object,
                                               const IID& iid);

    // Takes the entry out when `holder` holds it; the caller then owns its reference. Null when
    // there is no such entry (or another holder has it).
    [[nodiscard]] IUnknown* Take(const ExportKey& key, Holder holder);

    // What a proxy needs of an entry held by a packet, which it now holds.
    struct Claim {
        IUnknown* object;  // the entry's reference stays with the entry
        IID iid;
        std::shared_ptr<Apartment> apartment;
    };
    // Hands a packet's entry over to a proxy. Null when there is no such entry.
    [[nodiscard]] std::optional<Claim> ClaimForProxy(const ExportKey& key);

    // The apartment of an entry that `holder` holds; null when there is none.
    [[nodiscard]] std::shared_ptr<Apartment> ApartmentOf(const ExportKey& key, Holder holder);

    // Takes the entry out and releases its object, inside a call run on `apartment`'s thread
    // (`apartment` is the entry's). False when there was nothing to release: no such entry, or the
    // apartment has ended (its end released the entry, or is about to).
    bool Release(Apartment& apartment, const ExportKey& key, Holder holder);

private:
    struct Entry {
        IUnknown* object;
        IID iid;
        Holder holder;
    };
    struct ApartmentExports {
        std::shared_ptr<Apartment> apartment;
        std::map<ExportId, Entry> entries;
    };
    struct State {
        std::map<ApartmentId, ApartmentExports> apartments;
        ExportId nextId = 1;
    };

    ExportTable() = default;

    // The entry `key` names when `holder` holds it, with its apartment's exports; null exports
    // when there is none.
    using Found = std::pair<ApartmentExports*, std::map<ExportId, Entry>::iterator>;
    [[nodiscard]] static Found Find(const Guarded<State>::Locked& state, const ExportKey& key, Holder holder);

    // The uninitialize hook: releases everything `apartment` still exports.
    void ReleaseAll(ApartmentId apartment);

    Guarded<State> state_;
};

}  // namespace platform::com::marshal
