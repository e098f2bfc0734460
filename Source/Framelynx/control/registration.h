// Framelynx's registration: the application-identity entries (the registrar script of the
// module's REGISTRY resource 101), the class entries of VideoCapture (a script built into the
// module) and the type library.
//
// Registration writes the three in that order and stops at the first failure, leaving what earlier
// steps wrote. Removal takes away the class entries, the type library's registration and the
// application-identity entries, in that order; entries that are already missing are skipped, so a
// removal over a partial registration removes what is there and succeeds.
//
// Runs on the registering tool's thread; takes no locks of its own (each registrar run is one
// registry transaction).
#pragma once

#include <string>

#include "base/guid.h"
#include "base/types.h"

namespace framelynx {

// The REGISTRY resource holding the application-identity script.
inline constexpr WORD kApplicationIdentityResource = 101;

// The class entries' script; removal deletes the ProgID keys and the class key with everything
// below them, keeping "CLSID".
std::string ClassEntriesScript(bool remove);

// The class entries of VideoCapture, written (TRUE) or removed (FALSE).
HRESULT UpdateClassEntries(BOOL write);

// DllRegisterServer and DllUnregisterServer.
HRESULT RegisterFramelynx();
HRESULT UnregisterFramelynx();

}  // namespace framelynx
