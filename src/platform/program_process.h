#pragma once
// A desktop helper run by its argument vector and watched for its end without blocking.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// argv[0] is looked up on the program's own PATH and runs with the program's own environment, never
// through a shell: every argument reaches it as it stands. It leads a session of its own (what it
// opens for the user is no build tool), stdin and stdout are /dev/null (standard output carries the
// log's echo), standard error is shared. The orphan reaper leaves it to this object.
class ProgramProcess {
  public:
    ProgramProcess() = default;
    // A helper still running is left to run: what it opens belongs to the user. The orphan reaper
    // collects it once it ends.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // False, with the reason in error, when nothing was started (argv[0] not found, for one).
    bool Start(const std::vector<std::string>& argv, std::string* error = nullptr);
    // Readable once the helper has ended; -1 when none is watched.
    int ExitFd() const { return m_pidfd; }
    // Collects a helper that has ended, without waiting: false while it runs. nExitCode is its exit
    // code, or 128 + the signal that ended it.
    bool TryCollect(int& nExitCode);

  private:
    void Release();

    pid_t m_pid = -1;
    int m_pidfd = -1;
};

}  // namespace platform
