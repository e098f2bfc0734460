// Fuzz target for the dialog-template reader: the input is the data of an RT_DIALOG resource, a
// DIALOG or DIALOGEX template. It is read directly (every field of every item is touched), and a
// template the reader accepts is made into a dialog through the public path
// (CreateDialogIndirectParamA, headless) and destroyed again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "window/dialog_template.h"
#include "window/dialogs.h"

using namespace platform::window;

namespace {

// Indirect templates come without a size and are read up to this bound (dialog_api.cpp): the
// input is copied into a zeroed buffer of it, so an accepted template reads the same bytes there.
constexpr size_t kIndirectBound = 64 * 1024;

volatile uint32_t g_sink = 0;

void Touch(const TemplateName& name)
{
    g_sink = g_sink + name.ordinal + static_cast<uint32_t>(name.text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = ParseDialogTemplate(data, size);
    if (!parsed.Ok())
        return 0;
    const DialogTemplate& dialog = parsed.Value();
    Touch(dialog.menu);
    Touch(dialog.windowClass);
    g_sink = g_sink + static_cast<uint32_t>(dialog.title.size() + dialog.typeface.size()) + dialog.pointSize;
    for (const DialogItemTemplate& item : dialog.items) {
        Touch(item.windowClass);
        Touch(item.text);
        g_sink = g_sink + item.style + item.exStyle + item.id + static_cast<uint16_t>(item.x + item.y + item.cx + item.cy);
        // Every class ordinal the reader lets through names a predefined class.
        if (item.windowClass.ordinal && !PredefinedClassName(item.windowClass.ordinal))
            std::abort();
    }
    if (size > kIndirectBound)
        return 0;
    std::vector<DWORD> padded(kIndirectBound / sizeof(DWORD), 0);
    std::memcpy(padded.data(), data, size);
    if (const HWND made =
            CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(padded.data()), nullptr, nullptr, 0))
        DestroyWindow(made);
    return 0;
}
