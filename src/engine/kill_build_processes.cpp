#include "engine/kill_build_processes.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/env_config.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "platform/ascii_case.h"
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

// The kernel's children lists give the tree below this program at once; without them, every process
// of the machine is listed and its ancestry walked.
ProcessList ListOwnDescendants() {
    ProcessList vecDescendants;
    if (platform::ListDescendants(kMaxAncestors + 1, vecDescendants)) {
        return vecDescendants;
    }
    const ProcessList vecAll = platform::ListProcesses();
    std::unordered_map<int, int> mapParent;
    for (const auto& entry : vecAll) {
        mapParent[entry.pid] = entry.ppid;
    }
    const int nSelf = platform::CurrentProcessId();
    for (const auto& entry : vecAll) {
        if (DescendsFromSelf(entry.pid, mapParent, nSelf)) {
            vecDescendants.push_back(entry);
        }
    }
    return vecDescendants;
}

// Another running copy of this program (a second program file in the same SDK) is no build tool.
bool IsNeverKilled(pid_t nPid) {
    return nPid == platform::CurrentProcessId() || platform::IsSameProgram(nPid);
}

void KillDescendantsIn(const ProcessList& vecDescendants, const UltraCArray_T<std::wstring>& arrNames) {
    const pid_t nSession = platform::CurrentSessionId();
    for (const auto& entry : vecDescendants) {
        // The runner's own shells are its to end; everything below them, and orphans this program
        // adopted, are leftovers. What the desktop opened for the user (started detached, in a session
        // of its own) is adopted too, but is no build tool.
        if (entry.sid != nSession || entry.imagePath.empty() || platform::IsOwnShellChild(entry.pid)) {
            continue;
        }
        const std::wstring strImage = platform::FromFsPath(entry.imagePath);
        for (const std::wstring& strName : arrNames) {
            // An empty name is contained in every path: it must not end every descendant.
            if (!strName.empty() && strImage.find(strName) != std::wstring::npos) {
                if (!IsNeverKilled(entry.pid)) {
                    platform::KillProcessIfImage(entry.pid, entry.imagePath, kKillWaitMs);
                }
                break;
            }
        }
    }
}

// The owner of /proc/<pid> first (the effective user), then the real user: a tool started by
// another user through a set-user program is not ours to end.
bool IsSameUser(pid_t nPid, uid_t uid) {
    platform::ProcessEntry entry;
    uid_t realUid = 0;
    return platform::ReadProcessEntry(nPid, entry) && entry.uid == uid &&
           platform::ReadRealUserId(nPid, realUid) && realUid == uid;
}

// Only the image path is read for every process of the machine; the rest only for the few whose
// image lies under the root.
void KillUnderPathIn(const std::vector<platform::ProcessImage>& vecImages, const std::wstring& strDir) {
    const std::vector<std::string> vecPrefixes = DirPrefixes(strDir);
    if (vecPrefixes.empty()) {
        return;
    }
    const uid_t uid = platform::CurrentUserId();
    for (const auto& image : vecImages) {
        const bool bUnder = std::any_of(
            vecPrefixes.begin(), vecPrefixes.end(),
            [&](const std::string& strPrefix) { return StartsWithDir(image.imagePath, strPrefix); });
        if (!bUnder || IsNeverKilled(image.pid) || !IsSameUser(image.pid, uid)) {
            continue;
        }
        if (platform::KillProcessIfImage(image.pid, image.imagePath, kKillWaitMs)) {
            CLog::Write(L"Path to terminate: " + AsciiLowerCopy(platform::FromFsPath(image.imagePath)), 0,
                        true, true, true);
        }
    }
}

}  // namespace

bool GetBuildProcessNames(UltraCArray_T<std::wstring>& arrNames, std::wstring& strTopDir) {
    CStringArray arrEnvPath;
    SplitString(g_EnvConfig.m_strEnvPath, arrEnvPath, L":");
    std::wstring strCommonDir;
    if (!GetCommonDir(arrEnvPath, strCommonDir)) {
        return false;
    }
    strTopDir.clear();
    CanonicalizePath(g_EnvConfig.m_strTopDir, strTopDir);
    arrNames = UltraCArray_T<std::wstring>{strCommonDir, strTopDir};
    return true;
}

bool KillBuildProcesses() {
    UltraCArray_T<std::wstring> arrNames;
    std::wstring strTopDir;
    if (!GetBuildProcessNames(arrNames, strTopDir)) {
        return false;
    }
    // Each pass lists the processes afresh: a tool may start another while the first pass runs.
    KillDescendantProcesses(arrNames);
    KillProcessesUnderPath(strTopDir);
    return true;
}

bool KillDescendantProcesses(const UltraCArray_T<std::wstring>& arrNames) {
    KillDescendantsIn(ListOwnDescendants(), arrNames);
    return true;
}

bool KillProcessesUnderPath(const std::wstring& strDir) {
    std::vector<platform::ProcessImage> vecImages;
    if (!platform::ListProcessImages(vecImages)) {
        return false;
    }
    KillUnderPathIn(vecImages, strDir);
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
