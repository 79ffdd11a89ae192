#pragma once

namespace platform {

// Calls pfnHandler when anything calls exit(), a library that gives up included (the toolkit ends
// the process this way when its display goes away). It runs before the destructors of the objects
// built before this call, and after those of objects built since. False when it cannot be added.
bool CallOnExit(void (*pfnHandler)());

// Ends the process now with nCode: standard streams flushed, no destructor and no further exit
// handler run (they would run against threads still at work).
[[noreturn]] void EndProcessNow(int nCode);

// The same without touching the standard streams: what they still buffer is lost, and no lock of
// theirs is waited for.
[[noreturn]] void EndProcessUnflushed(int nCode);

}  // namespace platform
