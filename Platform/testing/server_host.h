// Test support for an in-process server as its hosts meet it: registered (and unregistered) by
// flx-regsvr, a process of its own, into the test process's platform prefix; whether the runtime
// has the module mapped; GUIDs as registry text. For the tests of one test thread.
//
// The including target defines FLX_REGSVR as the path of flx-regsvr.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "base/codepage.h"
#include "com/com.h"
#include "testing/child_process.h"

#ifndef FLX_REGSVR
#error "a server host test defines FLX_REGSVR as the path of flx-regsvr"
#endif

namespace platform::testing {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

// flx-regsvr run to its end: its exit status and everything it printed.
inline ChildProcess::Finished RunRegisteringTool(const std::vector<std::string>& arguments)
{
    return ChildProcess::Run(FLX_REGSVR, arguments);
}

// Whether the module file at `path` is mapped into this process.
inline bool ModuleMapped(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

}  // namespace platform::testing
