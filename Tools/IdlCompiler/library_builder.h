// Turns a checked program's library into the type-library model that format::Write lays out.
#pragma once

#include "automation/typelib/format/format.h"
#include "model.h"

namespace idl {

// The program must have a library.
platform::typelib::format::Library BuildLibrary(const Program& program);

}  // namespace idl
