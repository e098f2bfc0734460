// What a proxy must know of an interface: the call signature of every method slot, in libffi
// terms, and the IIDs the interface answers for.
//
// Found from the registry and the registered type library as marshal.h describes (IUnknown and
// IDispatch are built in). The description walks the interface and its bases down to IUnknown,
// whose three slots the proxy implements itself; every other slot from 3 up to the size of the
// function table must be described exactly once. Parameter types become libffi types by their
// size and class: 8-, 16-, 32- and 64-bit integers (VARIANT_BOOL is 16-bit, enumerations are
// 32-bit), float and double, pointers (BSTR, interface pointers, SAFEARRAY, every reference), and
// VARIANT and DECIMAL by value as structures. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

#include <ffi.h>

#include "base/errors.h"
#include "base/guid.h"

namespace platform::com::marshal {

// Slots 0-2: QueryInterface, AddRef, Release.
constexpr unsigned kUnknownSlots = 3;

struct MethodSignature {
    unsigned slot = 0;
    std::vector<ffi_type*> parameters;  // `this` first
    bool returnsStatus = true;          // HRESULT; false: void
};

struct InterfaceDescription {
    IID iid {};
    std::vector<IID> answers;        // the interface, its bases, IUnknown
    std::vector<std::string> names;  // the function table's interfaces by name, down to "IUnknown"
    unsigned slotCount = kUnknownSlots;
    std::vector<MethodSignature> methods;  // slots kUnknownSlots .. slotCount - 1, in slot order
};

// S_OK and the description, or the error marshal.h lists.
[[nodiscard]] HRESULT DescribeInterface(const IID& iid, InterfaceDescription* description);

}  // namespace platform::com::marshal
