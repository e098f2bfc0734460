// A V4L2 camera's video source dialog on a display: a modal dialog, built in memory, with a row
// per user control of the device (V4l2Control): a label and a trackbar over the control's range
// for an integer control, a check box for a boolean one; then OK and Cancel.
//
// Moving a slider or clicking a check box sets the control at once through `set` (a slider's
// position is rounded to the control's step first; a value the device refuses puts the slider or
// box back on the last value it took). OK (or Enter) keeps the values; Cancel, Escape and the
// close box set every control changed back to the value the dialog opened with. With no controls
// the dialog says so and offers only the buttons.
//
// Shown on the calling thread, which must be served by a display back end, and owned by `parent`;
// it returns when the user closes it. The caller holds no lock while it runs: its modal loop
// serves the thread's messages meanwhile, and `set` is called from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "capture/v4l2_camera.h"

namespace platform::capture {

// The row of controls[i] has the trackbar or check box kFirstControlItemId + i.
inline constexpr int kFirstControlItemId = 200;

struct ControlDialogAnswer {
    bool shown = false;  // false when the dialog could not be created
    bool kept = false;   // closed with OK
};

using SetControlFunction = std::function<bool(uint32_t id, int32_t value)>;

[[nodiscard]] ControlDialogAnswer ShowControlDialog(HWND parent, std::string_view cameraName,
                                                    const std::vector<V4l2Control>& controls,
                                                    const SetControlFunction& set);

}  // namespace platform::capture
