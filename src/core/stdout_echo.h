#pragma once
// The copy of the log's window text on standard output: UTF-8, "\r\n" as "\n", a text of exactly
// "\r" left out. The log never splits a "\r\n" between two texts, so each text is converted alone.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

class StdoutEcho {
  public:
    explicit StdoutEcho(std::FILE* pFile) : m_pFile(pFile) {}
    // Without bFlush the bytes may wait in this object's buffer until Flush.
    void Write(std::u16string_view strText, bool bFlush = true);
    // Hands the buffered bytes to the file and flushes it.
    void Flush();

  private:
    // Written to the file in blocks of this size, so that under a flood the echo costs less than the
    // console.
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    void WriteOut();

    std::FILE* m_pFile;
    std::string m_strBytes;  // converted, not yet handed to the file
};
