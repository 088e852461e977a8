#pragma once

namespace bexo {

// The identifier of this process (platform adapter).
long CurrentProcessID();
// Whether a process with this ID runs now (one that runs but may not be looked at counts as running).
bool ProcessRunning(long pid);

}  // namespace bexo
