// Writes the C++ header of a checked program: per interface an abstract class deriving from its
// base whose pure virtual methods follow IDL order (so function-table slots follow it), its IID
// and DISPIDs; per dispinterface its DIID and DISPIDs; per coclass its CLSID; the LIBID; enums,
// typedefs and cpp_quote lines where they were written. IUnknown and IDispatch come from the
// platform's headers and are never written.
#pragma once

#include <string>

#include "model.h"

namespace idl {

std::string WriteHeader(const Program& program);

}  // namespace idl
