#include "engine/leftover_killer.h"

#include <algorithm>
#include <iterator>

#include "core/containers.h"
#include "engine/kill_build_processes.h"

bool LeftoverKiller::KillAll() {
    return Run(true);
}

bool LeftoverKiller::KillAfterCommand() {
    return Run(false);
}

void LeftoverKiller::Forget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecKnown.clear();  // what the last pass listed stays: it only decides what becomes known
    ++m_nGeneration;
}

bool LeftoverKiller::Run(bool bFull) {
    UltraCArray_T<std::wstring> arrNames;
    std::wstring strTopDir;
    if (!GetBuildProcessNames(arrNames, strTopDir)) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<platform::ProcessSlot> vecKnown;
    unsigned nGeneration;
    {
        // Taken, not copied: a pass running meanwhile on another thread finds none and runs in full.
        std::lock_guard<std::mutex> lock(m_mutex);
        nGeneration = m_nGeneration;
        if (!bFull && start - m_lastFull < m_fullEvery) {
            vecKnown.swap(m_vecKnown);
        }
    }
    bFull = vecKnown.empty();
    KillDescendantProcesses(arrNames);
    std::vector<platform::ProcessSlot> vecSeen;
    const bool bListed = KillProcessesUnderPath(strTopDir, vecKnown, vecSeen);
    platform::ReapAdoptedOrphans();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!bListed || nGeneration != m_nGeneration) {
        return true;
    }
    // A process listed for the first time may not have exec'd its tool yet: only one the last pass
    // listed too is known from now on.
    m_vecKnown.clear();
    std::set_intersection(vecSeen.begin(), vecSeen.end(), m_vecLastSeen.begin(), m_vecLastSeen.end(),
                          std::back_inserter(m_vecKnown));
    m_vecLastSeen.swap(vecSeen);
    if (bFull) {
        m_lastFull = start;
    }
    return true;
}
