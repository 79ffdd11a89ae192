#pragma once
// Child processes of the build, and the machine's process list.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Wakes a thread waiting in ChildProcess::Wait from any other thread.
class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Set();
    bool IsValid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

  private:
    int m_fd = -1;
};

enum class GroupSignal { Terminate, Kill };

// `/bin/sh -c command` as the leader of its own process group: stdin /dev/null, stdout and stderr on
// one pipe, no other inherited descriptor, default signal dispositions. One child per object. Not
// thread-safe: one thread owns it after Start.
class ChildProcess {
  public:
    ChildProcess() = default;
    // A child still running is killed with its group and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the shell in dir (a directory that cannot be entered is a failure) with exactly env
    // ("NAME=value"; empty: the program's own). False, with the reason in error, when nothing was
    // started.
    bool Start(const std::string& command, const std::string& dir, const std::vector<std::string>& env,
               std::string* error = nullptr);

    // Waits at most timeoutMs (-1: no limit) until output can be read (or the pipe reached its end),
    // the child has ended, or wake was set. Returns a mask of kOutput, kExited, kWoken; 0 on timeout.
    static constexpr unsigned kOutput = 1;
    static constexpr unsigned kExited = 2;
    static constexpr unsigned kWoken = 4;
    unsigned Wait(int timeoutMs, const WakeEvent* wake = nullptr);

    // >0: bytes read; 0: every writer closed the pipe (it is then closed here); -1: nothing now.
    long ReadOutput(char* buffer, std::size_t size);
    // Bytes waiting in the pipe now; 0 when it is closed or cannot be asked.
    std::size_t PendingOutputBytes() const;

    bool HasExited();
    bool IsPipeOpen() const { return m_pipeFd >= 0; }
    void ClosePipe();

    // Signals the whole process group; only while the leader is not reaped, so the group id cannot
    // have been reused.
    bool SignalGroup(GroupSignal sig);

    // Waits for the leader to end and collects it. True when it was collected (also by someone else).
    bool Reap();

    // Once the leader is collected: waits at most timeoutMs until no process of its group is left,
    // collecting the members this program adopted (an ended member stays in its group until it is
    // collected). It only asks: the group id stays taken while a member is left. True when empty.
    bool WaitGroupGone(int timeoutMs);

    pid_t Pid() const { return m_pid; }
    bool IsReaped() const { return m_bReaped; }

  private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_pipeFd = -1;
    bool m_bExited = false;
    bool m_bReaped = false;
};

struct ProcessEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgid = 0;         // process group id
    pid_t sid = 0;          // session id
    uid_t uid = 0;          // owner of /proc/<pid>: the effective user, or root when not dumpable
    std::string imagePath;  // readlink of /proc/<pid>/exe; empty when it cannot be read
};

pid_t CurrentProcessId();
pid_t CurrentSessionId();
uid_t CurrentUserId();

// Every process listed in /proc, in ascending id order.
std::vector<ProcessEntry> ListProcesses();
// This program's descendants, at most maxDepth generations down (children are 1), read from the
// children lists of every thread. False when the kernel keeps no such lists: list all processes then.
bool ListDescendants(int maxDepth, std::vector<ProcessEntry>& out);
// Signals every process group of this program's descendants that lies in its session, its own group
// excepted: the build commands' groups and the tools they left behind, never a desktop helper (it
// leads a session of its own). For an end that cannot wait for the threads that own those commands.
void SignalDescendantGroups(GroupSignal sig);
// Id and image path of every process whose image can be read: one readlink each, nothing else.
// False when /proc cannot be listed.
struct ProcessImage {
    pid_t pid = 0;
    std::string imagePath;
};
bool ListProcessImages(std::vector<ProcessImage>& out);
bool ReadProcessEntry(pid_t pid, ProcessEntry& entry);
// The real user id from /proc/<pid>/status (dearer to read than ProcessEntry::uid).
bool ReadRealUserId(pid_t pid, uid_t& uid);

// The path with every symlink resolved, as image paths are reported; empty when it does not exist.
std::string RealPath(const std::string& path);

// The process runs this program: its image is this program's executable file or a file with the
// same content (a copy of the program beside or below the first).
bool IsSameProgram(pid_t pid);

// SIGKILL through a pidfd, sent only when the process still runs the image imagePath. Waits at most
// waitMs for it to end and collects it when it was an orphan this program adopted. False when it was
// not signalled.
bool KillProcessIfImage(pid_t pid, const std::string& imagePath, int waitMs);

// Adopted orphans stay descendants of this program (PR_SET_CHILD_SUBREAPER).
bool BecomeChildSubreaper();

// Collects ended children that this program did not start through ChildProcess (orphans adopted
// as subreaper), each by its own id: never waitpid(-1), which would take a runner's child.
void ReapAdoptedOrphans();

// True for a process this program started through ChildProcess and has not collected yet.
bool IsOwnShellChild(pid_t pid);

// Every child this layer starts and its starter collects. fnSpawn starts one as the leader of a
// process group of its own (or a session) and returns its id (-1: none) while the orphan reaper is
// held off, so a child that ends at once is never taken for an orphan. Returns a pidfd (readable
// once the child ended) and the id in pid; -1 when nothing runs (a child without a pidfd is killed
// with its group and collected).
int StartOwnChild(const std::function<pid_t()>& fnSpawn, pid_t& pid);
// Collects an own child that has ended, without waiting: false while it runs. nExitCode is its exit
// code, 128 + the signal that ended it, or -1 when someone else collected it.
bool CollectOwnChild(pid_t pid, int pidfd, int& nExitCode);
// An own child nobody will watch any more: the orphan reaper collects it once it ends.
void ForgetOwnChild(pid_t pid);

}  // namespace platform
