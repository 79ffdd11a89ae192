#pragma once
// Ends build tools that outlived their command (after a command's end, the failure text, Stop and
// closing). Windows needed a drive-letter cache to turn device paths into drive paths; image paths
// here come straight from /proc, so there is none.
#include <string>

#include "core/containers.h"

// Both passes, when the tool path (DEFAULT_ENV_PATH, ":"-separated) has a common directory: first
// this program's own descendants whose image contains the common directory or the SDK root, then
// every process of this user whose image lies under the SDK root. Neither pass ends this program or
// another running copy of it (its executable file, or a file of the same content). False when
// nothing was done.
bool KillBuildProcesses();

// The names the descendant pass looks for (the tool path's common directory, the SDK root) and the
// root of the machine-wide pass, from the configuration. False when the tool path has no common
// directory: then neither pass runs.
bool GetBuildProcessNames(UltraCArray_T<std::wstring>& arrNames, std::wstring& strTopDir);

// Descendants of this program in its own session (adopted orphans included, the runner's own shells
// excluded), found by walking the tree down from this program, whose image path contains one of the
// names (case-sensitive, the first name that fits). Always true.
bool KillDescendantProcesses(const UltraCArray_T<std::wstring>& arrNames);

// Every process of this user, but this program, whose image path lies under strDir (strDir plus
// "/", after resolving "." and ".."; the directory's resolved form counts too). Each one logs
// "Path to terminate: " and its path in lower case. False only when the process list cannot be read.
bool KillProcessesUnderPath(const std::wstring& strDir);

// The process's image path contains strText (case-sensitive).
bool IsProcessPathContaining(int nPid, const std::wstring& strText);

// The process's image path; false when it cannot be read.
bool GetProcessImagePath(int nPid, std::wstring& strPath);
