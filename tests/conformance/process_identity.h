#pragma once
// What the harness asks of the process it runs in; one file per world
// (native_process.cpp, win32_backends.cpp).
namespace qv::conformance {

unsigned long CurrentProcessId();

}  // namespace qv::conformance
