#include "engine/kill_build_processes.h"

#include <algorithm>
#include <cwctype>
#include <unordered_map>
#include <vector>

#include "core/env_config.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "platform/process.h"
#include "platform/text_codec.h"

namespace {

constexpr int kMaxAncestors = 100;
constexpr int kKillWaitMs = 200;

// The walk starts at the grandparent and compares at most kMaxAncestors ancestors. A direct child
// counts too: as subreaper this program adopts the orphaned tools of its commands (its own shells are
// left to the runner by the caller).
bool DescendsFromSelf(int nPid, const std::unordered_map<int, int>& mapParent, int nSelf) {
    auto it = mapParent.find(nPid);
    if (it == mapParent.end()) {
        return false;
    }
    if (it->second == nSelf) {
        return true;
    }
    it = mapParent.find(it->second);
    for (int i = 0; i < kMaxAncestors && it != mapParent.end(); ++i) {
        if (it->second == nSelf) {
            return true;
        }
        it = mapParent.find(it->second);
    }
    return false;
}

bool StartsWithDir(const std::string& strPath, const std::string& strDirWithSlash) {
    return !strDirWithSlash.empty() && strPath.compare(0, strDirWithSlash.size(), strDirWithSlash) == 0;
}

// The directory as it may appear at the head of an image path: its canonical text and, when that
// differs, its symlink-resolved form (the kernel reports resolved paths). Empty for no usable root:
// "" or "/" would take in every process.
std::vector<std::string> DirPrefixes(const std::wstring& strDir) {
    std::wstring strCanonical;
    if (!CanonicalizePath(strDir, strCanonical) || strCanonical.empty() || strCanonical.front() != L'/') {
        return {};
    }
    while (strCanonical.size() > 1 && strCanonical.back() == L'/') {
        strCanonical.pop_back();
    }
    if (strCanonical == L"/") {
        return {};
    }
    std::vector<std::string> vecPrefixes{platform::ToFsPath(strCanonical) + "/"};
    std::string strReal = platform::RealPath(platform::ToFsPath(strCanonical));
    if (!strReal.empty() && strReal != "/" && strReal + "/" != vecPrefixes.front()) {
        vecPrefixes.push_back(strReal + "/");
    }
    return vecPrefixes;
}

using ProcessList = std::vector<platform::ProcessEntry>;

void KillDescendantsIn(const ProcessList& vecProcesses, const UltraCArray_T<std::wstring>& arrNames) {
    std::unordered_map<int, int> mapParent;
    for (const auto& entry : vecProcesses) {
        mapParent[entry.pid] = entry.ppid;
    }
    const int nSelf = platform::CurrentProcessId();
    const pid_t nSession = platform::CurrentSessionId();
    for (const auto& entry : vecProcesses) {
        // The runner's own shells are its to end; everything below them, and orphans this program
        // adopted, are leftovers. What the desktop opened for the user (started detached, in a session
        // of its own) is adopted too, but is no build tool.
        if (entry.pid == nSelf || entry.sid != nSession || entry.imagePath.empty() ||
            platform::IsOwnShellChild(entry.pid) || !DescendsFromSelf(entry.pid, mapParent, nSelf)) {
            continue;
        }
        const std::wstring strImage = platform::FromFsPath(entry.imagePath);
        for (const std::wstring& strName : arrNames) {
            // An empty name is contained in every path: it must not end every descendant.
            if (!strName.empty() && strImage.find(strName) != std::wstring::npos) {
                platform::KillProcessIfImage(entry.pid, entry.imagePath, kKillWaitMs);
                break;
            }
        }
    }
}

std::wstring LowerCase(std::wstring str) {
    std::transform(str.begin(), str.end(), str.begin(), [](wchar_t ch) { return std::towlower(ch); });
    return str;
}

bool IsSameUser(const platform::ProcessEntry& entry, uid_t uid) {
    uid_t realUid = 0;
    return entry.uid == uid && platform::ReadRealUserId(entry.pid, realUid) && realUid == uid;
}

void KillUnderPathIn(const ProcessList& vecProcesses, const std::wstring& strDir) {
    const std::vector<std::string> vecPrefixes = DirPrefixes(strDir);
    const int nSelf = platform::CurrentProcessId();
    const uid_t uid = platform::CurrentUserId();
    for (const auto& entry : vecProcesses) {
        if (entry.pid == nSelf) {
            continue;
        }
        const bool bUnder = std::any_of(
            vecPrefixes.begin(), vecPrefixes.end(),
            [&](const std::string& strPrefix) { return StartsWithDir(entry.imagePath, strPrefix); });
        if (bUnder && IsSameUser(entry, uid) &&
            platform::KillProcessIfImage(entry.pid, entry.imagePath, kKillWaitMs)) {
            CLog::Write(L"Path to terminate: " + LowerCase(platform::FromFsPath(entry.imagePath)), 0, true,
                        true, true);
        }
    }
}

}  // namespace

bool KillBuildProcesses() {
    CStringArray arrEnvPath;
    SplitString(g_EnvConfig.m_strEnvPath, arrEnvPath, L":");
    std::wstring strCommonDir;
    if (!GetCommonDir(arrEnvPath, strCommonDir)) {
        return false;
    }
    std::wstring strTopDir;
    CanonicalizePath(g_EnvConfig.m_strTopDir, strTopDir);
    UltraCArray_T<std::wstring> arrNames{strCommonDir, strTopDir};
    // Each pass lists the processes afresh: a tool may start another while the first pass runs.
    KillDescendantProcesses(arrNames);
    KillProcessesUnderPath(strTopDir);
    platform::ReapAdoptedOrphans();
    return true;
}

bool KillDescendantProcesses(const UltraCArray_T<std::wstring>& arrNames) {
    KillDescendantsIn(platform::ListProcesses(), arrNames);
    return true;
}

bool KillProcessesUnderPath(const std::wstring& strDir) {
    const ProcessList vecProcesses = platform::ListProcesses();
    if (vecProcesses.empty()) {
        return false;
    }
    KillUnderPathIn(vecProcesses, strDir);
    return true;
}

bool GetProcessImagePath(int nPid, std::wstring& strPath) {
    platform::ProcessEntry entry;
    if (!platform::ReadProcessEntry(nPid, entry) || entry.imagePath.empty()) {
        return false;
    }
    strPath = platform::FromFsPath(entry.imagePath);
    return true;
}

bool IsProcessPathContaining(int nPid, const std::wstring& strText) {
    std::wstring strPath;
    return GetProcessImagePath(nPid, strPath) && strPath.find(strText) != std::wstring::npos;
}
