/*
 * Reads and rewrites line-based files while keeping each file's encoding and line endings: a
 * leading UTF-8 byte-order mark selects UTF-8, otherwise lines are code page 936. SplitIntoLines
 * serves both directions, so EncodeFileLines can reuse each old line's ending for the new line at
 * the same index, and WriteLinesOver replaces the file atomically only when the bytes change.
 */
#include "core/text_lines.h"

#include <utility>
#include <vector>

#include "core/string_utils.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The bytes after a byte-order mark, whether there was one, and each line with its end ("\r\n",
// "\n", or nothing for a last line without one).
struct FileText {
    bool bUtf8 = false;
    // Each pair views the bytes passed in, so a FileText is usable only while those bytes live.
    std::vector<std::pair<std::string_view, std::string_view>> vecLines;
};

FileText SplitIntoLines(std::string_view bytes) {
    FileText text;
    text.bUtf8 = bytes.starts_with(kUtf8Bom);
    if (text.bUtf8) {
        bytes.remove_prefix(kUtf8Bom.size());
    }
    std::size_t nStart = 0;
    while (nStart < bytes.size()) {
        // Example: "a\r\nb\nc" gives ("a","\r\n"), ("b","\n"), ("c",""); empty bytes give no
        // lines.
        std::size_t nEnd = bytes.find('\n', nStart);
        const std::size_t nNext = nEnd == std::string_view::npos ? bytes.size() : nEnd + 1;
        if (nEnd == std::string_view::npos) {
            nEnd = bytes.size();
        } else if (nEnd > nStart && bytes[nEnd - 1] == '\r') {
            --nEnd;
        }
        text.vecLines.emplace_back(bytes.substr(nStart, nEnd - nStart), bytes.substr(nEnd, nNext - nEnd));
        nStart = nNext;
    }
    return text;
}

void SetReason(std::wstring* pstrError, const std::wstring& strReason) {
    if (pstrError != nullptr) {
        *pstrError = strReason;
    }
}

}  // namespace

// The first non-blank character decides; a blank or empty line is not a comment.
bool IsCommentLine(const std::wstring& strLine) {
    for (const wchar_t ch : strLine) {
        if (!IsWhiteSpace(ch)) {
            return ch == L'#';
        }
    }
    return false;
}

bool HoldsLineBreak(const std::wstring& strText) {
    return strText.find_first_of(L"\r\n") != std::wstring::npos;
}

bool ReplaceFileBytes(const std::wstring& strPath, std::string_view bytes, std::wstring* pstrError) {
    std::string strError;
    if (platform::ReplaceFileAtomically(platform::ToFsPath(strPath), bytes, &strError)) {
        return true;
    }
    SetReason(pstrError, platform::DecodeLocale(strError));
    return false;
}

bool WriteLinesOver(const std::wstring& strPath, const std::string* pOld, const CLineArray& arrLines,
                    std::wstring* pstrError) {
    std::string bytes;
    // A missing or unread old file is encoded as if empty: code page 936, CR LF between lines, no
    // ending after the last.
    if (!EncodeFileLines(arrLines, pOld != nullptr ? std::string_view(*pOld) : std::string_view(), bytes)) {
        SetReason(pstrError, L"a character has no form in the file's encoding");
        return false;
    }
    // Identical bytes skip the replace, so the file is left untouched.
    if (pOld != nullptr && *pOld == bytes) {
        return true;
    }
    return ReplaceFileBytes(strPath, bytes, pstrError);
}

void DecodeFileLines(std::string_view bytes, CLineArray& arrLines) {
    arrLines.RemoveAll();
    const FileText text = SplitIntoLines(bytes);
    for (const auto& [line, end] : text.vecLines) {
        arrLines.Add(text.bUtf8 ? platform::DecodeUtf8(line) : platform::DecodeCp936(line));
    }
}

bool EncodeFileLines(const CLineArray& arrLines, std::string_view old, std::string& bytes) {
    const FileText text = SplitIntoLines(old);
    std::string out = text.bUtf8 ? std::string(kUtf8Bom) : std::string();
    const std::size_t nCount = static_cast<std::size_t>(arrLines.GetSize());
    for (std::size_t i = 0; i < nCount; ++i) {
        if (text.bUtf8) {
            out += platform::EncodeUtf8(arrLines[static_cast<int>(i)]);
        } else {
            std::string line;
            if (!platform::EncodeCp936(arrLines[static_cast<int>(i)], line)) {
                return false;
            }
            out += line;
        }
        // The last line takes the old last ending, so a file without a final newline stays so;
        // e.g. old "a\r\nb" with new lines a, x, y gives "a\r\nx\r\ny".
        if (i + 1 == nCount) {
            out += text.vecLines.empty() ? std::string_view() : text.vecLines.back().second;
        } else if (i < text.vecLines.size() && !text.vecLines[i].second.empty()) {
            out += text.vecLines[i].second;
        } else {
            out += "\r\n";
        }
    }
    bytes = std::move(out);
    return true;
}

bool ReadFileLines(const std::wstring& strPath, CLineArray& arrLines) {
    arrLines.RemoveAll();
    std::string bytes;
    if (!platform::ReadWholeFile(platform::ToFsPath(strPath), bytes)) {
        return false;
    }
    DecodeFileLines(bytes, arrLines);
    return true;
}

bool WriteFileLines(const std::wstring& strPath, const CLineArray& arrLines, std::wstring* pstrError) {
    std::string old;
    // The current bytes are read so the rewrite keeps the file's encoding and endings as they
    // stand now.
    const bool bRead = platform::ReadWholeFile(platform::ToFsPath(strPath), old);
    return WriteLinesOver(strPath, bRead ? &old : nullptr, arrLines, pstrError);
}
