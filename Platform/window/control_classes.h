// Registration of the common controls' classes (controls.h) as system classes of the process.
#pragma once

#include "window/class_table.h"

namespace platform::window {

// Called once, when the window state is created, before any thread can create a window.
void RegisterControlClasses(ClassTable& classes);

}  // namespace platform::window
