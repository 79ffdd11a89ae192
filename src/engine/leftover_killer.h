#pragma once
// The leftover-process passes of one build manager. After a command's end the machine-wide pass
// looks only at the processes started since the pass before the last one: the ids the kernel gave
// out meanwhile. On a machine with thousands of idle processes, listing /proc and reading every
// image after each command cost more than the commands themselves.
// Every new process is looked at by two passes (a tool forked just before a pass may exec just after
// it). A reused id is a new process and is looked at too.
// What this gives up: a process that two passes have looked at and that later execs a tool under
// the SDK root is not seen until the next full pass, at most fullEvery later. Stop, closing, the
// failure text, a build's first command end, a pass after fullEvery, and a pass whose ids went
// round past the highest id or span more than a listing would cost, always run in full.
#include <sys/types.h>

#include <chrono>
#include <mutex>

class LeftoverKiller {
  public:
    explicit LeftoverKiller(std::chrono::milliseconds fullEvery = std::chrono::milliseconds(1000))
        : m_fullEvery(fullEvery) {}
    LeftoverKiller(const LeftoverKiller&) = delete;
    LeftoverKiller& operator=(const LeftoverKiller&) = delete;

    // Both passes in full (Stop, closing, the failure text). False when nothing was done.
    bool KillAll();
    // The descendant pass in full, the machine-wide pass over new processes only when it can.
    bool KillAfterCommand();
    // The next pass runs in full (a build's start).
    void Forget();

  private:
    bool Run(bool bFull);
    // The first id of the ids to look at, when the pass may be incremental.
    bool IncrementalStart(std::chrono::steady_clock::time_point now, pid_t last, pid_t& first) const;
    void Remember(std::chrono::steady_clock::time_point start, bool bFull, bool bHaveLast, pid_t last);

    const std::chrono::milliseconds m_fullEvery;
    std::mutex m_mutex;  // guards the members below only, never held during a pass
    bool m_bRunning = false;
    bool m_bFullNext = false;
    int m_nLastIds = 0;                // how many of the two below are set
    pid_t m_lastId = 0;                // the last id given out when the last pass started
    pid_t m_lastIdBefore = 0;          // the same for the pass before it
    std::chrono::steady_clock::time_point m_lastFull;
};
