#pragma once
// When the leftover passes of one build manager run. The pass over this program's own descendants is
// cheap (0.04 ms) and runs after every command's end. The machine-wide pass reads the image of every
// process on the machine (bench/build_engine_bench: 0.3 ms with 120 processes, 10 ms with 3000 more
// idle ones of the same user); it runs at a build's start and end, at Stop, closing and the failure
// text, and after a command's end only once the last one is a second old, so a build of many short
// commands does not pay for every process of the machine after each one.
#include <chrono>
#include <mutex>

class LeftoverKiller {
  public:
    explicit LeftoverKiller(std::chrono::milliseconds machineWideEvery = std::chrono::milliseconds(1000))
        : m_machineWideEvery(machineWideEvery) {}
    LeftoverKiller(const LeftoverKiller&) = delete;
    LeftoverKiller& operator=(const LeftoverKiller&) = delete;

    // Both passes. False when nothing was done (the tool path has no common directory).
    bool KillAll();
    // The descendant pass; the machine-wide pass too once the last one is machineWideEvery old.
    bool KillAfterCommand();

  private:
    bool IsMachineWideDue();

    const std::chrono::milliseconds m_machineWideEvery;
    std::mutex m_mutex;  // guards m_lastMachineWide only, never held during a pass
    std::chrono::steady_clock::time_point m_lastMachineWide;
};
