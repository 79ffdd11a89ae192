#pragma once

// Routes the toolkit's own messages to standard error, except notices that say nothing about this
// program's work: a clean unattended run prints nothing there, so a script can treat any text on
// standard error as a problem.
void InstallQtMessageFilter();
