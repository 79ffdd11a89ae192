#pragma once
// Every file the program works with is found from its executable's location: the SDK root (top
// directory) is three levels above the executable's directory. Paths use "/" and are derived afresh
// at every call. Path-producing functions leave out untouched when they return false.
#include <string>

#include "core/containers.h"

bool GetModulePath(std::wstring& strOut);
bool GetAppDir(std::wstring& strOut);
// Cuts at the last "/"; false, text unchanged, when there is none.
bool StripLastPathComponent(std::wstring& strPath);
bool GetTopDir(std::wstring& strOut);
bool GetProductConfigDir(std::wstring& strOut);
bool GetIniPath(std::wstring& strOut);
bool GetCfgPath(std::wstring& strOut);
bool GetVerCfgHeaderPath(std::wstring& strOut);
bool GetProductConfigHeaderPath(std::wstring& strOut);

// Why the executable does not sit in an SDK, naming what was looked for and where: no SDK root three
// folders above its folder, or no product configuration folder two folders above it; or why a settings
// file there (the ini, ov.cfg, the version header) cannot be used: not a regular file, not text. Empty
// when it does.
std::wstring CheckSdkLayout();

// The text after the last "/"; "" when there is none.
std::wstring GetFileNameFromPath(const std::wstring& strPath);

// A name from outside (a product, a project) that is joined into a path: no "/", no "\", no "..",
// no control character.
bool IsSafePathName(const std::wstring& strName);

// A product name that ov.cfg's "OV_PROJECT_NAME_LIST := NAME ; comment" line holds as written: no ";"
// (the line's comment sign), "#" (a make comment), "$" (a make reference), blank (any that TrimString
// removes, U+3000 among them) or control character.
// Whether the file's encoding has a form for it is the file's own question.
bool IsCfgLineName(const std::wstring& strName);

// Full paths of the files in strDir whose extension equals strExt ignoring case, names in sorted
// order; with bRecursive a subdirectory's matches stand where the listing met it. Only regular files
// and symlinks to them are listed; a symlink to a directory is never searched. The current
// directory is never changed. A directory name longer than 260 characters gives false.
bool FindFilesByExt(UltraCArray_T<std::wstring>& arrOut, const std::wstring& strDir,
                    const std::wstring& strExt, bool bRecursive);

// Creates the directory of a file path (or the path itself when it ends with "/") with its parents.
// True only when this call created it. A "\" counts as "/"; a relative path is refused.
bool CreateDirForPath(const std::wstring& strPath);

// A regular file this process can open for reading. Otherwise pstrReason, when given, gets the
// system's reason, and stays empty when nothing is at the path.
bool IsFileExist(const std::wstring& strPath, std::wstring* pstrReason = nullptr);

// The directory shared by all paths: their common prefix cut after its last "/" (kept when it is the
// prefix's last character). False when they share none.
bool GetCommonDir(const UltraCArray_T<std::wstring>& arrPaths, std::wstring& strOut);

// Resolves "." and ".." as text (the file system is not asked); false when the result would not fit
// the 259 characters the program has always allowed.
bool CanonicalizePath(const std::wstring& strPath, std::wstring& strOut);
