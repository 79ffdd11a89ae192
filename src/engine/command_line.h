#pragma once
// The general runner: one build command at a time as a child process, its output read on a reader
// thread of its own and delivered through OnOutput.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ChildProcess;
}

constexpr int CMD_OUTPUT_DATA = 1;
constexpr int CMD_OUTPUT_END = 2;

// The runner's record of one running command.
struct CommandLineCommand;

// Lives on the reader thread's stack for the duration of one OnOutput call only.
struct _CMD_OUTPUT_STRU_ {
    const char* pData =
        nullptr;  // chunk in the tools' codeset, followed by at least one zero byte; null for the end
    std::uint32_t dwSize = 0;  // 1..4095 bytes for a chunk (zero bytes included); 0 for the end
    int nType = 0;             // CMD_OUTPUT_DATA or CMD_OUTPUT_END
    // The command the chunk came from, so OnOutput can read on past it (ReadOnToLineEnd); null in a
    // chunk the runner did not deliver.
    CommandLineCommand* pCommand = nullptr;
};

class CCommandLine {
  public:
    static constexpr std::size_t kMaxCommandChars = 2028;
    static constexpr std::size_t kChunkBytes = 4095;

    CCommandLine();
    // Stops the running command and joins every reader thread. A derived class whose OnOutput
    // override touches its own members must call StopAndWait() first in its own destructor.
    virtual ~CCommandLine();
    CCommandLine(const CCommandLine&) = delete;
    CCommandLine& operator=(const CCommandLine&) = delete;

    // Runs `/bin/sh -c strCommand` in strDir with exactly the environment vecEnv ("NAME=value"; an
    // empty block inherits the program's own), in a process group of its own.
    // 0: the child runs and exactly one CMD_OUTPUT_END will follow unless the command is stopped.
    // -1: nothing runs and nothing will be reported (command longer than kMaxCommandChars, directory
    // that cannot be entered, spawn or thread failure). May be called from inside OnOutput(END) of
    // the previous command, on its reader thread. A previous command that still runs is stopped.
    virtual int Start(const std::wstring& strCommand, const std::wstring& strDir,
                      const std::vector<std::string>& vecEnv);

    // Requests a stop of the running command and returns at once (always 1); never waits for the
    // reader thread, so it cannot deadlock with a reader blocked on the caller. The reader then sends
    // SIGTERM to the command's process group and SIGKILL once the group has finished or 500 ms have
    // passed, waits (as long again at most) until no process of the group is left, and reports nothing
    // more (no chunk, no end). Called from inside OnOutput on the reader thread itself, the process
    // group is ended before Stop returns; the reader then ends without an end report.
    virtual int Stop();

    // True from a successful Start until the child has ended and been released: just before the end
    // is reported, or once a stop has ended the process group.
    virtual bool IsRunning() const;

    // Stop, then wait until every reader thread has ended and join them (never the calling thread
    // itself). pumpWhileWaiting, when given, is called about every 50 ms while waiting, so a UI thread
    // can keep handling what a reader thread is blocked on.
    void StopAndWait(const std::function<void()>& pumpWhileWaiting = {});

    // Called on the reader thread for each chunk and once for the end; nReserved is always 0.
    virtual void OnOutput(const _CMD_OUTPUT_STRU_* pOut, int nReserved);
    virtual void OnReserved1(int) {}
    virtual void OnReserved2(int) {}

  protected:
    // From inside OnOutput for chunk, for a command that is stopped right after: the output that
    // follows the chunk up to and including the first line end, read for at most timeout and
    // nMaxBytes bytes; less when a stop comes or the output ends first. What follows the line end is
    // lost. Empty for a chunk the runner did not deliver.
    static std::string ReadOnToLineEnd(const _CMD_OUTPUT_STRU_& chunk, std::size_t nMaxBytes,
                                       std::chrono::milliseconds timeout);

  private:
    using Command = CommandLineCommand;
    static void ReadThreadProc(CCommandLine* pRunner, std::shared_ptr<Command> pCmd);
    void ReadLoop(Command& cmd);
    bool DrainPipe(Command& cmd, std::unique_ptr<char[]>& pBlock, char* buffer, std::size_t& nOwed);
    bool DeliverChunks(Command& cmd, std::string_view block, char* buffer);
    bool DeliverChunk(Command& cmd, char* buffer, std::size_t nSize);
    // Releases the command's child; a child that has not exited is ended with its group first.
    void CloseProcess(Command& cmd, bool bExited);
    static void TerminateGroup(platform::ChildProcess& child);
    void JoinFinishedLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cvReaderDone;
    std::wstring m_szCmdLine;                          // "/bin/sh -c " + command of the current child
    std::shared_ptr<Command> m_pCurrent;               // the command started last
    std::vector<std::shared_ptr<Command>> m_vecOlder;  // earlier commands whose readers are not joined yet
};
