#pragma once
// The build manager's runner: keeps the last 512 characters of the running command's output, passes
// the output to the log sink, watches for the failure text and reports each command's end.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/build_runner.h"
#include "engine/command_line.h"
#include "platform/text_codec.h"

class BuildManager;

class CCommandLineOV : public CCommandLine, public IBuildRunner {
  public:
    static constexpr std::size_t kTailChars = 512;
    // Raw bytes kept for the tail: enough for 512 characters of up to four bytes each after a
    // character cut at the window's start.
    static constexpr std::size_t kTailBytes = 4 * kTailChars + 8;
    // The line that holds the failure text is read on to its end before the stop, within these
    // bounds: a tool's unbuffered standard error writes the text and the failure's reason apart.
    static constexpr std::size_t kFailLineRestBytes = 4096;
    static constexpr auto kFailLineRestWait = std::chrono::milliseconds(200);

    explicit CCommandLineOV(BuildManager* pManager);
    ~CCommandLineOV() override;

    // IBuildRunner. Children get the environment prepared by g_EnvConfig.
    int StartCommand(const std::wstring& strCommand, const std::wstring& strDir) override;
    void RequestStop() override;
    void StopAndWaitIdle(const std::function<void()>& pump) override;
    bool IsCommandRunning() const override;

    void OnOutput(const _CMD_OUTPUT_STRU_* pOut, int nReserved) override;

  private:
    void OnChunk(const _CMD_OUTPUT_STRU_& chunk);
    void OnEnd();
    // Where in the chunk the failure text ends, also when it began in the chunk before (0 for an
    // empty failure text); npos when the chunk does not complete it.
    std::size_t FindFailFlag(std::string_view strChunk);
    bool IsToolOutputToWindow() const;

    BuildManager* m_pManager;
    mutable std::mutex m_mutex;  // the fields below; never held while calling out
    std::string m_strTailBytes;  // decoded only when the command ends
    std::string m_strFlag;       // the failure text in the tools' codeset
    std::string m_strFlagCarry;  // the end of the last chunk, so a failure text split in two is found
    bool m_bFailSeen = false;
};
