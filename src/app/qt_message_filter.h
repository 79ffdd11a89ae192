#pragma once

// Leaves out the toolkit's notices that say nothing about this program's work, so a clean unattended
// run prints nothing on standard error and a script can treat any text there as a problem. Every
// other message takes the route it had before (Qt's own unless a handler was installed).
// pfnPlatformFailed (may be null) is called after the toolkit's fatal message that it could not start
// its platform plugin, where the toolkit would abort; it is expected not to return.
void InstallQtMessageFilter(void (*pfnPlatformFailed)() = nullptr);
