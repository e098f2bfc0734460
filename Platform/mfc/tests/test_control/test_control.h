// The test control's class id, ProgID and window class, shared by the control and the containment
// tests.
#pragma once

#include "base/guid.h"

inline constexpr CLSID CLSID_TestHostedControl = {
    0x5d1f2a10, 0x7c44, 0x4b2e, {0x9a, 0x61, 0x3e, 0x52, 0x0b, 0xd7, 0x11, 0x94}};
inline constexpr char kTestHostedControlProgId[] = "Framelynx.TestHostedControl.1";
inline constexpr char kTestHostedControlClsid[] = "{5D1F2A10-7C44-4B2E-9A61-3E520BD71194}";
inline constexpr char kTestHostedControlWindowClass[] = "FlxTestHostedControl";
