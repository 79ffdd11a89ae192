#pragma once
// A settings file's bytes as they stood before a change that spans several files, to put back when
// a later part of the change fails: the files then never disagree.
#include <string>

struct SettingsFileSnapshot {
    std::wstring strPath;
    std::string bytes;
    bool bRead = false;  // a file that could not be read is not put back
};
SettingsFileSnapshot TakeSettingsSnapshot(const std::wstring& strPath);
// Writes the snapshot's bytes back where the file changed since; false, and why, where that failed.
bool RestoreSettingsSnapshot(const SettingsFileSnapshot& snapshot, std::wstring* pstrError = nullptr);
