#include "core/text_lines.h"

#include "core/string_utils.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

void SplitIntoLines(std::string_view bytes, bool bUtf8, CLineArray& arrLines) {
    std::size_t nStart = 0;
    while (nStart < bytes.size()) {
        std::size_t nEnd = bytes.find('\n', nStart);
        const std::size_t nNext = nEnd == std::string_view::npos ? bytes.size() : nEnd + 1;
        if (nEnd == std::string_view::npos) {
            nEnd = bytes.size();
        } else if (nEnd > nStart && bytes[nEnd - 1] == '\r') {
            --nEnd;
        }
        const std::string_view line = bytes.substr(nStart, nEnd - nStart);
        arrLines.Add(bUtf8 ? platform::DecodeUtf8(line) : platform::DecodeCp936(line));
        nStart = nNext;
    }
}

void SetReason(std::wstring* pstrError, const std::wstring& strReason) {
    if (pstrError != nullptr) {
        *pstrError = strReason;
    }
}

}  // namespace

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
    if (!EncodeFileLines(arrLines, pOld != nullptr && pOld->starts_with(kUtf8Bom), bytes)) {
        SetReason(pstrError, L"a character has no form in the file's encoding");
        return false;
    }
    if (pOld != nullptr && *pOld == bytes) {
        return true;
    }
    return ReplaceFileBytes(strPath, bytes, pstrError);
}

void DecodeFileLines(std::string_view bytes, CLineArray& arrLines) {
    arrLines.RemoveAll();
    const bool bUtf8 = bytes.starts_with(kUtf8Bom);
    if (bUtf8) {
        bytes.remove_prefix(kUtf8Bom.size());
    }
    SplitIntoLines(bytes, bUtf8, arrLines);
}

bool EncodeFileLines(const CLineArray& arrLines, bool bUtf8Bom, std::string& bytes) {
    std::string out = bUtf8Bom ? std::string(kUtf8Bom) : std::string();
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        if (i > 0) {
            out += "\r\n";
        }
        if (bUtf8Bom) {
            out += platform::EncodeUtf8(arrLines[i]);
            continue;
        }
        std::string line;
        if (!platform::EncodeCp936(arrLines[i], line)) {
            return false;
        }
        out += line;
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
    const bool bRead = platform::ReadWholeFile(platform::ToFsPath(strPath), old);
    return WriteLinesOver(strPath, bRead ? &old : nullptr, arrLines, pstrError);
}
