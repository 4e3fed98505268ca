#pragma once

namespace base {

// Whether a debugger (a tracer) is attached to this process.
bool BeingDebugged();

// Stops at a breakpoint when a debugger is attached and returns when it continues; without a
// debugger the process ends (abort).
void BreakDebugger();

// Does nothing; keeps the value at `var` in the caller's frame for a debugger or crash dump.
void Alias(const void* var);

}  // namespace base
