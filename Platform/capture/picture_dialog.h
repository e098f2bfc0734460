// The virtual cameras' video source dialog on a display: a modal dialog, built in memory, that
// lists the picture's colour schemes (kPictureVariantNames) in a drop-down list with OK and
// Cancel.
//
// Shown on the calling thread, which must be served by a display back end (headless nothing could
// ever close it), and owned by `parent`; it returns when the user closes it. OK (or Enter) gives
// the scheme picked; Cancel, Escape and the close box give nothing. The caller holds no lock
// while it runs: its modal loop serves the thread's messages meanwhile.
#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"

namespace platform::capture {

// Control ids of the dialog.
inline constexpr int kPictureListId = 100;

struct PictureDialogAnswer {
    bool shown = false;         // false when the dialog could not be created
    std::optional<int> picked;  // the scheme chosen with OK
};

[[nodiscard]] PictureDialogAnswer ShowPictureDialog(HWND parent, std::string_view cameraName, int variant);

}  // namespace platform::capture
