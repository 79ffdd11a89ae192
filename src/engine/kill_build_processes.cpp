#include "engine/kill_build_processes.h"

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

// True when nPid has this program among its first kMaxAncestors ancestors.
bool DescendsFromSelf(int nPid, const std::unordered_map<int, int>& mapParent, int nSelf) {
    auto it = mapParent.find(nPid);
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
    KillDescendantProcesses(arrNames);
    KillProcessesUnderPath(strTopDir);
    platform::ReapAdoptedOrphans();
    return true;
}

bool KillDescendantProcesses(const UltraCArray_T<std::wstring>& arrNames) {
    const std::vector<platform::ProcessEntry> vecProcesses = platform::ListProcesses();
    std::unordered_map<int, int> mapParent;
    for (const auto& entry : vecProcesses) {
        mapParent[entry.pid] = entry.ppid;
    }
    const int nSelf = platform::CurrentProcessId();
    for (const auto& entry : vecProcesses) {
        // The runner's own shells are its to end; everything below them, and orphans this program
        // adopted, are leftovers.
        if (entry.pid == nSelf || entry.imagePath.empty() || platform::IsOwnShellChild(entry.pid) ||
            !DescendsFromSelf(entry.pid, mapParent, nSelf)) {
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
    return true;
}

bool KillProcessesUnderPath(const std::wstring& strDir) {
    const std::vector<platform::ProcessEntry> vecProcesses = platform::ListProcesses();
    if (vecProcesses.empty()) {
        return false;
    }
    const std::vector<std::string> vecPrefixes = DirPrefixes(strDir);
    const int nSelf = platform::CurrentProcessId();
    const auto uid = platform::CurrentUserId();
    for (const auto& entry : vecProcesses) {
        if (entry.pid == nSelf || entry.uid != uid) {
            continue;
        }
        for (const std::string& strPrefix : vecPrefixes) {
            if (StartsWithDir(entry.imagePath, strPrefix)) {
                if (platform::KillProcessIfImage(entry.pid, entry.imagePath, kKillWaitMs)) {
                    CLog::Write(L"Path to terminate: " + platform::FromFsPath(entry.imagePath), 0, true, true,
                                true);
                }
                break;
            }
        }
    }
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
