#pragma once
// The one log sink: every log line and every chunk of tool output goes to the window (the output
// sink) and, while one is open, into the step log file (UTF-16LE with BOM, CRLF line ends). From its
// entry on, text has one form, UTF-16. The pieces of one call reach the window in one hand-over and
// the file in one write, and the calls of all threads reach both in the same order. A stamped entry
// (a log line of the program) begins a line: where the text before it stopped mid-line, in the window
// or in the step log, a line end comes first there. The file is
// written within 50 ms of a write, at once for a stamped entry, and on Close. The first write of a
// step log that fails is told once, in the log and on standard error.
#include <atomic>
#include <string>
#include <string_view>

#include "core/containers.h"
#include "core/output_sink.h"

class CLog {
  public:
    virtual ~CLog();

    // The window every piece goes to. While none is set nothing is written at all, not even to the
    // step log. The sink must stay valid until it is replaced by another or by nullptr.
    static void SetOutputSink(IOutputSink* pSink);
    static IOutputSink* GetOutputSink();

    // nType: 0 normal, 1 success, 2 failure, 3 stopped (shown by the window, never written to the file).
    static void Write(const std::wstring& strText, int nType, bool bNewLine = true, bool bStamp = true,
                      bool bToWindow = true);
    // A command starts: whatever the stream of an earlier one left (a stopped command never ends it)
    // is dropped.
    static void StartToolOutput();
    // One chunk of tool output in the locale's codeset, while s_bEchoOutput is set. A character split
    // between two chunks of one command arrives whole with the later chunk, and so does a CR LF.
    static void WriteToolOutput(std::string_view strChunk, bool bToWindow);
    // Ends the current command's output: bytes still pending become U+FFFD, a CR held at its end is
    // written, and the next chunk starts a fresh stream.
    static void EndToolOutput(bool bToWindow);

    // Creates or truncates the step log (and its missing directories) and writes the BOM. On failure
    // there is no step log, entries reach the window only, and the cause (an errno value) is returned
    // for the caller to tell; 0 when it is open.
    static int Open(const std::wstring& strPath);
    // Tells, in the log and on standard error, that the step log at strPath could not be opened.
    static void TellOpenError(const std::wstring& strPath, int nError);
    static void Close();
    static bool IsOpen();

    static void WriteLine(const std::wstring& strLine, int nType, bool bToWindow);
    static void WriteLines(const UltraCArray_T<std::wstring>& arrLines, int nType, bool bToWindow);

    // Defined with the other process-wide objects.
    static std::wstring s_strCrLf;
    static std::atomic<bool> s_bEchoOutput;  // cleared by the build manager while a check runs
};

extern CLog g_Log;
