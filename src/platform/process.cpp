/*
 * Starts each build command as a shell in a process group of its own, follows its output through a
 * pipe and its end through a pidfd, and reads /proc to list processes, descendants and executable
 * images. A ChildProcess is driven as Start, then Wait and ReadOutput until the pipe ends and the
 * child has exited, then Reap and, if needed, WaitGroupGone. The destructor kills and reaps a
 * child still running. All of it shares g_ownChildren under g_childrenMutex: StartOwnChild adds a
 * pid while the spawn runs, Reap, CollectOwnChild and ForgetOwnChild remove it, and
 * ReapAdoptedOrphans and KillProcessIfImage leave any pid still in it to its starter.
 * WaitGroupGone calls ReapAdoptedOrphans because group members this program adopted as subreaper
 * stay in the group until they are collected.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/spawn_setup.h"

// Passed to the shell in place of envp when Start gets an empty env, so the child inherits this
// program's environment.
extern char** environ;

namespace platform {

namespace {

// Upper bound of the doubling pause in WaitGroupGone: the pauses run 1, 2, 4, 8, 10, 10... ms.
constexpr std::chrono::milliseconds kMaxGroupPause(10);
// Deeper than any build's tree of processes, as the leftover pass walks it.
constexpr int kMaxDescendantDepth = 100;

// Children started through ChildProcess and not yet collected. The orphan reaper skips them; spawning
// and collecting hold the lock so a pid is never taken by the wrong party.
std::mutex g_childrenMutex;
// Filled only by StartOwnChild; emptied by Reap, CollectOwnChild and ForgetOwnChild, each under
// the mutex.
std::set<pid_t> g_ownChildren;

// Direct system calls: the C library's declarations of these lack C linkage in some versions.
int PidfdOpen(pid_t pid) {
    // Flags 0; returns -1 with errno set when the pidfd cannot be made, for instance when the
    // process no longer exists.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int sig) {
    // With no siginfo and no flags, the signal arrives as from kill, but it reaches only the
    // process the pidfd was opened for.
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Resetting to -1 makes a second call a no-op, so ClosePipe followed by the destructor closes the
// descriptor once.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// /proc files are produced whole by the first read when the buffer is large enough, so a short
// read is the end: this saves a second system call per file on every process scan.
bool ReadSmallFile(const std::string& path, std::string& out) {
    // Example: a 5000-byte file is read as 4096 bytes, which loops, then 904, which ends with
    // true. A read of exactly 4096 loops and the next read returns 0, also true; an error other
    // than EINTR returns false with what was read so far.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves out as it was.
    out.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (n != static_cast<ssize_t>(sizeof(buffer))) {
            close(fd);
            return n >= 0;
        }
    }
}

// Most image paths fit the stack buffer: no allocation per process on a scan of the machine.
bool ReadLinkAt(int dirFd, const char* path, std::string& out) {
    char buffer[4096];
    // readlinkat writes no terminator and cuts the target silently: a result that fills the buffer
    // may be cut, so it is read again into a larger one.
    ssize_t n = readlinkat(dirFd, path, buffer, sizeof(buffer));
    if (n < 0) {
        return false;
    }
    if (static_cast<std::size_t>(n) < sizeof(buffer)) {
        out.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Starts at 4096 and is doubled before the first use: a 5000-byte target is read with 8192
    // bytes and returns 5000, which fits.
    std::vector<char> large(sizeof(buffer));
    for (;;) {
        large.resize(large.size() * 2);
        n = readlinkat(dirFd, path, large.data(), large.size());
        if (n < 0) {
            return false;
        }
        if (static_cast<std::size_t>(n) < large.size()) {
            out.assign(large.data(), static_cast<std::size_t>(n));
            return true;
        }
    }
}

bool ReadLink(const std::string& path, std::string& out) {
    return ReadLinkAt(AT_FDCWD, path.c_str(), out);
}

std::string ProcPath(pid_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The fields of /proc/<pid>/stat that follow the command name: state letter, parent, process group
// and session.
struct StatFields {
    char state = 0;
    pid_t ppid = 0;
    pid_t pgid = 0;
    pid_t sid = 0;
};

// The command name in /proc/<pid>/stat may hold spaces and parentheses: fields resume after the
// last ')' (state, parent, group, session).
bool ParseStat(const std::string& stat, StatFields& fields) {
    // Example: "7 (a) b) S 1 7 7 ..." is cut after the second ')', leaving " S 1 7 7", so a ')'
    // inside the name cannot shift the fields.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    const char* p = stat.c_str() + close + 1;
    long parent = 0;
    long group = 0;
    long session = 0;
    char st = 0;
    // Fewer than four converted fields, such as a cut line, make the whole parse fail and leave
    // fields untouched.
    if (std::sscanf(p, " %c %ld %ld %ld", &st, &parent, &group, &session) != 4) {
        return false;
    }
    fields.state = st;
    fields.ppid = static_cast<pid_t>(parent);
    fields.pgid = static_cast<pid_t>(group);
    fields.sid = static_cast<pid_t>(session);
    return true;
}

bool ReadStat(pid_t pid, StatFields& fields) {
    std::string stat;
    return ReadSmallFile(ProcPath(pid, "stat"), stat) && ParseStat(stat, fields);
}

// True only when fd is readable within timeoutMs (-1: no limit, 0: just ask); a pidfd becomes
// readable once its process has ended. Timeouts and errors other than EINTR give false.
bool PollFd(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

std::string ErrnoText(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

// Non-blocking, so Set never blocks on a full counter; if creation fails, m_fd is -1, IsValid is
// false and Wait leaves the event out.
WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    CloseFd(m_fd);
}

void WakeEvent::Set() {
    std::uint64_t one = 1;
    // Adds one to the counter, which keeps the descriptor readable until Wait reads it back to
    // zero.
    ssize_t r = write(m_fd, &one, sizeof(one));
    (void)r;  // a full counter is still set
}

ChildProcess::~ChildProcess() {
    // The group is killed first because Reap blocks until the leader ends.
    if (m_pid > 0 && !m_bReaped) {
        SignalGroup(GroupSignal::Kill);
        Reap();
    }
    ClosePipe();
    CloseFd(m_pidfd);
}

bool ChildProcess::Start(const std::string& command, const std::string& dir,
                         const std::vector<std::string>& env, std::string* error) {
    // m_pid stays set after the child is reaped, so an object starts at most one child in its
    // lifetime.
    if (m_pid > 0) {
        if (error) {
            *error = "a child is already running";
        }
        return false;
    }
    int fds[2];
    // Both ends close on exec; the write end reaches the child only through the spawn actions
    // prepared below.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) {
            *error = ErrnoText("pipe", errno);
        }
        return false;
    }
    SpawnSetup setup;
    // Each step runs only while r is 0, and r then carries the failing step's error number into
    // the message below.
    int r = setup.Prepare(fds[1], true, POSIX_SPAWN_SETPGROUP);
    if (r == 0) {
        r = setup.ChangeDirectory(dir);
    }

    // The pointers stay valid because env is held by the caller for the whole call.
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                    nullptr};

    pid_t pid = -1;
    int pidfd = -1;
    if (r == 0) {
        // The spawn runs inside StartOwnChild, under the lock the orphan reaper takes, so a shell
        // that ends at once is left to its starter. r is captured by reference: a posix_spawn
        // failure stays in r, while a pidfd failure after a good spawn leaves r 0 and is read from
        // errno.
        pidfd = StartOwnChild(
            [&] {
                pid_t child = -1;
                r = posix_spawn(&child, "/bin/sh", setup.Actions(), setup.Attr(), argv,
                                env.empty() ? environ : envp.data());
                return r == 0 ? child : -1;
            },
            pid);
        if (pidfd < 0 && r == 0) {
            r = errno;
        }
    }
    // Closed on every path: as long as this program held a write end, the read end would never
    // report end of file.
    close(fds[1]);
    if (pidfd < 0) {
        close(fds[0]);
        if (error) {
            *error = ErrnoText(("cannot start /bin/sh in " + dir).c_str(), r);
        }
        return false;
    }
    // Non-blocking, so ReadOutput returns -1 on an empty pipe instead of blocking the owning
    // thread.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // A roomier pipe lets a flooding tool run on while the reader hands a block on; where the
    // user's pipe allowance is used up the call fails and the default size stays.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    // The members change only on success; a failed Start leaves the object as it was.
    m_pid = pid;
    m_pidfd = pidfd;
    m_pipeFd = fds[0];
    m_bExited = false;
    m_bReaped = false;
    return true;
}

// The pollfd array holds up to three entries in varying order; the indices record which slot
// belongs to which source, with -1 for one left out.
unsigned ChildProcess::Wait(int timeoutMs, const WakeEvent* wake) {
    pollfd fds[3];
    int n = 0;
    int pipeIdx = -1;
    int childIdx = -1;
    int wakeIdx = -1;
    if (m_pipeFd >= 0) {
        pipeIdx = n;
        fds[n++] = {m_pipeFd, POLLIN, 0};
    }
    // Once the exit has been seen the pidfd is no longer polled: it stays readable for good and
    // would end every poll at once.
    if (m_pidfd >= 0 && !m_bExited) {
        childIdx = n;
        fds[n++] = {m_pidfd, POLLIN, 0};
    }
    if (wake && wake->IsValid()) {
        wakeIdx = n;
        fds[n++] = {wake->Fd(), POLLIN, 0};
    }
    // An exit seen earlier is reported again, also on timeout; a failed or interrupted poll
    // returns like a timeout.
    unsigned result = m_bExited ? kExited : 0;
    int r = poll(fds, static_cast<nfds_t>(n), timeoutMs);
    if (r <= 0) {
        return result;
    }
    // Any revents counts, including POLLHUP once every writer is gone, so kOutput also marks the
    // end; ReadOutput then returns 0.
    if (pipeIdx >= 0 && fds[pipeIdx].revents != 0) {
        result |= kOutput;
    }
    if (childIdx >= 0 && fds[childIdx].revents != 0) {
        m_bExited = true;
        result |= kExited;
    }
    if (wakeIdx >= 0 && fds[wakeIdx].revents != 0) {
        std::uint64_t count;
        // Reading resets the eventfd counter to zero, so one Wait takes any number of earlier Set
        // calls; it cannot block, the event being non-blocking.
        ssize_t got = read(wake->Fd(), &count, sizeof(count));
        (void)got;
        result |= kWoken;
    }
    return result;
}

long ChildProcess::ReadOutput(char* buffer, std::size_t size) {
    if (m_pipeFd < 0) {
        return 0;
    }
    for (;;) {
        ssize_t n = read(m_pipeFd, buffer, size);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return -1;
        }
        // End of file and any error other than EAGAIN both close the pipe, after which Wait stops
        // polling it and every call returns 0.
        ClosePipe();
        return 0;
    }
}

std::size_t ChildProcess::PendingOutputBytes() const {
    int nBytes = 0;
    // FIONREAD gives the bytes now queued in the pipe without reading them.
    if (m_pipeFd < 0 || ioctl(m_pipeFd, FIONREAD, &nBytes) != 0 || nBytes < 0) {
        return 0;
    }
    return static_cast<std::size_t>(nBytes);
}

bool ChildProcess::HasExited() {
    // A zero-timeout poll of the pidfd; after Reap the pidfd is closed, and m_bReaped alone keeps
    // the answer true.
    if (!m_bExited && m_pidfd >= 0 && PollFd(m_pidfd, 0)) {
        m_bExited = true;
    }
    return m_bExited || m_bReaped;
}

void ChildProcess::ClosePipe() {
    CloseFd(m_pipeFd);
}

bool ChildProcess::SignalGroup(GroupSignal sig) {
    if (m_pid <= 0 || m_bReaped) {
        return false;
    }
    // The negative id addresses the whole group whose id is the leader's pid, reaching commands
    // the shell started in that group.
    return kill(-m_pid, sig == GroupSignal::Kill ? SIGKILL : SIGTERM) == 0;
}

bool ChildProcess::Reap() {
    if (m_pid <= 0) {
        return false;
    }
    if (m_bReaped) {
        return true;
    }
    // Blocks on the pidfd outside the lock, so other threads can start and collect children
    // meanwhile; the waitid under the lock then finds the leader already ended.
    PollFd(m_pidfd, -1);
    m_bExited = true;
    {
        std::lock_guard<std::mutex> lock(g_childrenMutex);
        siginfo_t info{};
        int r;
        do {
            r = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd), &info, WEXITED);
        } while (r < 0 && errno == EINTR);
        // ECHILD: someone collected it already; either way the pid is free now.
        g_ownChildren.erase(m_pid);
    }
    m_bReaped = true;
    CloseFd(m_pidfd);
    return true;
}

bool ChildProcess::WaitGroupGone(int timeoutMs) {
    if (m_pid <= 0 || !m_bReaped) {
        return false;
    }
    // Signal 0 only checks; ESRCH means no process of the group is left, while EPERM for a member
    // of another user counts as not empty.
    const auto isEmpty = [this] { return kill(-m_pid, 0) != 0 && errno == ESRCH; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Killed members are gone within a few milliseconds; nothing tells when a member adopted by
    // another process is collected, so the group is asked again after a short pause.
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, kMaxGroupPause)) {
        if (isEmpty()) {
            return true;
        }
        // Collecting adopted zombies can empty the group, hence the second check before any pause.
        ReapAdoptedOrphans();
        if (isEmpty()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // Never sleeps past the deadline: with 25 ms the pauses are 1, 2, 4, 8 and 10 ms, then one
        // last pair of checks before false.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
}

pid_t CurrentProcessId() {
    return getpid();
}

pid_t CurrentSessionId() {
    return getsid(0);
}

uid_t CurrentUserId() {
    return getuid();
}

bool ReadProcessEntry(pid_t pid, ProcessEntry& entry) {
    StatFields fields;
    if (!ReadStat(pid, fields)) {
        return false;
    }
    struct stat st;
    // The empty leaf names the /proc/<pid>/ directory itself, whose owner supplies uid.
    if (stat(ProcPath(pid, "").c_str(), &st) != 0) {
        return false;
    }
    entry.pid = pid;
    entry.ppid = fields.ppid;
    entry.pgid = fields.pgid;
    entry.sid = fields.sid;
    entry.uid = st.st_uid;
    // Cleared because the entry may be reused; an unreadable exe link leaves it empty without
    // failing the entry.
    entry.imagePath.clear();
    ReadLink(ProcPath(pid, "exe"), entry.imagePath);
    return true;
}

bool ReadRealUserId(pid_t pid, uid_t& uid) {
    std::string status;
    if (!ReadSmallFile(ProcPath(pid, "status"), status)) {
        return false;
    }
    // The leading newline anchors the match to the start of a line; the first number after "Uid:"
    // is the real user id, and strtoul skips the tab before it.
    std::size_t pos = status.find("\nUid:");
    if (pos == std::string::npos) {
        return false;
    }
    uid = static_cast<uid_t>(std::strtoul(status.c_str() + pos + 5, nullptr, 10));
    return true;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> result;
    DIR* dir = opendir("/proc");
    if (!dir) {
        return result;
    }
    while (dirent* d = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        // Names of /proc that are not wholly a positive number, such as "self", are skipped; a
        // process that ends before it is read drops out.
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        ProcessEntry entry;
        if (ReadProcessEntry(static_cast<pid_t>(pid), entry)) {
            result.push_back(std::move(entry));
        }
    }
    closedir(dir);
    std::sort(result.begin(), result.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return result;
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result, which is freed once copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        return std::string();
    }
    std::string result(resolved);
    free(resolved);
    return result;
}

bool KillProcessIfImage(pid_t pid, const std::string& imagePath, int waitMs) {
    // Never kills this program itself.
    if (pid <= 0 || pid == getpid()) {
        return false;
    }
    int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        return false;
    }
    // The pidfd pins the process: if it is still alive after the image check, the check read it and
    // not a newcomer that reused the id.
    std::string image;
    bool bSame = ReadLink(ProcPath(pid, "exe"), image) && image == imagePath && !PollFd(pidfd, 0);
    bool bSent = bSame && PidfdSendSignal(pidfd, SIGKILL) == 0;
    // Only a process that ended within waitMs is collected, and only when it is not a ChildProcess
    // child; for a process that is not this program's child, waitid just fails.
    if (bSent && PollFd(pidfd, waitMs)) {
        std::lock_guard<std::mutex> lock(g_childrenMutex);
        if (g_ownChildren.count(pid) == 0) {
            siginfo_t info{};
            waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
        }
    }
    close(pidfd);
    return bSent;
}

bool BecomeChildSubreaper() {
    return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

namespace {

// Children of every thread of the process whose /proc directory is procDir ("/proc/self" for this
// program), appended to out. False when no thread's children list could be read.
bool ReadChildren(const std::string& procDir, std::vector<pid_t>& out) {
    DIR* dir = opendir((procDir + "/task").c_str());
    if (!dir) {
        return false;
    }
    bool bRead = false;
    std::string text;
    while (dirent* d = readdir(dir)) {
        // "." and ".." are skipped, as are threads whose list cannot be read; the result is false
        // only when no thread's list was read.
        if (d->d_name[0] == '.' || !ReadSmallFile(procDir + "/task/" + d->d_name + "/children", text)) {
            continue;
        }
        bRead = true;
        const char* p = text.c_str();
        char* end = nullptr;
        // The list is space-separated ids; the loop ends when strtol converts no digits, which
        // leaves end equal to p.
        for (long pid = std::strtol(p, &end, 10); end != p; pid = std::strtol(p, &end, 10)) {
            out.push_back(static_cast<pid_t>(pid));
            p = end;
        }
    }
    closedir(dir);
    return bRead;
}

std::vector<pid_t> ListOwnChildren() {
    std::vector<pid_t> result;
    ReadChildren("/proc/self", result);
    return result;
}

bool SameFileContent(int fdA, int fdB) {
    struct stat stA;
    struct stat stB;
    if (fstat(fdA, &stA) != 0 || fstat(fdB, &stB) != 0) {
        return false;
    }
    // The same device and inode means the same file, with no need to read it.
    if (stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino) {
        return true;
    }
    if (stA.st_size != stB.st_size) {
        return false;
    }
    std::vector<char> bufA(1 << 16);
    std::vector<char> bufB(bufA.size());
    for (off_t offset = 0; offset < stA.st_size;) {
        const ssize_t nA = pread(fdA, bufA.data(), bufA.size(), offset);
        const ssize_t nB = pread(fdB, bufB.data(), bufB.size(), offset);
        // A read of 0 or less, as when a file shrinks after fstat, or blocks of different length
        // count as different content.
        if (nA <= 0 || nA != nB || std::memcmp(bufA.data(), bufB.data(), static_cast<std::size_t>(nA)) != 0) {
            return false;
        }
        offset += nA;
    }
    return true;
}

}  // namespace

// Breadth-first over the tree, one generation per pass; the children of the last allowed
// generation are not read. maxDepth 0 returns true with out empty.
bool ListDescendants(int maxDepth, std::vector<ProcessEntry>& out) {
    out.clear();
    std::vector<pid_t> level;
    if (!ReadChildren("/proc/self", level)) {
        return false;
    }
    std::set<pid_t> seen;
    for (int depth = 1; depth <= maxDepth && !level.empty(); ++depth) {
        std::vector<pid_t> next;
        for (pid_t pid : level) {
            ProcessEntry entry;
            // seen keeps a pid reached twice while the tree changes during the walk from being
            // listed twice; processes gone by now are skipped.
            if (!seen.insert(pid).second || !ReadProcessEntry(pid, entry)) {
                continue;
            }
            out.push_back(std::move(entry));
            if (depth < maxDepth) {
                ReadChildren("/proc/" + std::to_string(pid), next);
            }
        }
        level.swap(next);
    }
    std::sort(out.begin(), out.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return true;
}

void SignalDescendantGroups(GroupSignal sig) {
    std::vector<ProcessEntry> descendants;
    ListDescendants(kMaxDescendantDepth, descendants);
    const pid_t ownGroup = getpgrp();
    const pid_t ownSession = getsid(0);
    // A set, so each group is signalled once however many descendants it holds.
    std::set<pid_t> groups;
    for (const ProcessEntry& entry : descendants) {
        if (entry.sid == ownSession && entry.pgid > 0 && entry.pgid != ownGroup) {
            groups.insert(entry.pgid);
        }
    }
    for (const pid_t group : groups) {
        kill(-group, sig == GroupSignal::Kill ? SIGKILL : SIGTERM);
    }
}

bool ListProcessImages(std::vector<ProcessImage>& out) {
    out.clear();
    DIR* dir = opendir("/proc");
    if (!dir) {
        return false;
    }
    const int procFd = dirfd(dir);
    char path[32];
    ProcessImage image;
    while (dirent* d = readdir(dir)) {
        // DT_UNKNOWN is let through because some file systems report no type; the readlink then
        // decides.
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) {
            continue;
        }
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        // 32 bytes hold the longest "<long>/exe": 20 characters for the number plus "/exe" and the
        // terminator.
        std::snprintf(path, sizeof(path), "%ld/exe", pid);
        if (ReadLinkAt(procFd, path, image.imagePath)) {
            image.pid = static_cast<pid_t>(pid);
            out.push_back(image);
        }
    }
    closedir(dir);
    std::sort(out.begin(), out.end(),
              [](const ProcessImage& a, const ProcessImage& b) { return a.pid < b.pid; });
    return true;
}

bool IsSameProgram(pid_t pid) {
    if (pid == getpid()) {
        return true;
    }
    const int fdSelf = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const int fdOther = open(ProcPath(pid, "exe").c_str(), O_RDONLY | O_CLOEXEC);
    // A process whose exe link cannot be opened, such as one of another user, counts as a
    // different program.
    const bool bSame = fdSelf >= 0 && fdOther >= 0 && SameFileContent(fdSelf, fdOther);
    if (fdSelf >= 0) {
        close(fdSelf);
    }
    if (fdOther >= 0) {
        close(fdOther);
    }
    return bSame;
}

void ReapAdoptedOrphans() {
    // /proc is read before the lock is taken, which holds the lock only for the pid checks and
    // collections.
    std::vector<pid_t> children = ListOwnChildren();
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    for (pid_t pid : children) {
        StatFields fields;
        // Only zombies not started through ChildProcess are collected, each by its own pid and
        // without waiting.
        if (g_ownChildren.count(pid) != 0 || !ReadStat(pid, fields) || fields.state != 'Z') {
            continue;
        }
        waitpid(pid, nullptr, WNOHANG);
    }
}

bool IsOwnShellChild(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    return g_ownChildren.count(pid) != 0;
}

int StartOwnChild(const std::function<pid_t()>& fnSpawn, pid_t& pid) {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    // The spawn runs under the lock, so the orphan reaper cannot collect the new child before its
    // pid is in the set.
    pid = fnSpawn();
    if (pid <= 0) {
        return -1;
    }
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        const int err = errno;
        // The child is killed with its group and collected at once, and errno is restored so the
        // caller reports the pidfd failure; pid still holds the dead child's id, so callers go by
        // the return value.
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        errno = err;
        return -1;
    }
    g_ownChildren.insert(pid);
    return pidfd;
}

bool CollectOwnChild(pid_t pid, int pidfd, int& nExitCode) {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    siginfo_t info{};
    int r;
    do {
        r = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    } while (r < 0 && errno == EINTR);
    // info is zeroed first because WNOHANG with the child still running returns 0 and leaves
    // si_pid 0.
    if (r == 0 && info.si_pid == 0) {
        return false;
    }
    g_ownChildren.erase(pid);
    if (r != 0) {
        nExitCode = -1;
    } else {
        // Example: exit(3) gives 3; death by SIGKILL (9) gives 137. A failed waitid, as when
        // someone else collected the child, gives -1.
        nExitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    return true;
}

void ForgetOwnChild(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    // Once out of the set, the child is collected by ReapAdoptedOrphans after it ends.
    g_ownChildren.erase(pid);
}

}  // namespace platform
