// The object templates in one include: object root and interface maps, plain and aggregated
// objects, the module and its class objects, connection points and their enumerators, class
// information, error information support and dispatch over type information. The registrar is
// declared in atl/registrar.h, the base of windowed controls in atl/windowed_control.h.
#pragma once

#include "atl/class_factory.h"
#include "atl/connection_point.h"
#include "atl/dispatch.h"
#include "atl/enumerators.h"
#include "atl/interfaces.h"
#include "atl/module.h"
#include "atl/object.h"
#include "atl/object_root.h"
#include "atl/provide_class_info.h"
#include "atl/ref_ptr.h"
#include "atl/registrar.h"
#include "atl/support_error_info.h"
