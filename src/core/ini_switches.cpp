/*
 * Reads and writes YES/NO flags in the ini that GetIniPath locates, through the platform's profile
 * functions.
 */
#include "core/ini_switches.h"

#include "core/paths.h"
#include "platform/ascii_case.h"
#include "platform/ini_profile.h"
#include "platform/text_codec.h"

bool ReadIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool& bOut) {
    std::wstring strIni;
    GetIniPath(strIni);
    // Because the default is "YES", a missing key reads as true. Only the text YES counts as true,
    // in any ASCII case, so "yes" is true while "1" or "TRUE" is false.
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
    // The platform reports its error as locale-encoded bytes, which are decoded here for the
    // caller.
    if (pstrError != nullptr) {
        *pstrError = platform::DecodeLocale(strError);
    }
    return false;
}
