#pragma once
// Conversions between bytes and wide text. Every call converts on its own (no process-wide locale).
#include <string>
#include <string_view>

namespace platform {

// CP936 (GBK) to wide text, lossless: a byte that is not part of a valid CP936 character becomes
// U+DC00 + byte (a lone low surrogate, which no real text holds) so that encoding gives it back.
std::wstring DecodeCp936(std::string_view bytes);

// Wide text to CP936; U+DC80..U+DCFF become the raw byte again. False when a character has no
// CP936 form (out is then unspecified).
bool EncodeCp936(std::wstring_view text, std::string& out);

// UTF-8, with the same escape for invalid bytes.
std::wstring DecodeUtf8(std::string_view bytes);
std::string EncodeUtf8(std::wstring_view text);
// True when every byte belongs to a complete, valid UTF-8 character (pure ASCII is valid).
bool IsValidUtf8(std::string_view bytes);

// The narrow text of tools and of the console: the locale's codeset (UTF-8 under C/POSIX).
std::string LocaleCodeset();
std::wstring DecodeLocale(std::string_view bytes);
std::string EncodeLocale(std::wstring_view text);

// File-system paths: wide text <-> the bytes the kernel sees (UTF-8, escapes kept).
std::string ToFsPath(std::wstring_view path);
std::wstring FromFsPath(std::string_view path);

// Decodes a stream of chunks of tool output. A character split between chunks arrives whole with
// the later chunk; a zero byte is text like any other. Under UTF-8, a line that is not valid UTF-8
// is taken in the SDK files' encoding (CP936) from its start in the chunk; bytes valid in neither
// become U+FFFD.
class StreamDecoder {
  public:
    explicit StreamDecoder(std::string codeset = LocaleCodeset());
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    std::wstring Feed(std::string_view chunk);
    // The same text as UTF-16 units appended to out (a character beyond the basic plane is a pair):
    // a flood's usual form, made without a wide copy.
    void FeedUtf16(std::string_view chunk, std::u16string& out);
    // Whatever is still pending at the end of the stream, as U+FFFD.
    std::wstring Flush();

  private:
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace platform
