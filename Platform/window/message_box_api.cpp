// MessageBoxA: a small modal dialog built from an in-memory template, or a record in a file.
//
// The button set is the type's MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO
// or MB_RETRYCANCEL; MB_DEFBUTTON1..3 picks the default button (the first when out of range).
// With the platform setting FLX_MESSAGE_BOX_LOG naming a file, every message box appends one line
// "caption<TAB>text" to it (line breaks in the text written as \n) and answers its default button
// at once, so that tests can run programs that show them. Otherwise a thread served by a display
// back end gets a real modal window with the text and the buttons, answering the one pressed;
// Escape and the close box answer IDCANCEL when there is a Cancel button, IDOK in an OK box, and
// nothing otherwise. Its modal loop keeps timers, posted and sent messages running. A headless
// thread (nothing could ever answer it) writes the box to standard error and answers the default
// button at once instead of waiting forever.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/settings.h"
#include "window/dialog_template_writer.h"
#include "window/dialogs.h"
#include "window/display_notify.h"

using namespace platform;

namespace {

using window::kDialogMargin;
using window::kPushButtonGap;
using window::kPushButtonHeight;
using window::kPushButtonWidth;
using window::kUnaddressedId;

// Template geometry in dialog units: 4 per average character across, 8 per line down.
constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 320;
constexpr int kLineHeight = 8;

struct ButtonSet {
    std::vector<int> ids;  // left to right
    int onCancel = 0;      // what Escape and the close box answer; 0: they do nothing

    const char* TextOf(int id) const
    {
        switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "Abort";
        case IDRETRY:
            return "Retry";
        case IDIGNORE:
            return "Ignore";
        case IDYES:
            return "Yes";
        default:
            return "No";
        }
    }
};

ButtonSet ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, IDCANCEL}, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, IDRETRY, IDIGNORE}, 0};
    case MB_YESNOCANCEL:
        return {{IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO:
        return {{IDYES, IDNO}, 0};
    case MB_RETRYCANCEL:
        return {{IDRETRY, IDCANCEL}, IDCANCEL};
    default:
        return {{IDOK}, IDOK};
    }
}

int DefaultAnswer(const ButtonSet& buttons, UINT type)
{
    const size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.ids.size() ? buttons.ids[index] : buttons.ids.front();
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out.push_back(c);
    }
    return out;
}

INT_PTR MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    const auto* buttons = reinterpret_cast<const ButtonSet*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (message != WM_COMMAND || !buttons)
        return FALSE;
    const int id = LOWORD(wParam);
    // IDCANCEL also comes from Escape and the close box, which answer the set's own way.
    const bool pressed =
        id != IDCANCEL && std::find(buttons->ids.begin(), buttons->ids.end(), id) != buttons->ids.end();
    if (pressed || (id == IDCANCEL && buttons->onCancel))
        EndDialog(dialog, pressed ? id : buttons->onCancel);
    return TRUE;
}

int ShowBox(HWND owner, const std::string& text, const std::string& caption, const ButtonSet& buttons, UINT type)
{
    size_t lines = 1, longest = 0, current = 0;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    const int count = static_cast<int>(buttons.ids.size());
    const int rowWidth = count * kPushButtonWidth + (count - 1) * kPushButtonGap;
    const int textWidth =
        std::clamp(static_cast<int>(longest) * 4, std::max(kMinWidth, rowWidth + 2 * kDialogMargin) - 2 * kDialogMargin,
                   kMaxWidth - 2 * kDialogMargin);
    const int textHeight = static_cast<int>(lines) * kLineHeight;
    const int width = textWidth + 2 * kDialogMargin;
    const int height = textHeight + 3 * kDialogMargin + kPushButtonHeight;

    window::DialogTemplateWriter out(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, width, height, caption);
    out.Item(SS_LEFT, kDialogMargin, kDialogMargin, textWidth, textHeight, kUnaddressedId, window::ControlClass::Static,
             text);
    const int defaultId = DefaultAnswer(buttons, type);
    for (int i = 0; i < count; ++i) {
        const int id = buttons.ids[static_cast<size_t>(i)];
        out.Item((id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                 (width - rowWidth) / 2 + i * (kPushButtonWidth + kPushButtonGap),
                 height - kDialogMargin - kPushButtonHeight, kPushButtonWidth, kPushButtonHeight, static_cast<WORD>(id),
                 window::ControlClass::Button, buttons.TextOf(id));
    }
    const INT_PTR result =
        DialogBoxIndirectParamA(nullptr, out.Data(), owner, &MessageBoxProc, reinterpret_cast<LPARAM>(&buttons));
    return result < 0 ? 0 : static_cast<int>(result);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const ButtonSet buttons = ButtonsOf(type);
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "Error";
    if (const auto log = Setting("FLX_MESSAGE_BOX_LOG")) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        if (FILE* file = std::fopen(log->c_str(), "a")) {
            std::fprintf(file, "%s\t%s\n", Escaped(title).c_str(), Escaped(body).c_str());
            std::fclose(file);
        }
        return DefaultAnswer(buttons, type);
    }
    if (!window::DisplayServesCurrentThread()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        return DefaultAnswer(buttons, type);
    }
    return ShowBox(owner, body, title, buttons, type);
}
