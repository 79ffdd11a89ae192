#pragma once
// What every child of the program starts with: standard input from /dev/null, no descriptor of ours
// beyond the standard ones, default signal dispositions and nothing blocked (our ignored SIGPIPE,
// SIGXFSZ and handled SIGCHLD are ours alone).
#include <spawn.h>

#include <string>

namespace platform {

class SpawnSetup {
  public:
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard output goes to outFd (/dev/null when -1), standard error too when bErrorToOut and
    // otherwise stays the program's own. nGroupFlag: POSIX_SPAWN_SETPGROUP (a group of its own) or
    // POSIX_SPAWN_SETSID (a session of its own). 0 or an errno value.
    int Prepare(int outFd, bool bErrorToOut, short nGroupFlag);
    // The child starts in dir; a folder it cannot enter fails the spawn.
    int ChangeDirectory(const std::string& dir);

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attr() const { return &m_attr; }

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

}  // namespace platform
