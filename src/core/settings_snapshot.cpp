/*
 * Saves a settings file's bytes before a change and puts them back only where the file now
 * differs.
 */
#include "core/settings_snapshot.h"

#include "core/text_lines.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

SettingsFileSnapshot TakeSettingsSnapshot(const std::wstring& strPath) {
    SettingsFileSnapshot snapshot{strPath, {}, false};
    snapshot.bRead = !strPath.empty() && platform::ReadWholeFile(platform::ToFsPath(strPath), snapshot.bytes);
    return snapshot;
}

bool RestoreSettingsSnapshot(const SettingsFileSnapshot& snapshot, std::wstring* pstrError) {
    std::string now;
    // Unread snapshots and unchanged files need no write; a file that cannot be read now counts as
    // changed.
    if (!snapshot.bRead ||
        (platform::ReadWholeFile(platform::ToFsPath(snapshot.strPath), now) && now == snapshot.bytes)) {
        return true;
    }
    return ReplaceFileBytes(snapshot.strPath, snapshot.bytes, pstrError);
}
