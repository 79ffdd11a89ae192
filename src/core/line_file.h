#pragma once
// Line files (ov.cfg, product configuration files) read into an array of lines,
// edited one line at a time, and written back whole; and the YES/NO switches of the ini file.
// Text is CP936 (bytes that are not valid CP936 survive unchanged); a file that starts with a UTF-8
// byte-order mark is UTF-8 and keeps its mark. The line read and the line written are the one the
// file's own reader takes. A key line is the first line, not a "#" comment, whose name (the text
// before its first separator, trimmed, after one leading "export" or "override" word) is exactly the
// key, case-sensitive: "KEY-old", "$(KEY)_X" or "OLD_KEY" are other variables. A key without such a
// line has none: nothing is read or written, and a line that is not found is never added.
#include <functional>
#include <string>
#include <string_view>

#include "core/containers.h"

using CLineArray = UltraCArray_T<std::wstring>;

// The text forms of ReadFileLines and WriteFileLines, on bytes in memory.
void DecodeFileLines(std::string_view bytes, CLineArray& arrLines);
bool EncodeFileLines(const CLineArray& arrLines, bool bUtf8Bom, std::string& bytes);

// Lines without their line ends (CRLF or LF); a final line end gives no extra empty line.
// False, with lines empty, when the file cannot be read.
bool ReadFileLines(const std::wstring& strPath, CLineArray& arrLines);

// CRLF between lines, none after the last. Everything is encoded before the file is touched and the
// file is replaced atomically, keeping its mode and group: false, with the original bytes kept and
// the reason in *pstrError, when a character cannot be encoded or the file cannot be written. A file
// in a folder the user may not write, or with several hard links, is written in place instead. A
// file that holds these bytes already is not rewritten.
bool WriteFileLines(const std::wstring& strPath, const CLineArray& arrLines,
                    std::wstring* pstrError = nullptr);

bool GetKeyValue(const CLineArray& arrLines, const std::wstring& strKey, std::wstring& strOut,
                 const std::wstring& strSeparator);
// False, with nothing changed, when the key line is missing or the value holds CR or LF.
bool SetKeyValue(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue,
                 const std::wstring& strSeparator, bool bDropComment);
bool SetKeyYesNo(CLineArray& arrLines, const std::wstring& strKey, bool bFlag,
                 const std::wstring& strSeparator);

// A list line is the first line fnIsLine accepts, cut at every delimiter.
using LineMatch = std::function<bool(const std::wstring&)>;
bool GetListField(const CLineArray& arrLines, const LineMatch& fnIsLine, std::wstring& strOut, int nIndex,
                  const std::wstring& strDelimiter);
// Always sets field 2, the third field.
bool SetListField(CLineArray& arrLines, const LineMatch& fnIsLine, const std::wstring& strValue,
                  const std::wstring& strDelimiter);

// One read-edit-write of a line file. The edit returns false when it found nothing to change; a
// file whose lines come out unchanged is not rewritten. Where the file could not be read or written,
// *pstrError says why.
enum class LineEditResult { Unchanged, Written, ReadFailed, WriteFailed };
LineEditResult EditFileLines(const std::wstring& strPath, const std::function<bool(CLineArray&)>& fnEdit,
                             std::wstring* pstrError = nullptr);

// False where the file could not be read, has no such line, or could not be written; for the last
// two, *pstrError says why.
bool SetKeyValueInFile(const std::wstring& strPath, const std::wstring& strKey, const std::wstring& strValue,
                       const std::wstring& strSeparator, bool bDropComment,
                       std::wstring* pstrError = nullptr);
// Only reads: the file's bytes and time stamp stay as they are.
bool GetKeyValueFromFile(const std::wstring& strPath, const std::wstring& strKey, std::wstring& strOut,
                         const std::wstring& strSeparator);

// "YES"/"NO" into ov.cfg with ":=", the comment dropped; the result is not reported.
void SetCfgYesNo(const std::wstring& strKey, bool bFlag);

// The line of ov.cfg that names the project the SDK's makefiles build.
inline constexpr wchar_t kProjectNameKey[] = L"OV_PROJECT_NAME_LIST";
// Sets the product's name on that line, its comment kept. False, with nothing changed, where there
// is no such line or the name has a line break, and with bLeaveNamed where the line names the
// product already (however it is spaced).
bool SetProjectNameLine(CLineArray& arrLines, const std::wstring& strProduct, bool bLeaveNamed);
// The same as one read-edit-write of ov.cfg.
LineEditResult SetCfgProjectName(const std::wstring& strProduct, bool bLeaveNamed,
                                 std::wstring* pstrError = nullptr);
// The project ov.cfg names; false, with strProject left as it was, where the file or line is missing.
bool GetCfgProjectName(std::wstring& strProject);
// The header of that project; a missing, empty or unsafe name gives a path that names no file, which
// the callers test.
bool GetProjectConfigHeaderPath(std::wstring& strOut);

// The ini beside the executable. A missing file, section or key reads as YES; a key present with an
// empty value gives false and leaves bOut as it was.
bool ReadIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool& bOut);
// False, with the reason in *pstrError, where the ini cannot take the value.
bool WriteIniYesNo(const std::wstring& strSection, const std::wstring& strKey, bool bFlag,
                   std::wstring* pstrError = nullptr);

// A settings file's bytes as they stood before a change that spans several files, to put back when
// a later part of the change fails: the files then never disagree.
struct SettingsFileSnapshot {
    std::wstring strPath;
    std::string bytes;
    bool bRead = false;  // a file that could not be read is not put back
};
SettingsFileSnapshot TakeSettingsSnapshot(const std::wstring& strPath);
// Writes the snapshot's bytes back where the file changed since; false, and why, where that failed.
bool RestoreSettingsSnapshot(const SettingsFileSnapshot& snapshot, std::wstring* pstrError = nullptr);
