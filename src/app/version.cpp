/*
 * Keeps the version-and-password values, checks each text against its format, and moves the values
 * between the version header and the settings file. The CVersion constructor builds three regex
 * patterns once, and the Is and Parse methods run them through MatchesWhole. StoreVersionField
 * keeps what the user typed and reports a refusal. LoadVersionConfig reads four header defines and
 * the password key. SaveVersionConfigAt writes sixteen defines and the password, and undoes the
 * settings edit when the header cannot be replaced.
 */
#include "app/version.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/c_header.h"
#include "core/file_edit.h"
#include "core/key_lines.h"
#include "core/packed_time.h"
#include "core/paths.h"
#include "core/settings_snapshot.h"
#include "core/string_utils.h"
#include "core/text_lines.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

// StoreVersionField returns these through strMessage, one for each field that fails its check.
const wchar_t* const kChipSolutionNameMessage = L"芯片方案名称不能包含双引号、反斜杠或控制字符！";
const wchar_t* const kProductVersionMessage = L"产品版本号格式有误！";
const wchar_t* const kFileVersionMessage = L"文件版本号格式有误！";
const wchar_t* const kPasswordMessage =
    L"密码必须为8～32位，至少包含两种字符类型(包括：大写字母、小写字母、数字、特殊字符)！";
const wchar_t* const kBootloaderVersionMessage = L"Bootloader版本号格式有误！";

namespace {

// Laid out for reading; the constructor strips the layout before use.
const char* const kProductVersionLayout =
    "^V(\\d\\d\\d)R(\\d\\d\\d)C(\\d\\d)\n"
    "(?:\n"
    "\t(?:(?:SPC(\\d\\d\\d))?  (?:B  (\\d\\d\\d))?)\n"
    "\t|\n"
    "\t(?:(?:B  (\\d\\d\\d))?  (?:SPC(\\d\\d\\d))?)\n"
    ")$";

// Removes every blank, tab, CR and LF, so B  (\d\d\d) becomes B(\d\d\d). The result has seven
// groups: V, R and C, then SPC and B of the first alternative, then B and SPC of the second.
std::string StripLayout(std::string strPattern) {
    std::erase_if(strPattern, [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; });
    return strPattern;
}

// Far above any real version; the standard library's matcher recurses once per character and
// overflows the stack on a text of some thousands of digits.
constexpr std::size_t kMaxVersionTextLength = 256;

// This is a search, not a full match; the whole text has to match only because every pattern here
// carries ^ and $ anchors.
bool MatchesWhole(const std::string& strPattern, const std::wstring& strText,
                  std::vector<std::string>& vecGroups) {
    if (strText.size() > kMaxVersionTextLength) {
        return false;
    }
    return RegexSearchGroups(strPattern, CStringToStdString(strText), vecGroups);
}

// 021 gives 21 and 000 gives 0. An empty group, such as a B or SPC part that is absent, also gives
// 0.
std::wstring StripLeadingZeros(const std::string& strDigits) {
    const std::size_t nFirst = strDigits.find_first_not_of('0');
    return nFirst == std::string::npos ? std::wstring(L"0") : StdStringToCString(strDigits.substr(nFirst));
}

std::wstring Quoted(std::wstring str) {
    QuoteString(str);
    return str;
}

// Drops every leading and trailing double quote but keeps inner ones: "V100R001C01" in quotes
// gives V100R001C01, and a text made only of quotes gives an empty string.
std::wstring TrimQuotes(const std::wstring& str) {
    const std::size_t nFirst = str.find_first_not_of(L'"');
    if (nFirst == std::wstring::npos) {
        return std::wstring();
    }
    return str.substr(nFirst, str.find_last_not_of(L'"') - nFirst + 1);
}

bool HasLineBreak(const std::wstring& str) {
    return str.find_first_of(L"\r\n") != std::wstring::npos;
}

// Key of the password line in the settings file, read and written with the ":=" separator.
constexpr wchar_t kPasswordKey[] = L"ZU_DIAG_AUTH_PASSWORD";

}  // namespace

CVersion::CVersion()
    : m_strProductVersionPattern(StripLayout(kProductVersionLayout)),
      m_strFileVersionPattern("^(\\d+)[.](\\d+)[.](\\d+)[.](\\d+)$"),
      m_strBootloaderVersionPattern("^(\\d+)[.](\\d+)[.](\\d+)$") {}

std::wstring CVersion::GetFullVersion() const {
    return m_strChipSolutionName + L" " + m_strProductVersion;
}

bool CVersion::IsValidProductVersion(const std::wstring& strText) const {
    std::vector<std::string> vecGroups;
    return MatchesWhole(m_strProductVersionPattern, strText, vecGroups);
}

bool CVersion::IsValidFileVersion(const std::wstring& strText) const {
    std::vector<std::string> vecGroups;
    return MatchesWhole(m_strFileVersionPattern, strText, vecGroups);
}

bool CVersion::IsValidBootloaderVersion(const std::wstring& strText) const {
    std::vector<std::string> vecGroups;
    return MatchesWhole(m_strBootloaderVersionPattern, strText, vecGroups);
}

// Parses the stored m_strProductVersion, not an argument. For V100R001C01B021SPC003, the first
// alternative cannot reach $ after B021, so the second matches. vecGroups[5] and [6] then hold 021
// and 003, and the outputs are 100, 1, 1, 21 and 3. For V100R001C01B021, the first alternative
// matches with 021 in vecGroups[4]. An empty group is taken as not matched.
bool CVersion::ParseProductVersion(std::wstring& strV, std::wstring& strR, std::wstring& strC,
                                   std::wstring& strB, std::wstring& strSpc) const {
    std::vector<std::string> vecGroups;
    if (!MatchesWhole(m_strProductVersionPattern, m_strProductVersion, vecGroups) || vecGroups.size() != 7) {
        return false;
    }
    strV = StripLeadingZeros(vecGroups[0]);
    strR = StripLeadingZeros(vecGroups[1]);
    strC = StripLeadingZeros(vecGroups[2]);
    strB = StripLeadingZeros(!vecGroups[4].empty() ? vecGroups[4] : vecGroups[5]);
    strSpc = StripLeadingZeros(!vecGroups[3].empty() ? vecGroups[3] : vecGroups[6]);
    return true;
}

bool CVersion::ParseFileVersion(std::wstring& strMajor, std::wstring& strMinor, std::wstring& strRevision,
                                std::wstring& strInner) const {
    std::vector<std::string> vecGroups;
    if (!MatchesWhole(m_strFileVersionPattern, m_strFileVersion, vecGroups) || vecGroups.size() != 4) {
        return false;
    }
    strMajor = StdStringToCString(vecGroups[0]);
    strMinor = StdStringToCString(vecGroups[1]);
    strRevision = StdStringToCString(vecGroups[2]);
    strInner = StdStringToCString(vecGroups[3]);
    return true;
}

// Rejects the quote, the backslash, C0 controls, DEL and C1 controls; an empty name passes.
bool IsValidChipSolutionName(const std::wstring& strText) {
    return std::none_of(strText.begin(), strText.end(), [](wchar_t ch) {
        return ch == L'"' || ch == L'\\' || ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0);
    });
}

bool IsValidDiagPassword(const std::wstring& strText) {
    return strText.find(L';') == std::wstring::npos && IsValidPassword(strText);
}

// The final false covers an eField outside the five enumerators and leaves strMessage unchanged.
bool StoreVersionField(CVersion& ver, VersionField eField, const std::wstring& strText,
                       std::wstring& strMessage) {
    switch (eField) {
        case VersionField::ChipSolutionName:
            ver.m_strChipSolutionName = strText;
            if (!IsValidChipSolutionName(strText)) {
                strMessage = kChipSolutionNameMessage;
                return false;
            }
            return true;
        case VersionField::ProductVersion:
            ver.m_strProductVersion = strText;
            if (!ver.IsValidProductVersion(strText)) {
                strMessage = kProductVersionMessage;
                return false;
            }
            return true;
        case VersionField::FileVersion:
            ver.m_strFileVersion = strText;
            if (!ver.IsValidFileVersion(strText)) {
                strMessage = kFileVersionMessage;
                return false;
            }
            return true;
        case VersionField::Password:
            ver.m_strPassword = strText;
            if (!IsValidDiagPassword(strText)) {
                strMessage = kPasswordMessage;
                return false;
            }
            return true;
        case VersionField::BootloaderVersion:
            ver.m_strBootloaderVersion = strText;
            if (!ver.IsValidBootloaderVersion(strText)) {
                strMessage = kBootloaderVersionMessage;
                return false;
            }
            return true;
    }
    return false;
}

// A define the header lacks, or a missing password key, leaves that field as it was. A settings
// file that cannot be read does not make the load fail. Values are stored as found and are not
// checked against their formats.
bool LoadVersionConfig(CVersion& ver) {
    std::wstring strHeaderPath;
    GetVerCfgHeaderPath(strHeaderPath);
    std::string header;
    if (!platform::ReadWholeFile(platform::ToFsPath(strHeaderPath), header)) {
        return false;
    }
    // Only the four texts the dialog shows are read back; the full version and the numeric parts
    // are derived from them on save.
    const std::array<std::pair<const wchar_t*, std::wstring*>, 4> arrDefines = {{
        {L"PRODUCT_CFG_CHIP_SOLUTION_NAME", &ver.m_strChipSolutionName},
        {L"PRODUCT_CFG_VERSION_STR", &ver.m_strProductVersion},
        {L"PRODUCT_CFG_FILE_VERSION_STR", &ver.m_strFileVersion},
        {L"PRODUCT_CFG_BOOTLOADER_VERSION_STR", &ver.m_strBootloaderVersion},
    }};
    for (const auto& [pszName, pField] : arrDefines) {
        std::wstring strValue;
        if (GetDefineValue(header, pszName, strValue)) {
            *pField = TrimQuotes(strValue);
        }
    }
    std::wstring strCfgPath;
    GetCfgPath(strCfgPath);
    std::wstring strPassword;
    if (GetKeyValueFromFile(strCfgPath, kPasswordKey, strPassword, L":=")) {
        ver.m_strPassword = strPassword;
    }
    return true;
}

// The base year is set before SetNow takes the current time; the real work is done in
// SaveVersionConfigAt.
bool SaveVersionConfig(const CVersion& ver, VersionSaveFailure* pFailure) {
    CPackedTime stamp;
    stamp.m_nBaseYear = 2000;
    stamp.SetNow();
    return SaveVersionConfigAt(ver, stamp, pFailure);
}

namespace {

// Always returns false, so each failure path can end with return Failed(...); pFailure may be
// null.
bool Failed(VersionSaveFailure* pFailure, const std::wstring& strPath, const std::wstring& strReason) {
    if (pFailure != nullptr) {
        *pFailure = {strPath, strReason};
    }
    return false;
}

// The defines of ver and the stamp in the header's bytes. A define the dialog shows must have a line
// the compiler reads; the others are written where they have one. False, with why, where one of
// them cannot be written.
bool SetVersionDefines(std::string& header, const CVersion& ver, const CPackedTime& stamp,
                       std::wstring& strWhy) {
    // The parse results are not checked: a text that does not match leaves its parts as the empty
    // strings declared here.
    std::wstring strV, strR, strC, strB, strSpc;
    ver.ParseProductVersion(strV, strR, strC, strB, strSpc);
    std::wstring strMajor, strMinor, strRevision, strInner;
    ver.ParseFileVersion(strMajor, strMinor, strRevision, strInner);

    struct Define {
        const wchar_t* pszName;
        std::wstring strValue;
        bool bShown;
    };
    // bShown marks the four values the dialog edits. The derived parts, the full version and the
    // stamp may lack a line without failing the save.
    const std::array<Define, 16> arrDefines = {{
        {L"PRODUCT_CFG_CHIP_SOLUTION_NAME", Quoted(Trimmed(ver.m_strChipSolutionName)), true},
        {L"PRODUCT_CFG_VERSION_STR", Quoted(Trimmed(ver.m_strProductVersion)), true},
        {L"PRODUCT_CFG_FULL_VERSION_STR", Quoted(Trimmed(ver.GetFullVersion())), false},
        {L"PRODUCT_CFG_FILE_VERSION_STR", Quoted(Trimmed(ver.m_strFileVersion)), true},
        {L"PRODUCT_CFG_BOOTLOADER_VERSION_STR", Quoted(Trimmed(ver.m_strBootloaderVersion)), true},
        {L"PRODUCT_CFG_VERSION_V", strV, false},
        {L"PRODUCT_CFG_VERSION_R", strR, false},
        {L"PRODUCT_CFG_VERSION_C", strC, false},
        {L"PRODUCT_CFG_VERSION_B", strB, false},
        {L"PRODUCT_CFG_VERSION_SPC", strSpc, false},
        {L"PRODUCT_CFG_FILE_VER_MAJOR", strMajor, false},
        {L"PRODUCT_CFG_FILE_VER_MINOR", strMinor, false},
        {L"PRODUCT_CFG_FILE_VER_REVISION", strRevision, false},
        {L"PRODUCT_CFG_FILE_VER_INNER", strInner, false},
        {L"PRODUCT_CFG_BUILD_DATA", Quoted(stamp.FormatDate()), false},
        {L"PRODUCT_CFG_BUILD_TIME", Quoted(stamp.FormatTime()), false},
    }};
    // Stops at the first failure. header is the caller's copy, so defines already set are dropped
    // along with it.
    for (const Define& define : arrDefines) {
        std::wstring strReason;
        switch (SetDefineValue(header, define.pszName, define.strValue, &strReason)) {
            case DefineEdit::Set:
                break;
            case DefineEdit::NoLine:
                if (define.bShown) {
                    strWhy = std::wstring(L"no line the compiler reads defines ") + define.pszName;
                    return false;
                }
                break;
            case DefineEdit::Refused:
                strWhy = define.pszName + (L": " + strReason);
                return false;
        }
    }
    return true;
}

}  // namespace

// The order is: check the texts, read the header, set the defines in memory, write the password,
// then replace the header. The settings file is snapshotted before its edit so it can be restored
// if the header write fails.
bool SaveVersionConfigAt(const CVersion& ver, const CPackedTime& stamp, VersionSaveFailure* pFailure) {
    std::wstring strHeaderPath;
    GetVerCfgHeaderPath(strHeaderPath);
    // Refused before anything is read, so neither file changes.
    if (!IsValidChipSolutionName(ver.m_strChipSolutionName) || HasLineBreak(ver.m_strProductVersion) ||
        HasLineBreak(ver.m_strFileVersion) || HasLineBreak(ver.m_strBootloaderVersion) ||
        HasLineBreak(ver.m_strPassword) || ver.m_strPassword.find(L';') != std::wstring::npos) {
        // A refused value is reported with the header path and an empty reason, so no value
        // reaches the failure.
        return Failed(pFailure, strHeaderPath, L"");
    }
    std::string old;
    std::string strError;
    if (!platform::ReadWholeFile(platform::ToFsPath(strHeaderPath), old, &strError)) {
        return Failed(pFailure, strHeaderPath, platform::DecodeLocale(strError));
    }
    // old is kept so the edited bytes can be compared with it; an unchanged header is not
    // rewritten.
    std::string header = old;
    std::wstring strReason;
    if (!SetVersionDefines(header, ver, stamp, strReason)) {
        return Failed(pFailure, strHeaderPath, strReason);
    }
    // The password first: a file without its line, or one that cannot be written, leaves both files
    // as they were.
    std::wstring strCfgPath;
    GetCfgPath(strCfgPath);
    const SettingsFileSnapshot cfg = TakeSettingsSnapshot(strCfgPath);
    // The trimmed password is what gets written; the checks above ran on the untrimmed text.
    const std::wstring strPassword = Trimmed(ver.m_strPassword);
    bool bHasLine = false;
    const LineEditResult eCfg = EditFileLines(
        strCfgPath,
        [&](CStringArray& arrLines) {
            // SetKeyValue's result, false when the file has no password line, leaves the callback
            // through bHasLine and becomes its own failure below.
            bHasLine = SetKeyValue(arrLines, kPasswordKey, strPassword, L":=", false);
            return bHasLine;
        },
        &strReason);
    // Only read and write failures stop here; every other result goes on to the missing-line test.
    if (eCfg == LineEditResult::ReadFailed || eCfg == LineEditResult::WriteFailed) {
        return Failed(pFailure, strCfgPath, strReason);
    }
    if (!bHasLine) {
        return Failed(pFailure, strCfgPath, std::wstring(L"no ") + kPasswordKey + L" line");
    }
    // The settings file already holds the new password at this point, so only a failed header
    // write takes the restore path below.
    if (header == old ||
        platform::ReplaceFileAtomically(platform::ToFsPath(strHeaderPath), header, &strError)) {
        return true;
    }
    // The header and the password are one change: ov.cfg gets its old bytes back.
    strReason = platform::DecodeLocale(strError);
    std::wstring strPutBack;
    // If the restore fails too, both reasons are joined, so the caller learns that the settings
    // file was not put back.
    if (!RestoreSettingsSnapshot(cfg, &strPutBack)) {
        strReason += L"; putting back the old content of " + strCfgPath + L" failed too: " + strPutBack;
    }
    return Failed(pFailure, strHeaderPath, strReason);
}
