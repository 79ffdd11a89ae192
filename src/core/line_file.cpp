#include "core/line_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool HoldsLineBreak(const std::wstring& strText) {
    return strText.find_first_of(L"\r\n") != std::wstring::npos;
}

std::wstring Trimmed(std::wstring str) {
    TrimString(str);
    return str;
}

bool IsHashComment(const std::wstring& strLine) {
    for (const wchar_t ch : strLine) {
        if (!IsWhiteSpace(ch)) {
            return ch == L'#';
        }
    }
    return false;
}

// The first line fnMatch(line, index) gives a match for, and that match; -1 when there is none.
template <typename Match, typename Found>
int FindFirstLine(const CLineArray& arrLines, const Match& fnMatch, Found& found) {
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        if (const auto match = fnMatch(arrLines[i], i)) {
            found = *match;
            return i;
        }
    }
    return -1;
}

// The variable a key line sets, by the rule the SDK's makefiles read ov.cfg with (the demo SDK's
// mk/ov_cfg.awk takes the same line) and as the parser reads the product configuration: the text
// before the line's first separator, trimmed, after one leading "export" or "override" word.
std::wstring KeyLineName(const std::wstring& strLine, std::size_t nSeparator) {
    const std::wstring strName = Trimmed(strLine.substr(0, nSeparator));
    for (const std::wstring_view word : {std::wstring_view(L"export"), std::wstring_view(L"override")}) {
        if (strName.size() > word.size() && strName.starts_with(word) && IsWhiteSpace(strName[word.size()])) {
            return Trimmed(strName.substr(word.size()));
        }
    }
    return strName;
}

// Where the value begins on the key's own line; nothing for any other line.
std::optional<std::size_t> ValueStart(const std::wstring& strLine, const std::wstring& strKey,
                                      const std::wstring& strSeparator) {
    const std::size_t nSeparator = strLine.find(strSeparator);
    if (nSeparator == std::wstring::npos || IsHashComment(strLine) ||
        KeyLineName(strLine, nSeparator) != strKey) {
        return std::nullopt;
    }
    return nSeparator + strSeparator.size();
}

bool FindKeyLine(const CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strSeparator,
                 int& nLine, std::size_t& nValueStart) {
    const std::wstring strTrimmed = Trimmed(strKey);
    if (strTrimmed.empty()) {
        return false;
    }
    nLine = FindFirstLine(
        arrLines,
        [&](const std::wstring& strLine, int) { return ValueStart(strLine, strTrimmed, strSeparator); },
        nValueStart);
    return nLine >= 0;
}

// The fields of the first line fnIsLine accepts.
bool FindListLine(const CLineArray& arrLines, const LineMatch& fnIsLine, const std::wstring& strDelimiter,
                  int& nLine, CStringArray& arrFields) {
    nLine = FindFirstLine(
        arrLines,
        [&](const std::wstring& strLine, int) -> std::optional<CStringArray> {
            if (!fnIsLine(strLine)) {
                return std::nullopt;
            }
            CStringArray arrSplit;
            SplitString(strLine, arrSplit, strDelimiter);
            return arrSplit;
        },
        arrFields);
    return nLine >= 0;
}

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

// platform::ReplaceFileAtomically with its reason in the program's text.
bool ReplaceLogged(const std::wstring& strPath, std::string_view bytes, std::wstring* pstrError) {
    std::string strError;
    if (platform::ReplaceFileAtomically(platform::ToFsPath(strPath), bytes, &strError)) {
        return true;
    }
    SetReason(pstrError, platform::DecodeLocale(strError));
    return false;
}

// The lines written over a file whose bytes are old (nullptr: none could be read); a file that holds
// these bytes already is left alone.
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
    return ReplaceLogged(strPath, bytes, pstrError);
}

}  // namespace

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

bool GetKeyValue(const CLineArray& arrLines, const std::wstring& strKey, std::wstring& strOut,
                 const std::wstring& strSeparator) {
    int nLine = 0;
    std::size_t nValueStart = 0;
    if (!FindKeyLine(arrLines, strKey, strSeparator, nLine, nValueStart)) {
        return false;
    }
    const std::wstring& strLine = arrLines[nLine];
    const std::size_t nComment = strLine.find(L';', nValueStart);
    if (nComment == nValueStart) {
        return false;
    }
    strOut = Trimmed(nComment == std::wstring::npos ? strLine.substr(nValueStart)
                                                    : strLine.substr(nValueStart, nComment - nValueStart));
    return true;
}

bool SetKeyValue(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue,
                 const std::wstring& strSeparator, bool bDropComment) {
    if (HoldsLineBreak(strValue)) {
        return false;
    }
    int nLine = 0;
    std::size_t nValueStart = 0;
    if (!FindKeyLine(arrLines, strKey, strSeparator, nLine, nValueStart)) {
        return false;
    }
    const std::wstring& strOld = arrLines[nLine];
    std::wstring strNew = strOld.substr(0, nValueStart) + L" " + strValue;
    const std::size_t nComment = strOld.find(L';', nValueStart);
    if (!bDropComment && nComment != std::wstring::npos) {
        strNew += strOld.substr(nComment);
    }
    arrLines[nLine] = strNew;
    return true;
}

bool SetKeyYesNo(CLineArray& arrLines, const std::wstring& strKey, bool bFlag,
                 const std::wstring& strSeparator) {
    return SetKeyValue(arrLines, strKey, bFlag ? L"YES" : L"NO", strSeparator, false);
}

bool GetListField(const CLineArray& arrLines, const LineMatch& fnIsLine, std::wstring& strOut, int nIndex,
                  const std::wstring& strDelimiter) {
    int nLine = 0;
    CStringArray arrFields;
    if (nIndex < 0 || !FindListLine(arrLines, fnIsLine, strDelimiter, nLine, arrFields) ||
        nIndex >= arrFields.GetSize()) {
        return false;
    }
    strOut = Trimmed(arrFields[nIndex]);
    return true;
}

bool SetListField(CLineArray& arrLines, const LineMatch& fnIsLine, const std::wstring& strValue,
                  const std::wstring& strDelimiter) {
    if (HoldsLineBreak(strValue)) {
        return false;
    }
    int nLine = 0;
    CStringArray arrFields;
    if (!FindListLine(arrLines, fnIsLine, strDelimiter, nLine, arrFields) || arrFields.GetSize() < 3) {
        return false;
    }
    arrFields[2] = strValue;
    JoinStrings(arrLines[nLine], arrFields, strDelimiter);
    return true;
}

LineEditResult EditFileLines(const std::wstring& strPath, const std::function<bool(CLineArray&)>& fnEdit,
                             std::wstring* pstrError) {
    std::string old;
    std::string strError;
    if (!platform::ReadWholeFile(platform::ToFsPath(strPath), old, &strError)) {
        SetReason(pstrError, platform::DecodeLocale(strError));
        return LineEditResult::ReadFailed;
    }
    CLineArray arrLines;
    DecodeFileLines(old, arrLines);
    const CLineArray arrBefore = arrLines;
    if (!fnEdit(arrLines) || arrLines == arrBefore) {
        return LineEditResult::Unchanged;
    }
    return WriteLinesOver(strPath, &old, arrLines, pstrError) ? LineEditResult::Written
                                                              : LineEditResult::WriteFailed;
}

namespace {

// A missing line is a failure of the *InFile forms, an unchanged value none.
bool EditLineInFile(const std::wstring& strPath, const std::function<bool(CLineArray&)>& fnEdit,
                    std::wstring* pstrError) {
    bool bFound = false;
    const LineEditResult eResult = EditFileLines(
        strPath,
        [&](CLineArray& arrLines) {
            bFound = fnEdit(arrLines);
            return bFound;
        },
        pstrError);
    if (eResult == LineEditResult::Unchanged && !bFound) {
        SetReason(pstrError, L"no such line");
    }
    return eResult == LineEditResult::Written || (eResult == LineEditResult::Unchanged && bFound);
}

}  // namespace

bool SetKeyValueInFile(const std::wstring& strPath, const std::wstring& strKey, const std::wstring& strValue,
                       const std::wstring& strSeparator, bool bDropComment, std::wstring* pstrError) {
    return EditLineInFile(
        strPath,
        [&](CLineArray& arrLines) {
            return SetKeyValue(arrLines, strKey, strValue, strSeparator, bDropComment);
        },
        pstrError);
}

bool GetKeyValueFromFile(const std::wstring& strPath, const std::wstring& strKey, std::wstring& strOut,
                         const std::wstring& strSeparator) {
    CLineArray arrLines;
    return ReadFileLines(strPath, arrLines) && GetKeyValue(arrLines, strKey, strOut, strSeparator);
}

void SetCfgYesNo(const std::wstring& strKey, bool bFlag) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    SetKeyValueInFile(strCfg, strKey, bFlag ? L"YES" : L"NO", L":=", true);
}

bool SetProjectNameLine(CLineArray& arrLines, const std::wstring& strProduct, bool bLeaveNamed) {
    std::wstring strNamed;
    if (bLeaveNamed && GetKeyValue(arrLines, kProjectNameKey, strNamed, L":=") && strNamed == strProduct) {
        return false;
    }
    return SetKeyValue(arrLines, kProjectNameKey, strProduct, L":=", false);
}

LineEditResult SetCfgProjectName(const std::wstring& strProduct, bool bLeaveNamed, std::wstring* pstrError) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    return EditFileLines(
        strCfg, [&](CLineArray& arrLines) { return SetProjectNameLine(arrLines, strProduct, bLeaveNamed); },
        pstrError);
}

bool GetCfgProjectName(std::wstring& strProject) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    return GetKeyValueFromFile(strCfg, kProjectNameKey, strProject, L":=");
}

bool GetProjectConfigHeaderPath(std::wstring& strOut) {
    std::wstring strProject;
    GetCfgProjectName(strProject);
    if (!IsSafePathName(strProject)) {
        strProject.clear();
    }
    std::wstring strTop;
    GetTopDir(strTop);
    strOut = strTop + L"/target/config/product/" + strProject + L"_product_config.h";
    return true;
}

bool ReadIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool& bOut) {
    std::wstring strIni;
    GetIniPath(strIni);
    const std::wstring strValue =
        platform::GetPrivateProfileString(strSection, strKey, L"YES", platform::ToFsPath(strIni));
    if (strValue.empty()) {
        return false;
    }
    bOut = EqualsIgnoringAsciiCase(strValue, L"YES");
    return true;
}

bool WriteIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool bFlag,
                   std::wstring* pstrError) {
    std::wstring strIni;
    GetIniPath(strIni);
    std::string strError;
    if (platform::WritePrivateProfileString(strSection, strKey, bFlag ? L"YES" : L"NO",
                                            platform::ToFsPath(strIni), &strError)) {
        return true;
    }
    SetReason(pstrError, platform::DecodeLocale(strError));
    return false;
}

SettingsFileSnapshot TakeSettingsSnapshot(const std::wstring& strPath) {
    SettingsFileSnapshot snapshot{strPath, {}, false};
    snapshot.bRead = !strPath.empty() && platform::ReadWholeFile(platform::ToFsPath(strPath), snapshot.bytes);
    return snapshot;
}

bool RestoreSettingsSnapshot(const SettingsFileSnapshot& snapshot, std::wstring* pstrError) {
    std::string now;
    if (!snapshot.bRead ||
        (platform::ReadWholeFile(platform::ToFsPath(snapshot.strPath), now) && now == snapshot.bytes)) {
        return true;
    }
    return ReplaceLogged(snapshot.strPath, snapshot.bytes, pstrError);
}
