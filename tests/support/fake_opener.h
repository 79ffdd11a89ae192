#pragma once
// A stand-in for the desktop's "xdg-open", the only program on this program's PATH: where the
// stand-in cannot run, opening fails and never reaches the desktop's own opener further on. It
// records the arguments of every call, leaves a short-lived orphan behind (the real one double-forks
// into the program that opens the file), and exits with the code last given to SetExitCode.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace testsupport {

class FakeOpener {
  public:
    FakeOpener() : m_strSavedPath(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
        m_tree.Write("bin/xdg-open",
                     "#!/bin/sh\n"
                     "PATH=/usr/bin:/bin\n"
                     "printf '%s:%s\\n' \"$#\" \"$1\" >> \"${0%/*}/../opened\"\n"
                     "( sleep 0.05 & )\n"
                     "read code < \"${0%/*}/../exit_code\"\n"
                     "exit \"$code\"\n");
        chmod(m_tree.Path("bin/xdg-open").c_str(), 0755);
        SetExitCode(0);
        setenv("PATH", m_tree.Path("bin").c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", m_strSavedPath.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    void SetExitCode(int nCode) const { m_tree.Write("exit_code", std::to_string(nCode) + "\n"); }
    // No opener anywhere on PATH.
    void Remove() const { setenv("PATH", m_tree.Path("empty").c_str(), 1); }
    // One "count:first argument" line per call, in the order of the calls.
    std::vector<std::string> Calls() const {
        std::istringstream in(m_tree.Read("opened"));
        std::vector<std::string> vecCalls;
        for (std::string strLine; std::getline(in, strLine);) {
            vecCalls.push_back(strLine);
        }
        return vecCalls;
    }

  private:
    TempTree m_tree;
    std::string m_strSavedPath;
};

// This program's children, read from the children lists of all its threads.
inline std::vector<pid_t> ChildrenOfThisProgram() {
    std::vector<pid_t> vecChildren;
    DIR* pDir = opendir("/proc/self/task");
    if (pDir == nullptr) {
        return vecChildren;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(std::string("/proc/self/task/") + pEntry->d_name + "/children");
        for (pid_t pid = 0; in >> pid;) {
            vecChildren.push_back(pid);
        }
    }
    closedir(pDir);
    return vecChildren;
}

// The state letter of /proc/<pid>/stat ('Z': ended, not collected); 0 when the process is gone.
inline char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string strStat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t nClose = strStat.rfind(')');
    return nClose == std::string::npos || nClose + 2 >= strStat.size() ? 0 : strStat[nClose + 2];
}

}  // namespace testsupport
