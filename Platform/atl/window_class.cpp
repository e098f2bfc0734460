// The counted window classes (window_class.h).
#include "atl/window_class.h"

#include <map>
#include <string>
#include <utility>

#include "base/check.h"
#include "base/guarded.h"
#include "base/utf.h"

namespace platform::atl {

namespace {

// A class as the window area tells classes apart: its module instance and its name, without case.
using ClassKey = std::pair<HINSTANCE, std::string>;

ClassKey KeyOf(LPCSTR className, HINSTANCE instance)
{
    FLX_CHECK_MSG(className && *className, "a counted window class has a name");
    return {instance, LowerCaseAscii(className)};
}

// Users per class registered here; an entry exists exactly while its class is registered (with
// no users while its last window is still being destroyed).
using UserTable = std::map<ClassKey, LONG>;

Guarded<UserTable>& Users()
{
    // Never destroyed: modules may release their classes while the process ends.
    static auto* users = new Guarded<UserTable>();
    return *users;
}

}  // namespace

BOOL AcquireWindowClass(const WNDCLASSA& windowClass)
{
    ClassKey key = KeyOf(windowClass.lpszClassName, windowClass.hInstance);
    return Users().With([&](UserTable& users) {
        if (auto found = users.find(key); found != users.end()) {
            ++found->second;
            return TRUE;
        }
        if (!RegisterClassA(&windowClass))
            return FALSE;
        users.emplace(std::move(key), 1);
        return TRUE;
    });
}

void ReleaseWindowClass(LPCSTR className, HINSTANCE instance)
{
    const ClassKey key = KeyOf(className, instance);
    Users().With([&](UserTable& users) {
        auto found = users.find(key);
        FLX_CHECK_MSG(found != users.end() && found->second > 0, "a window class released more often than acquired");
        if (--found->second == 0 && UnregisterClassA(className, instance))
            users.erase(found);
    });
}

void UnregisterUnusedWindowClasses(HINSTANCE instance)
{
    Users().With([&](UserTable& users) {
        std::erase_if(users, [&](const UserTable::value_type& entry) {
            return entry.first.first == instance && entry.second == 0 &&
                   UnregisterClassA(entry.first.second.c_str(), instance);
        });
    });
}

}  // namespace platform::atl
