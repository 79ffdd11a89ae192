#include "platform/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

class HelperSpawn {
  public:
    HelperSpawn() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
    }
    ~HelperSpawn() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    HelperSpawn(const HelperSpawn&) = delete;
    HelperSpawn& operator=(const HelperSpawn&) = delete;

    int Prepare() {
        int r = posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
        if (r == 0) {
            r = posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
        }
        // The instance lock and the build's pipes must not live on in what the helper opens.
        if (r == 0) {
            r = posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        }
        if (r != 0) {
            return r;
        }
        // Our ignored SIGPIPE and handled SIGCHLD are ours, not the helper's.
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&m_attr, &all);
        posix_spawnattr_setsigmask(&m_attr, &none);
        return posix_spawnattr_setflags(&m_attr,
                                        POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    int Spawn(pid_t& pid, const std::vector<std::string>& argv) const {
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        return posix_spawnp(&pid, args[0], &m_actions, &m_attr, args.data(), environ);
    }

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

}  // namespace

ProgramProcess::~ProgramProcess() {
    if (m_pidfd >= 0) {
        ForgetOwnChild(m_pid);
        Release();
    }
}

bool ProgramProcess::Start(const std::vector<std::string>& argv, std::string* error) {
    if (m_pidfd >= 0 || argv.empty()) {
        if (error) {
            *error = argv.empty() ? "no program named" : "a helper is already watched";
        }
        return false;
    }
    HelperSpawn spawn;
    int r = spawn.Prepare();
    pid_t pid = -1;
    const int pidfd = r != 0 ? -1
                             : StartOwnChild(
                                   [&] {
                                       pid_t child = -1;
                                       r = spawn.Spawn(child, argv);
                                       return r == 0 ? child : -1;
                                   },
                                   pid);
    if (pidfd < 0) {
        if (error) {
            *error = "cannot start " + argv[0] + ": " + std::strerror(r != 0 ? r : errno);
        }
        return false;
    }
    m_pid = pid;
    m_pidfd = pidfd;
    return true;
}

bool ProgramProcess::TryCollect(int& nExitCode) {
    if (m_pidfd < 0 || !CollectOwnChild(m_pid, m_pidfd, nExitCode)) {
        return false;
    }
    Release();
    return true;
}

void ProgramProcess::Release() {
    close(m_pidfd);
    m_pidfd = -1;
    m_pid = -1;
}

}  // namespace platform
