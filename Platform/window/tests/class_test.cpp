// Window classes: registration, lookup and removal.
#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

// Hands every message to DefWindowProcA, so each registered class has a valid procedure with no
// behaviour of its own.
LRESULT NullProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Builds a definition that passes every check; cbWndExtra is 16 so that GetClassInfoA has a
// nonzero field to prove it returned the stored definition.
WNDCLASSA ClassNamed(LPCSTR name, HINSTANCE instance = nullptr)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = NullProcedure;
    windowClass.hInstance = instance;
    windowClass.cbWndExtra = 16;
    windowClass.lpszClassName = name;
    return windowClass;
}

// The number only tells module handles apart in class lookups; no module lies behind it.
HINSTANCE Instance(uintptr_t value)
{
    return reinterpret_cast<HINSTANCE>(value);
}

TEST(WindowClass, RegistersOncePerNameAndInstanceIgnoringCase)
{
    const WNDCLASSA first = ClassNamed("ClassOnce", Instance(0x1000));
    const ATOM atom = RegisterClassA(&first);
    ASSERT_NE(atom, 0);
    // Class atoms registered by name are expected at 0xC000 or above, the range Windows gives
    // string atoms.
    EXPECT_GE(atom, 0xC000);

    const WNDCLASSA again = ClassNamed("CLASSONCE", Instance(0x1000));
    // Clearing the code first proves that RegisterClassA itself set ERROR_CLASS_ALREADY_EXISTS
    // rather than an earlier call.
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    const WNDCLASSA otherModule = ClassNamed("classonce", Instance(0x2000));
    // Another instance may register the same name in different case, and gets back the atom
    // already made for it.
    EXPECT_EQ(RegisterClassA(&otherModule), atom) << "the same name is the same atom";

    EXPECT_TRUE(UnregisterClassA("ClassOnce", Instance(0x1000)));
    // The second registration is removed through its atom, the name's atom being shared by both
    // modules.
    EXPECT_TRUE(UnregisterClassA(MAKEINTATOM(atom), Instance(0x2000))) << "an atom names the class too";
    SetLastError(0);
    // Both registrations are gone now, so a third removal fails and says the class does not exist.
    EXPECT_FALSE(UnregisterClassA("ClassOnce", Instance(0x1000)));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(WindowClass, RefusesBadDefinitions)
{
    // Each case differs from a valid definition in a single field, so a refusal can be laid to
    // that field.
    struct Case {
        const char* what;
        WNDCLASSA definition;
    };
    WNDCLASSA noProcedure = ClassNamed("BadClass");
    noProcedure.lpfnWndProc = nullptr;
    WNDCLASSA negativeExtra = ClassNamed("BadClass");
    negativeExtra.cbWndExtra = -1;
    WNDCLASSA hugeExtra = ClassNamed("BadClass");
    hugeExtra.cbClsExtra = 1 << 20;
    // A 300-character name is expected to be refused as too long.
    const std::string longName(300, 'x');
    const Case cases[] = {
        {"no name", ClassNamed(nullptr)},
        {"empty name", ClassNamed("")},
        {"name too long", ClassNamed(longName.c_str())},
        {"no procedure", noProcedure},
        {"negative extra bytes", negativeExtra},
        {"huge extra bytes", hugeExtra},
    };
    for (const Case& each : cases) {
        SetLastError(0);
        EXPECT_EQ(RegisterClassA(&each.definition), 0) << each.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << each.what;
    }
    SetLastError(0);
    // A null definition is refused with the same code as a bad one.
    EXPECT_EQ(RegisterClassA(nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WindowClass, GetClassInfoReturnsTheDefinition)
{
    const WNDCLASSA definition = ClassNamed("InfoClass", Instance(0x3000));
    ASSERT_NE(RegisterClassA(&definition), 0);

    WNDCLASSA info {};
    // The lower-case name finds the class registered as "InfoClass".
    ASSERT_TRUE(GetClassInfoA(Instance(0x3000), "infoclass", &info));
    EXPECT_EQ(info.lpfnWndProc, &NullProcedure);
    EXPECT_EQ(info.cbWndExtra, 16);
    EXPECT_EQ(info.hInstance, Instance(0x3000));

    SetLastError(0);
    EXPECT_FALSE(GetClassInfoA(Instance(0x4000), "InfoClass", &info)) << "another module's class is not visible";
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_TRUE(UnregisterClassA("InfoClass", Instance(0x3000)));
}

TEST(WindowClass, GlobalClassServesEveryModule)
{
    WNDCLASSA definition = ClassNamed("GlobalClass", Instance(0x5000));
    // CS_GLOBALCLASS lets a window created under instance 0x6000 use a class registered under
    // 0x5000.
    definition.style = CS_GLOBALCLASS;
    ASSERT_NE(RegisterClassA(&definition), 0);

    const HWND hwnd =
        CreateWindowExA(0, "GlobalClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, Instance(0x6000), nullptr);
    EXPECT_NE(hwnd, nullptr);
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassA("GlobalClass", Instance(0x5000)));
}

TEST(WindowClass, CannotBeRemovedWhileWindowsUseIt)
{
    const WNDCLASSA definition = ClassNamed("BusyClass");
    ASSERT_NE(RegisterClassA(&definition), 0);
    const HWND hwnd = CreateWindowExA(0, "BusyClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    SetLastError(0);
    // The class cannot go while the window made from it exists; destroying the window lifts this.
    EXPECT_FALSE(UnregisterClassA("BusyClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassA("BusyClass", nullptr));
    SetLastError(0);
    // After removal the class name no longer resolves, so window creation fails with
    // ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_EQ(CreateWindowExA(0, "BusyClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

}  // namespace
