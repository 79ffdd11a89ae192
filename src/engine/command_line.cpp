#include "engine/command_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/group_end.h"
#include "platform/process.h"
#include "platform/text_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCmdLineCapacity = 2048;
constexpr std::size_t kCmdLinePrefixChars = 20;
constexpr int kPollMs = 100;
constexpr auto kDrainAfterExit = std::chrono::milliseconds(200);
constexpr auto kPumpInterval = std::chrono::milliseconds(50);
// The pipe is read in blocks of this many chunks: under a flood each read frees enough room that the
// tool is woken once per block, not once per chunk. The chunks handed on are the same.
constexpr std::size_t kChunksPerRead = 64;
// Reads between two polls at most, so a child's end and a stop are still seen under a flood that
// never lets the pipe run empty.
constexpr int kMaxReadsPerDrain = 4;

int MillisUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// One command: its child, its reader thread and its flags. Only the reader thread touches the child.
struct CommandLineCommand {
    platform::ChildProcess child;
    platform::WakeEvent wake;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bRunning{false};
    bool bDone = false;  // guarded by the runner's mutex
    std::thread thread;  // guarded by the runner's mutex
    // The chunks of the block read last that follow the one being delivered; the reader's alone.
    std::string_view undelivered;
};

namespace {
// The command whose reader runs on this thread, so a stop from inside OnOutput is recognised.
thread_local void* t_pReaderCommand = nullptr;
}  // namespace

CCommandLine::CCommandLine() = default;

CCommandLine::~CCommandLine() {
    StopAndWait();
}

void CCommandLine::OnOutput(const _CMD_OUTPUT_STRU_*, int) {}

int CCommandLine::Start(const std::wstring& strCommand, const std::wstring& strDir,
                        const std::vector<std::string>& vecEnv) {
    if (strCommand.size() + kCmdLinePrefixChars > kCmdLineCapacity) {
        return -1;
    }
    std::shared_ptr<Command> pPrevious;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pPrevious = m_pCurrent;
        JoinFinishedLocked();
    }
    // One command at a time: a command still running is given up, never left running beside the new one.
    if (pPrevious && pPrevious->bRunning) {
        pPrevious->bStop = true;
        pPrevious->wake.Set();
    }

    auto pCmd = std::make_shared<Command>();
    const std::string command = platform::ToFsPath(strCommand);
    const std::string dir = platform::ToFsPath(strDir);
    if (!pCmd->child.Start(command, dir, vecEnv) && !pCmd->child.Start(command, dir, vecEnv)) {
        return -1;
    }
    pCmd->bRunning = true;

    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        pCmd->thread = std::thread(&CCommandLine::ReadThreadProc, this, pCmd);
    } catch (const std::system_error&) {
        return -1;  // the child is killed with its group as pCmd goes
    }
    // Whatever is current now (another thread may have started one meanwhile) is given up too.
    if (m_pCurrent) {
        if (m_pCurrent->bRunning) {
            m_pCurrent->bStop = true;
            m_pCurrent->wake.Set();
        }
        m_vecOlder.push_back(m_pCurrent);
    }
    m_pCurrent = pCmd;
    m_szCmdLine = L"/bin/sh -c " + strCommand;
    return 0;
}

int CCommandLine::Stop() {
    std::shared_ptr<Command> pCmd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pCmd = m_pCurrent;
        // On a reader thread the stop is for that reader's own command: once its build has ended, a
        // newer command may already be current.
        auto itOwn = std::find_if(m_vecOlder.begin(), m_vecOlder.end(),
                                  [](const std::shared_ptr<Command>& p) { return p.get() == t_pReaderCommand; });
        if (itOwn != m_vecOlder.end()) {
            pCmd = *itOwn;
        }
        if (pCmd == m_pCurrent) {
            m_szCmdLine.clear();
        }
    }
    if (!pCmd) {
        return 1;
    }
    pCmd->bStop = true;
    pCmd->wake.Set();
    if (t_pReaderCommand == pCmd.get()) {
        CloseProcess(*pCmd, false);
    }
    return 1;
}

bool CCommandLine::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pCurrent && m_pCurrent->bRunning;
}

// Loops because a reader that is reporting an end may start one more command meanwhile.
void CCommandLine::StopAndWait(const std::function<void()>& pumpWhileWaiting) {
    for (;;) {
        Stop();
        std::unique_lock<std::mutex> lock(m_mutex);
        // Stop on a reader thread took that reader's own command; the current one must end too.
        if (m_pCurrent && m_pCurrent.get() != t_pReaderCommand) {
            m_pCurrent->bStop = true;
            m_pCurrent->wake.Set();
        }
        std::vector<std::shared_ptr<Command>> vecPending = m_vecOlder;
        if (m_pCurrent) {
            vecPending.push_back(m_pCurrent);
        }
        std::erase_if(vecPending, [](const std::shared_ptr<Command>& pCmd) {
            if (pCmd.get() == t_pReaderCommand && pCmd->thread.joinable()) {
                pCmd->thread.detach();  // destroyed from inside its own notification: it cannot join itself
            }
            return !pCmd->thread.joinable();
        });
        if (vecPending.empty()) {
            m_vecOlder.clear();
            return;
        }
        auto allEnded = [&] {
            return std::all_of(vecPending.begin(), vecPending.end(), [](auto& pCmd) { return pCmd->bDone; });
        };
        while (!allEnded()) {
            if (!pumpWhileWaiting) {
                m_cvReaderDone.wait(lock);
                continue;
            }
            m_cvReaderDone.wait_for(lock, kPumpInterval);
            lock.unlock();
            pumpWhileWaiting();
            lock.lock();
        }
        for (auto& pCmd : vecPending) {
            if (pCmd->thread.joinable()) {  // Start may have joined it while the lock was released
                pCmd->thread.join();
            }
        }
        JoinFinishedLocked();
    }
}

// A reader marks itself done as its last step, so these joins do not block.
void CCommandLine::JoinFinishedLocked() {
    std::erase_if(m_vecOlder, [](const std::shared_ptr<Command>& pCmd) {
        if (pCmd->bDone && pCmd->thread.joinable()) {
            pCmd->thread.join();
        }
        return !pCmd->thread.joinable();
    });
}

void CCommandLine::ReadThreadProc(CCommandLine* pRunner, std::shared_ptr<Command> pCmd) {
    t_pReaderCommand = pCmd.get();
    pRunner->ReadLoop(*pCmd);
    t_pReaderCommand = nullptr;
    std::lock_guard<std::mutex> lock(pRunner->m_mutex);
    pCmd->bDone = true;
    pRunner->m_cvReaderDone.notify_all();
}

// Reads until the child has ended and the pipe reached its end. A descendant that keeps the pipe open
// gets 200 ms after the child ended; what was in the pipe when the child ended is read in any case,
// however long its delivery takes.
void CCommandLine::ReadLoop(Command& cmd) {
    std::unique_ptr<char[]> pBlock;
    char buffer[kChunkBytes + 1];
    bool bExited = false;
    Clock::time_point drainDeadline{};
    std::size_t nOwed = 0;
    while (!cmd.bStop) {
        if (bExited && (!cmd.child.IsPipeOpen() || (nOwed == 0 && Clock::now() >= drainDeadline))) {
            break;
        }
        int timeoutMs = bExited && nOwed == 0 ? MillisUntil(drainDeadline) : kPollMs;
        unsigned events = cmd.child.Wait(timeoutMs, &cmd.wake);
        if (cmd.bStop) {
            break;
        }
        if ((events & platform::ChildProcess::kExited) && !bExited) {
            bExited = true;
            drainDeadline = Clock::now() + kDrainAfterExit;
            nOwed = cmd.child.PendingOutputBytes();
        }
        if ((events & platform::ChildProcess::kOutput) && !DrainPipe(cmd, pBlock, buffer, nOwed)) {
            break;
        }
    }
    const bool bStopped = cmd.bStop;
    CloseProcess(cmd, !bStopped);
    // A stopped command reports nothing more, also when the stop came while its child was released.
    if (bStopped || cmd.bStop) {
        return;
    }
    _CMD_OUTPUT_STRU_ end;
    end.nType = CMD_OUTPUT_END;
    OnOutput(&end, 0);
}

// Delivers chunks until the pipe is empty: one poll per drained pipe, not one per chunk. False when
// a stop was requested: the rest of the block just read is dropped, or the stop came during delivery.
// A tool that prints little is read a chunk at a time; the block is made once a read fills a chunk.
bool CCommandLine::DrainPipe(Command& cmd, std::unique_ptr<char[]>& pBlock, char* buffer,
                             std::size_t& nOwed) {
    for (int i = 0; i < kMaxReadsPerDrain; ++i) {
        char* pRead = pBlock ? pBlock.get() : buffer;
        const std::size_t nRoom = pBlock ? kChunkBytes * kChunksPerRead : kChunkBytes;
        const long nRead = cmd.child.ReadOutput(pRead, nRoom);
        if (nRead <= 0) {
            if (nRead == 0) {
                nOwed = 0;
            }
            return true;
        }
        const auto nSize = static_cast<std::size_t>(nRead);
        nOwed -= std::min(nOwed, nSize);
        const bool bDelivered = pBlock ? DeliverChunks(cmd, std::string_view(pRead, nSize), buffer)
                                       : DeliverChunk(cmd, buffer, nSize);
        if (!bDelivered) {
            return false;
        }
        if (!pBlock && nSize == kChunkBytes) {
            pBlock.reset(new char[kChunkBytes * kChunksPerRead]);
        }
    }
    return true;
}

// Each chunk is copied out with a zero byte after it, as a chunk of its own read would be.
bool CCommandLine::DeliverChunks(Command& cmd, std::string_view block, char* buffer) {
    cmd.undelivered = block;
    while (!cmd.undelivered.empty()) {
        const std::size_t nSize = std::min(cmd.undelivered.size(), kChunkBytes);
        std::memcpy(buffer, cmd.undelivered.data(), nSize);
        cmd.undelivered.remove_prefix(nSize);
        if (!DeliverChunk(cmd, buffer, nSize)) {
            cmd.undelivered = {};
            return false;
        }
    }
    return true;
}

std::string CCommandLine::ReadOnToLineEnd(const _CMD_OUTPUT_STRU_& chunk, std::size_t nMaxBytes,
                                          std::chrono::milliseconds timeout) {
    std::string strOut;
    if (chunk.pCommand == nullptr) {
        return strOut;
    }
    Command& cmd = *chunk.pCommand;
    // True once the line has ended or the bound is reached.
    auto take = [&](std::string_view bytes) {
        const std::size_t nLf = bytes.find('\n');
        const std::size_t nLine = nLf == std::string_view::npos ? bytes.size() : nLf + 1;
        strOut.append(bytes.substr(0, std::min(nLine, nMaxBytes - strOut.size())));
        return nLf != std::string_view::npos || strOut.size() >= nMaxBytes;
    };
    // The rest of the block read with the chunk comes first: it was read from the pipe already.
    const bool bDone = nMaxBytes == 0 || take(std::exchange(cmd.undelivered, {}));
    const Clock::time_point deadline = Clock::now() + timeout;
    // Read up to the whole bound at once: the bytes are counted as they are taken, not per chunk.
    std::string strBuffer(nMaxBytes - strOut.size(), '\0');
    while (!bDone && !cmd.bStop && cmd.child.IsPipeOpen()) {
        const int nWaitMs = MillisUntil(deadline);
        if (nWaitMs == 0) {
            break;
        }
        if (!(cmd.child.Wait(nWaitMs, &cmd.wake) & platform::ChildProcess::kOutput)) {
            continue;
        }
        const long nRead = cmd.child.ReadOutput(strBuffer.data(), nMaxBytes - strOut.size());
        if (nRead > 0 && take(std::string_view(strBuffer.data(), static_cast<std::size_t>(nRead)))) {
            break;
        }
    }
    return strOut;
}

// The chunk is in buffer, which has room for the zero byte after it.
bool CCommandLine::DeliverChunk(Command& cmd, char* buffer, std::size_t nSize) {
    if (cmd.bStop) {
        return false;
    }
    buffer[nSize] = '\0';
    _CMD_OUTPUT_STRU_ out;
    out.pData = buffer;
    out.dwSize = static_cast<std::uint32_t>(nSize);
    out.nType = CMD_OUTPUT_DATA;
    out.pCommand = &cmd;
    OnOutput(&out, 0);
    return !cmd.bStop;
}

// SIGTERM, then up to 500 ms for the group to finish, then SIGKILL and up to as long again until no
// process of the group is left, so a stop that returns leaves none of its tools. The grace is over
// when the shell has ended and no tool holds the pipe any more; what they still print is dropped.
void CCommandLine::TerminateGroup(platform::ChildProcess& child) {
    char scratch[kChunkBytes];
    platform::TerminateThenKill([&child](platform::GroupSignal sig) { child.SignalGroup(sig); },
                                [&](int nMsLeft) {
                                    if (child.Wait(nMsLeft) & platform::ChildProcess::kOutput) {
                                        child.ReadOutput(scratch, sizeof(scratch));
                                    }
                                    return child.HasExited() && !child.IsPipeOpen();
                                });
    child.ClosePipe();
    child.Reap();
    child.WaitGroupGone(static_cast<int>(platform::kTermGrace.count()));
}

// Runs on the command's reader thread only.
void CCommandLine::CloseProcess(Command& cmd, bool bExited) {
    if (cmd.child.IsReaped()) {
        return;
    }
    if (!bExited) {
        TerminateGroup(cmd.child);
    }
    cmd.child.ClosePipe();
    cmd.child.Reap();
    cmd.bRunning = false;
}
