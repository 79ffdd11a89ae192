#pragma once
// Ini files with the semantics of the Windows profile functions: section and key names compared
// ignoring ASCII case, first match wins, values trimmed with one pair of enclosing quotes removed,
// no inline comments, at most 259 characters. A write changes one line (or adds one) and keeps
// every other byte, in the file's own encoding: UTF-16LE or UTF-8 with a byte-order mark; without
// one, UTF-8 when the whole file is valid UTF-8 (what Linux editors write), else CP936.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The profile functions' buffer holds 260 characters with the terminating zero.
constexpr std::size_t kProfileValueMax = 259;

enum class IniEncoding { Cp936, Utf8, Utf8Bom, Utf16LeBom };

class IniDocument {
  public:
    // Any bytes are some ini text: invalid bytes are kept as they are and written back unchanged.
    static IniDocument Parse(std::string_view bytes);

    // False when a character has no form in the document's encoding. CP936 bytes that would be
    // taken for UTF-8 when read again are written as UTF-8, so the text reads back as it was.
    bool Serialize(std::string& out) const;

    // The value as the profile functions return it; false when the section or the key is missing.
    // A key present with nothing after "=" is found, with an empty value.
    bool GetValue(std::wstring_view section, std::wstring_view key, std::wstring& value) const;

    // Replaces the key's line with "key=value", or adds the key at the end of its section, or the
    // section with the key at the end of the document. False (nothing changed) for an empty section
    // or key name, or a CR or LF in any of the three texts.
    bool SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value);

    IniEncoding Encoding() const { return m_eEncoding; }

  private:
    struct Line {
        std::wstring text;  // without its line end
        std::wstring end;   // "\r\n", "\n" or "" for a last line without one
    };

    // Index range of a section's lines (after its header), or npos.
    std::size_t FindSection(std::wstring_view section, std::size_t& endLine) const;
    std::size_t FindKey(std::size_t begin, std::size_t end, std::wstring_view key) const;
    std::wstring NewLineEnd() const;

    IniEncoding m_eEncoding = IniEncoding::Cp936;
    std::vector<Line> m_vecLines;
    std::string m_strTrailingByte;  // an odd last byte of a UTF-16 file
};

// GetPrivateProfileStringW: the value, or the default (trailing blanks removed) when the file, the
// section or the key is missing; either cut to kProfileValueMax characters.
std::wstring GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                     std::wstring_view defaultValue, const std::string& path);

// WritePrivateProfileStringW, rewriting the file atomically. A missing file is created (CP936).
// False, with the file untouched and a reason in error, when the file exists but cannot be read,
// the value cannot be encoded, the texts are refused (see SetValue) or the file cannot be replaced.
bool WritePrivateProfileString(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                               const std::string& path, std::string* error = nullptr);

}  // namespace platform
