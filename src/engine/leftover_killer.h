#pragma once
// The leftover-process passes of one build manager. After a command's end the machine-wide pass
// reads the image only of processes it has not examined before: on a machine with thousands of
// idle processes, one readlink each after every command cost more than the commands themselves.
// A process is examined by the first two passes that list it (a tool forked just before a pass may
// exec just after it), and passed over from then on, as long as its /proc entry is the same (a
// reused id is a new entry). What this gives up: a process listed by two passes that later execs a
// tool under the SDK root is not looked at again until the next full pass, at most fullEvery later.
// Stop, closing, the failure text and a build's first command end always run in full.
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/process.h"

class LeftoverKiller {
  public:
    explicit LeftoverKiller(std::chrono::milliseconds fullEvery = std::chrono::milliseconds(1000))
        : m_fullEvery(fullEvery) {}
    LeftoverKiller(const LeftoverKiller&) = delete;
    LeftoverKiller& operator=(const LeftoverKiller&) = delete;

    // Both passes in full (Stop, closing, the failure text). False when nothing was done.
    bool KillAll();
    // The descendant pass in full, the machine-wide pass over new processes only, unless the last
    // full pass is older than fullEvery.
    bool KillAfterCommand();
    // The next pass runs in full (a build's start).
    void Forget();

  private:
    bool Run(bool bFull);

    const std::chrono::milliseconds m_fullEvery;
    std::mutex m_mutex;  // guards the members below only, never held during a pass
    std::vector<platform::ProcessSlot> m_vecKnown;     // passed over by the next incremental pass
    std::vector<platform::ProcessSlot> m_vecLastSeen;  // what the last pass listed
    std::chrono::steady_clock::time_point m_lastFull;
    unsigned m_nGeneration = 0;
};
