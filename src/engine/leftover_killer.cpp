#include "engine/leftover_killer.h"

#include <string>

#include "core/containers.h"
#include "engine/kill_build_processes.h"

// The time is taken before the pass: a tool that execs while the pass runs is looked at by the next.
bool LeftoverKiller::KillAll() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastMachineWide = std::chrono::steady_clock::now();
    }
    return KillBuildProcesses();
}

bool LeftoverKiller::KillAfterCommand() {
    if (IsMachineWideDue()) {
        return KillBuildProcesses();
    }
    UltraCArray_T<std::wstring> arrNames;
    std::wstring strTopDir;
    if (!GetBuildProcessNames(arrNames, strTopDir)) {
        return false;
    }
    KillDescendantProcesses(arrNames);
    return true;
}

bool LeftoverKiller::IsMachineWideDue() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (now - m_lastMachineWide < m_machineWideEvery) {
        return false;
    }
    m_lastMachineWide = now;
    return true;
}
