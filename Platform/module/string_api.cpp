// LoadStringA, LoadStringW: strings of a module's string table.
#include <algorithm>
#include <cstring>

#include "module/loader.h"
#include "base/utf.h"

using namespace platform::module;
using platform::Utf16ToUtf8;

namespace {

// A null instance resolves to the program's module through ModuleOrProgram.
platform::Result<std::u16string_view> FindString(HINSTANCE instance, UINT id)
{
    auto module = ModuleOrProgram(instance);
    if (!module.Ok())
        return platform::Failure {module.Error()};
    // The view points into the module's blob, which lives until the module's last FreeLibrary.
    return module.Value()->resources.String(id);
}

}  // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax)
{
    // A bufferMax of zero is valid here: it asks for a pointer to the text instead of a copy.
    if (!buffer || bufferMax < 0)
        return FailWith(ERROR_INVALID_PARAMETER, 0);
    auto found = FindString(instance, id);
    if (bufferMax == 0) {
        // The caller receives a pointer to the text itself.
        const WCHAR* text = found.Ok() ? found.Value().data() : nullptr;
        // The pointer is stored into the buffer's own storage, so the buffer must hold a pointer.
        // The text is not NUL-terminated, and the return value gives its length; on failure the
        // stored pointer is null.
        std::memcpy(buffer, &text, sizeof text);
        if (!found.Ok())
            return FailWith(found.Error(), 0);
        return static_cast<int>(found.Value().size());
    }
    if (!found.Ok()) {
        buffer[0] = u'\0';
        return FailWith(found.Error(), 0);
    }
    // One unit is reserved for the NUL: bufferMax 4 with a 10-unit string copies 3 units and
    // returns 3.
    size_t length = std::min(found.Value().size(), static_cast<size_t>(bufferMax) - 1);
    std::copy_n(found.Value().data(), length, buffer);
    buffer[length] = u'\0';
    return static_cast<int>(length);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax)
{
    // Unlike LoadStringW, a bufferMax of zero is rejected here.
    if (!buffer || bufferMax <= 0)
        return FailWith(ERROR_INVALID_PARAMETER, 0);
    auto found = FindString(instance, id);
    if (!found.Ok()) {
        buffer[0] = '\0';
        return FailWith(found.Error(), 0);
    }
    // The copy below relies on the converted text being no longer than bufferMax - 1 bytes, so the
    // text and its NUL fit in the buffer.
    std::string text = Utf16ToUtf8(found.Value(), static_cast<size_t>(bufferMax) - 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
