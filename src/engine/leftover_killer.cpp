#include "engine/leftover_killer.h"

#include <string>

#include "core/containers.h"
#include "engine/kill_build_processes.h"
#include "platform/process.h"

namespace {

// Beyond this many ids, reading each one's image costs more than a listing of a busy machine.
constexpr pid_t kMaxIds = 4096;

}  // namespace

bool LeftoverKiller::KillAll() {
    return Run(true);
}

bool LeftoverKiller::KillAfterCommand() {
    return Run(false);
}

void LeftoverKiller::Forget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFullNext = true;
}

bool LeftoverKiller::IncrementalStart(std::chrono::steady_clock::time_point now, pid_t last,
                                      pid_t& first) const {
    if (m_bRunning || m_bFullNext || m_nLastIds < 2 || now - m_lastFull >= m_fullEvery) {
        return false;
    }
    // Ids that went round past the highest one: the span is not a plain range any more.
    first = m_lastIdBefore;
    return first <= m_lastId && m_lastId <= last && last - first <= kMaxIds;
}

void LeftoverKiller::Remember(std::chrono::steady_clock::time_point start, bool bFull, bool bHaveLast,
                              pid_t last) {
    if (!bHaveLast) {
        m_nLastIds = 0;
        return;
    }
    m_lastIdBefore = m_lastId;
    m_lastId = last;
    m_nLastIds = m_nLastIds < 2 ? m_nLastIds + 1 : 2;
    if (bFull) {
        m_lastFull = start;
        m_bFullNext = false;
    }
}

bool LeftoverKiller::Run(bool bFull) {
    UltraCArray_T<std::wstring> arrNames;
    std::wstring strTopDir;
    if (!GetBuildProcessNames(arrNames, strTopDir)) {
        return false;
    }
    // The id is read before anything is looked at: whatever starts later has an id after it.
    const auto start = std::chrono::steady_clock::now();
    pid_t last = 0;
    const bool bHaveLast = platform::ReadLastProcessId(last);
    pid_t first = 0;
    bool bOverlapped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bOverlapped = m_bRunning;
        bFull = bFull || !bHaveLast || !IncrementalStart(start, last, first);
        m_bRunning = true;
    }
    KillDescendantProcesses(arrNames);
    if (bFull) {
        KillProcessesUnderPath(strTopDir);
    } else {
        KillProcessesUnderPathInIds(strTopDir, first, last);
    }
    platform::ReapAdoptedOrphans();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A pass that overlapped another one leaves the record to it.
    if (!bOverlapped) {
        m_bRunning = false;
        Remember(start, bFull, bHaveLast, last);
    }
    return true;
}
