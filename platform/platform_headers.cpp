// Every interface header compiles on its own, in both worlds, without a
// platform header.
#include "platform/event_log.h"
#include "platform/kernel.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/scoped_handle.h"
#include "platform/service_manager.h"
#include "platform/spooler.h"
#include "platform/status.h"
#include "platform/window_manager.h"
