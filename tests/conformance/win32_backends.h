#pragma once
// The real backends that need set-up of their own before a suite can run
// against them. Windows only; the definitions are the only part of the
// suites that speaks to the platform directly.
#include "tests/conformance/spooler_scene.h"
#include "tests/conformance/window_scene.h"

namespace qv::conformance {

// Wine's spooler with the scene registered: each distinct monitor
// name becomes a monitor key of its own served by the test port monitor
// (qvtestmon.dll beside the test program), each port a port of that
// monitor, each printer a printer of the spooler. Everything is removed
// again when the result's teardown goes. Wine's spooler runs inside the
// calling process and reads these keys afresh; the spooler service of
// Windows does not.
SpoolerUnderTest MakeWin32Spooler(SpoolerScene scene);

// The platform's window manager with the scene's two windows created on the
// calling thread (the thread that runs the test, which destroys them again).
WindowManagerUnderTest MakeWin32WindowManager(WindowScene scene);

}  // namespace qv::conformance
