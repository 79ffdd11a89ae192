/*
 * Builds the file actions and attributes that a posix_spawn call reads: the constructor
 * initialises both, Prepare and ChangeDirectory fill them, and Actions and Attr hand them out
 * while the object lives. Each call to Prepare appends further file actions.
 */
#include "platform/spawn_setup.h"

#include <fcntl.h>
#include <signal.h>

namespace platform {

SpawnSetup::SpawnSetup() {
    posix_spawn_file_actions_init(&m_actions);
    posix_spawnattr_init(&m_attr);
}

SpawnSetup::~SpawnSetup() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attr);
}

int SpawnSetup::Prepare(int outFd, bool bErrorToOut, short nGroupFlag) {
    int r = posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
    if (r == 0) {
        r = outFd >= 0 ? posix_spawn_file_actions_adddup2(&m_actions, outFd, 1)
                       : posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (r == 0 && bErrorToOut && outFd >= 0) {
        r = posix_spawn_file_actions_adddup2(&m_actions, outFd, 2);
    }
    // Only the standard descriptors reach the child, also where a library opened one without
    // close-on-exec.
    if (r == 0) {
        r = posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
    }
    // On the first failing file action its error is returned, and the attributes are left at their
    // initial values.
    if (r != 0) {
        return r;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // In the child every signal gets its default disposition and the mask is emptied.
    posix_spawnattr_setsigdefault(&m_attr, &all);
    posix_spawnattr_setsigmask(&m_attr, &none);
    if (nGroupFlag == POSIX_SPAWN_SETPGROUP) {
        // Group 0 makes the child lead a new group whose id is its own pid.
        posix_spawnattr_setpgroup(&m_attr, 0);
    }
    return posix_spawnattr_setflags(
        &m_attr, static_cast<short>(nGroupFlag | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

int SpawnSetup::ChangeDirectory(const std::string& dir) {
    return posix_spawn_file_actions_addchdir_np(&m_actions, dir.c_str());
}

}  // namespace platform
