/*
 * Starts a helper with posix_spawnp, using a SpawnSetup that sends stdin and stdout to /dev/null
 * and gives the child its own session, and keeps the pid and descriptor that StartOwnChild yields.
 * TryCollect and the destructor pass them on to CollectOwnChild or ForgetOwnChild. Release closes
 * the descriptor and resets both members to -1, so Start can run again only after a collection.
 */
#include "platform/program_process.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"
#include "platform/spawn_setup.h"

extern char** environ;

namespace platform {

namespace {

int SpawnHelper(const SpawnSetup& setup, pid_t& pid, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // The argument list handed to posix_spawnp must end with a null pointer.
    args.push_back(nullptr);
    return posix_spawnp(&pid, args[0], setup.Actions(), setup.Attr(), args.data(), environ);
}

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
    SpawnSetup setup;
    int r = setup.Prepare(-1, false, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // When Prepare failed nothing is spawned, and r keeps its errno value for the message.
    const int pidfd = r != 0 ? -1
                             : StartOwnChild(
                                   [&] {
                                       pid_t child = -1;
                                       r = SpawnHelper(setup, child, argv);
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
