// What the test server serves, shared by the server and the tests that load it.
//
// The server serves one class, CLSID_TestObject, whose objects answer ITestObject. It reports its
// DllMain calls and its objects' lives to the process that loaded it through the function
// ComTestServerEvent, which the test program exports (the server finds it at load time and
// reports nothing when it is missing).
#pragma once

#include "base/guid.h"
#include "base/unknown.h"

// The class the server serves.
inline constexpr CLSID CLSID_TestObject = {
    0x9A54A12C, 0x9246, 0x4158, {0x96, 0x1B, 0xF1, 0x8D, 0x5F, 0xE2, 0x15, 0xCE}};
inline constexpr IID IID_ITestObject = {0xDAB0CC75, 0x64C1, 0x45CC, {0x96, 0x91, 0xA5, 0xDC, 0x76, 0xFF, 0x7E, 0xA6}};

struct ITestObject : IUnknown {
    virtual LONG Add(LONG first, LONG second) = 0;
};

// The server's report: void ComTestServerEvent(const char* event, const char* module), with the
// events "attach" and "detach" (DllMain), "create" and "destroy" (objects), and `module` the
// server's path as it was loaded.
