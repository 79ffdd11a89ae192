#pragma once
// The YES/NO switches of the ini beside the executable.
#include <string>

// A missing file, section or key reads as YES; a key present with an empty value gives false and
// leaves bOut as it was.
bool ReadIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool& bOut);
// False, with the reason in *pstrError, where the ini cannot take the value.
bool WriteIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool bFlag,
                   std::wstring* pstrError = nullptr);
