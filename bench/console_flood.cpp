// A tool prints 50 MB of compiler-like lines; the runner reads them on its reader thread and hands
// every chunk to the log sink, as a build does. Prints the total time with the main window's Log
// console as the log's window against the same run whose window drops the text, and the longest
// stall of the UI event loop meanwhile. Also the older figure of chunks fed straight to a console.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cmd_ctl_rp.h"
#include "app/main_frame.h"
#include "app/output_wnd.h"
#include "app/ui_call_bridge.h"
#include "core/log.h"
#include "core/output_sink.h"
#include "engine/command_line.h"
#include "platform/text_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDefaultTotalBytes = 50u * 1024 * 1024;
constexpr int kHeartbeatMs = 5;
constexpr int kDefaultRounds = 5;
constexpr double kRatioGoal = 2.5;
constexpr double kStallGoalMs = 100.0;

std::string MakeOutput(std::size_t nTotalBytes) {
    std::string strOut;
    strOut.reserve(nTotalBytes + 256);
    for (int i = 0; strOut.size() < nTotalBytes; ++i) {
        char szLine[256];
        if (i % 17 == 0) {
            std::snprintf(
                szLine, sizeof(szLine),
                "src/module_%d/file_%d.c:%d:%d: warning: unused variable 'tmp_%d' [-Wunused-variable]\n",
                i % 40, i, 100 + i % 900, 5 + i % 30, i);
        } else {
            std::snprintf(
                szLine, sizeof(szLine),
                "arm-none-eabi-gcc -c -O2 -Wall -I../../include -DPRODUCT_CCO src/module_%d/file_%d.c "
                "-o obj/module_%d/file_%d.o\n",
                i % 40, i, i % 40, i);
        }
        strOut += szLine;
    }
    // Whole lines only, so the last line is known for the check at the end.
    strOut.resize(strOut.rfind('\n', nTotalBytes - 1) + 1);
    return strOut;
}

std::string LastLine(const std::string& strOutput) {
    const std::size_t nStart = strOutput.rfind('\n', strOutput.size() - 2);
    return strOutput.substr(nStart + 1, strOutput.size() - nStart - 2);
}

// The window of run (b): takes every piece on the calling thread and drops it.
class DiscardSink : public IOutputSink {
  public:
    void OnOutputPieces(std::span<const std::u16string_view> pieces, int) override {
        std::size_t nChars = 0;
        for (const std::u16string_view piece : pieces) {
            nChars += piece.size();
        }
        m_nChars += nChars;
    }
    std::size_t Received() const { return m_nChars.load(); }
    void Reset() { m_nChars = 0; }

  private:
    std::atomic<std::size_t> m_nChars{0};
};

// The runner's reader thread passes each chunk to the log sink and, at the end, sends its end notice
// through the UI bridge as the build's end notice goes.
class FloodRunner : public CCommandLine {
  public:
    explicit FloodRunner(UiCallBridge& bridge) : m_bridge(bridge) {}
    ~FloodRunner() override { StopAndWait(); }
    void OnOutput(const _CMD_OUTPUT_STRU_* pOut, int) override {
        if (pOut->nType == CMD_OUTPUT_DATA) {
            CLog::WriteToolOutput(std::string(pOut->pData, pOut->dwSize), true);
            return;
        }
        CLog::EndToolOutput(true);
        m_bridge.Call([this] { m_bEnded = true; });
    }
    bool Ended() const { return m_bEnded.load(); }
    void Reset() { m_bEnded = false; }

  private:
    UiCallBridge& m_bridge;
    std::atomic<bool> m_bEnded{false};
};

struct RunResult {
    double dSeconds = 0;
    double dMaxStallMs = 0;
    double dToolEndSeconds = 0;  // when the runner reported the end
};

// Records the largest gap between ticks of a 5 ms timer on the UI thread.
class StallMeter {
  public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_dMaxGapMs = std::max(m_dMaxGapMs, m_beat.nsecsElapsed() / 1e6);
            m_beat.restart();
            if (m_onTick) {
                m_onTick();
            }
        });
    }
    void Start(std::function<void()> onTick) {
        m_onTick = std::move(onTick);
        m_dMaxGapMs = 0;
        m_beat.start();
        m_timer.start(kHeartbeatMs);
    }
    // The stall beyond the timer's own period.
    double Stop() {
        m_timer.stop();
        m_onTick = nullptr;
        return std::max(0.0, m_dMaxGapMs - kHeartbeatMs);
    }

  private:
    QTimer m_timer;
    QElapsedTimer m_beat;
    double m_dMaxGapMs = 0;
    std::function<void()> m_onTick;
};

// One run of the tool through the runner and the log sink into pSink. With a console, the run ends
// once the console has shown (or skipped) everything it was given.
RunResult RunTool(const std::wstring& strCommand, const std::wstring& strDir, IOutputSink* pSink,
                  CCmdCtl_Rp* pConsole, UiCallBridge& bridge) {
    CLog::SetOutputSink(pSink);
    CLog::s_bEchoOutput = true;
    FloodRunner runner(bridge);
    StallMeter meter;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    double dToolEnd = 0;
    meter.Start([&] {
        if (runner.Ended() && dToolEnd == 0) {
            dToolEnd = clock.nsecsElapsed() / 1e9;
        }
        if (runner.Ended() && (pConsole == nullptr || !pConsole->HasPendingText())) {
            loop.quit();
        }
    });
    if (runner.Start(strCommand, strDir, {}) != 0) {
        std::fprintf(stderr, "the tool did not start\n");
        std::exit(1);
    }
    loop.exec();
    RunResult result;
    result.dSeconds = clock.nsecsElapsed() / 1e9;
    result.dMaxStallMs = meter.Stop();
    result.dToolEndSeconds = dToolEnd;
    runner.StopAndWait([] { QCoreApplication::processEvents(); });
    CLog::SetOutputSink(nullptr);
    return result;
}

// The older figure: chunks of the output handed straight to a console, one blocking call each.
RunResult RunDirect(const std::string& strOutput, CCmdCtl_Rp* pConsole) {
    StallMeter meter;
    std::atomic<bool> bDone{false};
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    meter.Start([&] {
        if (bDone && !pConsole->HasPendingText()) {
            loop.quit();
        }
    });
    std::thread reader([&] {
        for (std::size_t nPos = 0; nPos < strOutput.size(); nPos += CCommandLine::kChunkBytes) {
            const std::size_t nLen = std::min(CCommandLine::kChunkBytes, strOutput.size() - nPos);
            std::u16string strChunk(strOutput.begin() + static_cast<std::ptrdiff_t>(nPos),
                                    strOutput.begin() + static_cast<std::ptrdiff_t>(nPos + nLen));
            QMetaObject::invokeMethod(
                pConsole, [&] { pConsole->AppendText(std::move(strChunk)); }, Qt::BlockingQueuedConnection);
        }
        bDone = true;
    });
    loop.exec();
    RunResult result;
    result.dSeconds = clock.nsecsElapsed() / 1e9;
    result.dMaxStallMs = meter.Stop();
    reader.join();
    return result;
}

double Median(std::vector<double> vecValues) {
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues[vecValues.size() / 2];
}

RunResult Median(const std::vector<RunResult>& vecRuns) {
    std::vector<double> vecSeconds;
    std::vector<double> vecStalls;
    for (const RunResult& run : vecRuns) {
        vecSeconds.push_back(run.dSeconds);
        vecStalls.push_back(run.dMaxStallMs);
    }
    return {Median(vecSeconds), Median(vecStalls)};
}

double Max(const std::vector<RunResult>& vecRuns) {
    double dMax = 0;
    for (const RunResult& run : vecRuns) {
        dMax = std::max(dMax, run.dMaxStallMs);
    }
    return dMax;
}

std::wstring LastShownLine(CCmdCtl_Rp* pConsole) {
    for (QTextBlock block = pConsole->document()->lastBlock(); block.isValid(); block = block.previous()) {
        if (!block.text().isEmpty()) {
            return block.text().toStdWString();
        }
    }
    return {};
}

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string strKey;
    while (status >> strKey) {
        if (strKey == "VmHWM:") {
            long nKb = 0;
            status >> nKb;
            return nKb;
        }
    }
    return -1;
}

std::size_t EnvSize(const char* pszName, std::size_t nDefault) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && std::atol(pszValue) > 0 ? static_cast<std::size_t>(std::atol(pszValue))
                                                          : nDefault;
}

}  // namespace

// Environment: FLOOD_MB (default 50) and FLOOD_ROUNDS (default 5); FLOOD_ONLY=window runs the window
// path alone and FLOOD_ECHO=off leaves out the window's standard-output copy (both for profiling).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::size_t nTotalBytes =
        EnvSize("FLOOD_MB", 0) > 0 ? EnvSize("FLOOD_MB", 0) * 1024 * 1024 : kDefaultTotalBytes;
    const int nRounds = static_cast<int>(EnvSize("FLOOD_ROUNDS", kDefaultRounds));
    const bool bWindowOnly = qgetenv("FLOOD_ONLY") == "window";

    char szDir[] = "/tmp/orvanta-flood-XXXXXX";
    if (::mkdtemp(szDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir(szDir);
    const std::string strOutput = MakeOutput(nTotalBytes);
    std::ofstream(dir / "flood.txt", std::ios::binary) << strOutput;
    const std::wstring strCommand = L"cat flood.txt";
    const std::wstring strDir = platform::FromFsPath(dir.string());
    std::printf(
        "tool: `cat` of %zu bytes of compiler-like lines, run by the runner, chunks to the log sink\n",
        strOutput.size());

    // The window as the program shows it; its standard-output copy goes nowhere here.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> pNull(std::fopen("/dev/null", "we"), &std::fclose);
    CMainFrame frame;
    if (frame.OnCreate() != 0) {
        std::fprintf(stderr, "the main window could not be made\n");
        return 1;
    }
    frame.SetEchoFileForTest(qgetenv("FLOOD_ECHO") == "off" ? nullptr : pNull.get());
    frame.resize(1100, 860);
    frame.show();
    CCmdCtl_Rp* pConsole = frame.GetConsole();
    const std::u16string_view warmUp[] = {u"warm-up\r\n"};
    frame.OnOutputPieces(warmUp, 1);
    frame.FinishOutput();
    pConsole->Flush();
    QCoreApplication::processEvents();
    pConsole->ClearText();

    DiscardSink discard;
    UiCallBridge discardBridge;
    const std::wstring strLast = platform::FromFsPath(LastLine(strOutput));
    std::vector<RunResult> vecHidden;
    std::vector<RunResult> vecShown;
    // The machine may be busy with other work: alternate the two runs and take the medians.
    for (int i = 0; i < nRounds; ++i) {
        if (!bWindowOnly) {
            discard.Reset();
            vecHidden.push_back(RunTool(strCommand, strDir, &discard, nullptr, discardBridge));
            if (discard.Received() < strOutput.size()) {
                std::fprintf(stderr, "lost output without a window: %zu of %zu characters\n",
                             discard.Received(), strOutput.size());
            }
        }
        pConsole->ClearText();
        vecShown.push_back(RunTool(strCommand, strDir, &frame, pConsole, *frame.GetBridge()));
        if (LastShownLine(pConsole) != strLast) {
            std::fprintf(stderr, "the console does not end with the tool's last line\n");
        }
        std::printf(
            "round %d: no window %.2f s, window %.2f s (tool ended at %.2f s, stall %.1f ms), %d lines "
            "shown\n",
            i + 1, vecHidden.empty() ? 0.0 : vecHidden.back().dSeconds, vecShown.back().dSeconds,
            vecShown.back().dToolEndSeconds, vecShown.back().dMaxStallMs, pConsole->document()->blockCount());
        std::fflush(stdout);
    }
    if (bWindowOnly) {
        fs::remove_all(dir);
        return 0;
    }

    COutputWnd pane;
    pane.resize(1100, 400);
    pane.show();
    pConsole->ClearText();
    std::vector<RunResult> vecDirect;
    for (int i = 0; i < std::min(nRounds, 3); ++i) {
        pane.GetConsole()->ClearText();
        vecDirect.push_back(RunDirect(strOutput, pane.GetConsole()));
    }

    const RunResult hidden = Median(vecHidden);
    const RunResult shown = Median(vecShown);
    const RunResult direct = Median(vecDirect);
    const double dRatio = shown.dSeconds / hidden.dSeconds;
    const double dWorstStall = Max(vecShown);
    std::printf("\nmedian of %d runs each (%.1f MB)\n", nRounds, strOutput.size() / 1048576.0);
    std::printf("  without a window (sink drops the text): %7.2f s\n", hidden.dSeconds);
    std::printf("  main window, Log console:               %7.2f s, UI stall median %.1f ms, worst %.1f ms\n",
                shown.dSeconds, shown.dMaxStallMs, dWorstStall);
    std::printf("  ratio %.2fx (goal <= %.1fx): %s\n", dRatio, kRatioGoal,
                dRatio <= kRatioGoal ? "met" : "MISSED");
    std::printf("  longest UI stall %.1f ms (goal <= %.0f ms): %s\n", dWorstStall, kStallGoalMs,
                dWorstStall <= kStallGoalMs ? "met" : "MISSED");
    std::printf("  for comparison, chunks fed straight to a console (median of %zu): %.2f s, stall %.1f ms\n",
                vecDirect.size(), direct.dSeconds, direct.dMaxStallMs);
    std::printf("  peak resident memory: %ld kB\n", PeakRssKb());

    fs::remove_all(dir);
    return 0;
}
