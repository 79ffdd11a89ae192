#pragma once
// The five values of "Version and Pwd": version texts and their formats, the password, and the
// load and save of the version header and "ov.cfg".
#include <string>

class CPackedTime;

class CVersion {
  public:
    CVersion();
    virtual ~CVersion() = default;

    // The chip solution name, one blank and the product version.
    std::wstring GetFullVersion() const;

    // Whole-text matches of the three formats.
    bool IsValidProductVersion(const std::wstring& strText) const;
    bool IsValidFileVersion(const std::wstring& strText) const;
    bool IsValidBootloaderVersion(const std::wstring& strText) const;

    // Numeric parts of m_strProductVersion, leading zeros removed ("0" when nothing is left).
    // False, outputs untouched, when the text does not match.
    bool ParseProductVersion(std::wstring& strV, std::wstring& strR, std::wstring& strC, std::wstring& strB,
                             std::wstring& strSpc) const;
    // The four numbers of m_strFileVersion as written (leading zeros kept).
    bool ParseFileVersion(std::wstring& strMajor, std::wstring& strMinor, std::wstring& strRevision,
                          std::wstring& strInner) const;

    std::wstring m_strChipSolutionName;
    std::wstring m_strProductVersion;
    std::wstring m_strFileVersion;
    std::wstring m_strPassword;
    std::wstring m_strBootloaderVersion;
    std::string m_strProductVersionPattern;
    std::string m_strFileVersionPattern;
    std::string m_strBootloaderVersionPattern;
};

// The fields of the dialog, in the order they are read and checked.
enum class VersionField { ChipSolutionName, ProductVersion, FileVersion, Password, BootloaderVersion };

// Stores the text in its field of ver, as typed, and checks it. False with the message for the user
// when the text is refused (the field holds the text either way).
bool StoreVersionField(CVersion& ver, VersionField eField, const std::wstring& strText,
                       std::wstring& strMessage);

// The chip solution name goes between the quotes of a C string, where a quote, a backslash or a
// control character would change the header's meaning.
bool IsValidChipSolutionName(const std::wstring& strText);
// The password rule, and no ";": it would start a comment in "ov.cfg".
bool IsValidDiagPassword(const std::wstring& strText);

extern const wchar_t* const kChipSolutionNameMessage;
extern const wchar_t* const kProductVersionMessage;
extern const wchar_t* const kFileVersionMessage;
extern const wchar_t* const kPasswordMessage;
extern const wchar_t* const kBootloaderVersionMessage;

// Fills ver from the version header and the password from "ov.cfg". False when the header cannot
// be read (ver unchanged).
bool LoadVersionConfig(CVersion& ver);

// The settings file a save could not change, and why (never a value: the password stays out of it).
struct VersionSaveFailure {
    std::wstring strPath;
    std::wstring strReason;
};

// Rewrites the values of the header's defines with ver and the save's date and time, and the
// password in "ov.cfg". One change: false, with both files unchanged and *pFailure telling which
// file and why, when either cannot be read or written, a define the dialog shows or the password
// has no line its reader takes, or a value cannot be written safely.
bool SaveVersionConfig(const CVersion& ver, VersionSaveFailure* pFailure = nullptr);
// The same with a given time stamp (tests fix the clock).
bool SaveVersionConfigAt(const CVersion& ver, const CPackedTime& stamp,
                         VersionSaveFailure* pFailure = nullptr);
