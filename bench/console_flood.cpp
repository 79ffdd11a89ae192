// Floods the Log console with 50 MB of compiler-like output, the way a build's reader thread does
// (one blocking hand-over to the UI thread per chunk of at most 4095 bytes), and prints the total
// time against the same run with nothing shown, and the longest stall of the UI event loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cmd_ctl_rp.h"
#include "app/output_wnd.h"

namespace {

constexpr std::size_t kTotalBytes = 50u * 1024 * 1024;
constexpr std::size_t kChunkBytes = 4095;
constexpr int kHeartbeatMs = 2;
constexpr int kRounds = 5;

std::string MakeOutput() {
    std::string strOut;
    strOut.reserve(kTotalBytes + 256);
    for (int i = 0; strOut.size() < kTotalBytes; ++i) {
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
    strOut.resize(kTotalBytes);
    return strOut;
}

struct RunResult {
    double dSeconds = 0;
    double dMaxStallMs = 0;
};

// bShow: the console shows the text; otherwise the UI thread takes each chunk and drops it.
RunResult Run(const std::string& strOutput, bool bShow) {
    COutputWnd pane;
    CCmdCtl_Rp* pConsole = pane.GetConsole();
    if (bShow) {
        pane.resize(1200, 400);
        pane.show();
        // The window is up long before a build: fonts and layout are ready when the flood starts.
        pConsole->AppendStyledText(L"warm-up\r\n", 1);
        pConsole->AppendText(L"warm-up\r\n");
        pConsole->Flush();
        QCoreApplication::processEvents();
        pConsole->ClearText();
    }

    QElapsedTimer beat;
    double dMaxGapMs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        dMaxGapMs = std::max(dMaxGapMs, beat.nsecsElapsed() / 1e6);
        beat.restart();
    });

    std::atomic<bool> bDone{false};
    std::size_t nReceived = 0;
    QElapsedTimer clock;
    clock.start();
    beat.start();
    heartbeat.start(kHeartbeatMs);

    std::thread reader([&] {
        for (std::size_t nPos = 0; nPos < strOutput.size(); nPos += kChunkBytes) {
            const std::size_t nLen = std::min(kChunkBytes, strOutput.size() - nPos);
            const std::wstring strChunk(strOutput.begin() + static_cast<std::ptrdiff_t>(nPos),
                                        strOutput.begin() + static_cast<std::ptrdiff_t>(nPos + nLen));
            QMetaObject::invokeMethod(
                pConsole,
                [&, pText = &strChunk] {
                    nReceived += pText->size();
                    if (bShow) {
                        pConsole->AppendText(*pText);
                    }
                },
                Qt::BlockingQueuedConnection);
        }
        bDone = true;
    });

    double dFedSeconds = -1;
    while (!bDone || pConsole->HasPendingText()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (bDone && dFedSeconds < 0) {
            dFedSeconds = clock.nsecsElapsed() / 1e9;
        }
    }
    RunResult result;
    result.dSeconds = clock.nsecsElapsed() / 1e9;
    reader.join();
    heartbeat.stop();
    result.dMaxStallMs = std::max(0.0, dMaxGapMs - kHeartbeatMs);
    if (nReceived != strOutput.size()) {
        std::fprintf(stderr, "lost output: %zu of %zu characters\n", nReceived, strOutput.size());
    }
    if (bShow) {
        std::printf(
            "into the console: %.2f s (all handed over after %.2f s), longest stall %.1f ms; %d lines, "
            "%d characters kept\n",
            result.dSeconds, dFedSeconds, result.dMaxStallMs, pConsole->document()->blockCount(),
            pConsole->document()->characterCount());
    } else {
        std::printf("without a window: %.2f s, longest stall %.1f ms\n", result.dSeconds, result.dMaxStallMs);
    }
    return result;
}

// Median time and median stall, each taken on its own.
RunResult Median(std::vector<RunResult> vecRuns) {
    RunResult result;
    const std::size_t nMid = vecRuns.size() / 2;
    std::nth_element(vecRuns.begin(), vecRuns.begin() + static_cast<std::ptrdiff_t>(nMid), vecRuns.end(),
                     [](const RunResult& a, const RunResult& b) { return a.dSeconds < b.dSeconds; });
    result.dSeconds = vecRuns[nMid].dSeconds;
    std::nth_element(vecRuns.begin(), vecRuns.begin() + static_cast<std::ptrdiff_t>(nMid), vecRuns.end(),
                     [](const RunResult& a, const RunResult& b) { return a.dMaxStallMs < b.dMaxStallMs; });
    result.dMaxStallMs = vecRuns[nMid].dMaxStallMs;
    return result;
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::string strOutput = MakeOutput();
    std::printf("output: %zu bytes in chunks of %zu\n", strOutput.size(), kChunkBytes);

    // The machine may be busy with other work: alternate the two runs and take the medians.
    std::vector<RunResult> vecHidden;
    std::vector<RunResult> vecShown;
    for (int i = 0; i < kRounds; ++i) {
        vecHidden.push_back(Run(strOutput, false));
        vecShown.push_back(Run(strOutput, true));
    }
    const RunResult hidden = Median(vecHidden);
    const RunResult shown = Median(vecShown);
    std::printf("median of %d runs each\n", kRounds);
    std::printf("without a window: %.2f s, longest UI stall %.1f ms\n", hidden.dSeconds, hidden.dMaxStallMs);
    std::printf("into the console: %.2f s, longest UI stall %.1f ms\n", shown.dSeconds, shown.dMaxStallMs);
    std::printf("ratio: %.2fx (goal <= 1.5x), stall goal <= 100 ms: %s\n", shown.dSeconds / hidden.dSeconds,
                shown.dMaxStallMs <= 100.0 ? "met" : "missed");
    std::printf("peak resident memory: %ld kB\n", PeakRssKb());
    return 0;
}
