// Any bytes as ov.cfg: the first line is the key, the second the value, the rest the file. A file
// read and written back reads as the same lines, but for a final empty line, which a write does not
// keep (no line end after the last line). Each key-line and list edit (":=" and "=" key lines, field
// 2 of a custom-build item's ";" list) changes at most the one line a read of the same key finds,
// into the form the line rules give, and reads back by those rules: a key value up to its first ";",
// trimmed; a list field up to its first ";", trimmed. The key line is the first that the key-line
// rule of text_rules.h gives, or none. The same bytes as a C header: a define is found and read as
// text_rules.h's reading of the preprocessor gives it, and an edit of it leaves every other line's
// bytes as they were and reads back as the new value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/c_header.h"
#include "core/key_lines.h"
#include "core/list_fields.h"
#include "core/product_config_parser.h"
#include "core/text_lines.h"
#include "platform/text_codec.h"
#include "text_rules.h"

namespace {

using textrules::Before;
using textrules::Check;
using textrules::Cut;
using textrules::Trim;

std::string_view TakeLine(std::string_view& rest) {
    const auto newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    return line;
}

// Writes the lines out and reads them back; false where a character has no CP936 form.
bool WriteAndReadBack(const CLineArray& arrLines, bool bUtf8) {
    std::string bytes;
    if (!EncodeFileLines(arrLines, bUtf8 ? "\xEF\xBB\xBF" : "", bytes)) {
        return false;
    }
    CLineArray arrExpected = arrLines;
    if (!arrExpected.IsEmpty() && arrExpected[arrExpected.GetSize() - 1].empty()) {
        arrExpected.RemoveAt(arrExpected.GetSize() - 1);
    }
    CLineArray arrAgain;
    DecodeFileLines(bytes, arrAgain);
    Check(arrAgain == arrExpected);
    return true;
}

bool Holds(std::wstring_view text, std::wstring_view part) {
    return text.find(part) != std::wstring_view::npos;
}

bool HoldsLineBreak(std::wstring_view text) {
    return Holds(text, L"\r") || Holds(text, L"\n");
}

// The index of the one line that differs, -1 when none does; more than one fails.
int ChangedLine(const CLineArray& arrBefore, const CLineArray& arrAfter) {
    Check(arrBefore.GetSize() == arrAfter.GetSize());
    int nChanged = -1;
    for (int i = 0; i < arrBefore.GetSize(); ++i) {
        if (arrBefore[i] != arrAfter[i]) {
            Check(nChanged < 0);
            nChanged = i;
        }
    }
    return nChanged;
}

// The first line of the key by the key-line rule; -1 when none.
int KeyLineByTheRule(const CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strSeparator,
                     std::size_t& nValueStart) {
    if (strKey.empty()) {
        return -1;
    }
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        if (textrules::IsKeyLine(arrLines[i], strKey, strSeparator, nValueStart)) {
            return i;
        }
    }
    return -1;
}

void EditKeyValue(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue,
                  const std::wstring& strSeparator, bool bDropComment) {
    const CLineArray arrBefore = arrLines;
    std::size_t nValueStart = 0;
    const int nKeyLine = KeyLineByTheRule(arrBefore, Trim(strKey), strSeparator, nValueStart);
    std::wstring strOut = L"untouched";
    const bool bFound = GetKeyValue(arrBefore, strKey, strOut, strSeparator);
    const bool bSet = SetKeyValue(arrLines, strKey, strValue, strSeparator, bDropComment);
    const int nLine = ChangedLine(arrBefore, arrLines);
    // A read takes the rule's line, unless its value region is empty before a ";".
    const std::wstring strOld = nKeyLine >= 0 ? arrBefore[nKeyLine] : std::wstring();
    const std::size_t nComment = strOld.find(L';', nValueStart);
    Check(bFound == (nKeyLine >= 0 && nComment != nValueStart));
    Check(bFound ? strOut == Trim(Before(std::wstring_view(strOld).substr(nValueStart), L';'))
                 : strOut == L"untouched");
    // A write takes the same line: its text up to the separator, one blank, the value, and (comment
    // kept) the old text from the first ";" after the separator.
    Check(bSet == (nKeyLine >= 0 && !HoldsLineBreak(strValue)));
    if (!bSet) {
        Check(nLine < 0);
        return;
    }
    Check(nLine < 0 || nLine == nKeyLine);
    // A value already in place leaves the line as it stands.
    if (Trim(strOld.substr(nValueStart, nComment - nValueStart)) == strValue) {
        Check(nLine < 0);
        return;
    }
    const std::wstring strTail =
        bDropComment || nComment == std::wstring::npos ? std::wstring() : strOld.substr(nComment);
    Check(arrLines[nKeyLine] == strOld.substr(0, nValueStart) + L" " + strValue + strTail);
    // The edited line is still the key's, and reads as the value up to its first ";".
    strOut.clear();
    Check(GetKeyValue(arrLines, strKey, strOut, strSeparator));
    Check(strOut == Trim(Before(strValue, L';')));
}

// The file's lines as bytes, each with its line end.
std::vector<std::string_view> ByteLines(std::string_view bytes) {
    std::vector<std::string_view> vecLines;
    while (!bytes.empty()) {
        const std::size_t nEnd = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
        vecLines.push_back(bytes.substr(0, nEnd));
        bytes.remove_prefix(nEnd);
    }
    return vecLines;
}

// Only letters, digits, "_", "." and blanks inside: nothing that could end or join a line.
bool IsPlainValue(std::wstring_view value) {
    for (const wchar_t ch : value) {
        if (!textrules::IsIdentifierChar(ch) && ch != L'.' && ch != L' ') {
            return false;
        }
    }
    return !value.empty() && value.back() != L' ' && value.front() != L' ';
}

// The header read as the compiler reads it, by the rules of text_rules.h; an edit changes the
// value alone: the read gives the new value, every other line keeps its bytes.
void EditDefine(std::string_view header, bool bUtf8, const std::wstring& strName,
                const std::wstring& strValue) {
    const std::wstring strText =
        bUtf8 ? platform::DecodeUtf8(header.substr(3)) : platform::DecodeCp936(header);
    const std::vector<textrules::Define> vecDefines = textrules::LiveDefines(strText, strName);
    std::wstring strOut = L"untouched";
    const bool bFound = GetDefineValue(header, strName, strOut);
    Check(bFound == (!vecDefines.empty() && !vecDefines.back().withParameters));
    Check(bFound ? strOut == vecDefines.back().value : strOut == L"untouched");

    std::string edited(header);
    std::wstring strWhy;
    const DefineEdit eEdit = SetDefineValue(edited, strName, strValue, &strWhy);
    Check((eEdit == DefineEdit::NoLine) == vecDefines.empty());
    if (eEdit != DefineEdit::Set) {
        Check(edited == header);
        Check(eEdit == DefineEdit::NoLine || !strWhy.empty());
        // Without comments or joined lines, the one define of a plain value has nothing to refuse.
        Check(!(vecDefines.size() == 1 && !vecDefines[0].withParameters && IsPlainValue(strValue) &&
                !Holds(strText, L"/") && !Holds(strText, L"\\") && !Holds(strText, L"\r")) ||
              eEdit == DefineEdit::NoLine);
        return;
    }
    Check(vecDefines.size() == 1 && !vecDefines[0].withParameters);
    strOut.clear();
    Check(GetDefineValue(edited, strName, strOut));
    Check(strOut == textrules::Squeezed(strValue));
    const std::vector<std::string_view> vecBefore = ByteLines(header);
    const std::vector<std::string_view> vecAfter = ByteLines(edited);
    Check(vecBefore.size() == vecAfter.size());
    int nChanged = 0;
    for (std::size_t i = 0; i < vecBefore.size(); ++i) {
        nChanged += vecBefore[i] != vecAfter[i] ? 1 : 0;
    }
    Check(nChanged <= 1);
}

std::wstring Joined(const std::vector<std::wstring>& vecFields, wchar_t delimiter) {
    std::wstring strLine;
    for (std::size_t i = 0; i < vecFields.size(); ++i) {
        if (i > 0) {
            strLine += delimiter;
        }
        strLine += vecFields[i];
    }
    return strLine;
}

bool IsSwitchLine(const std::wstring& strLine, const std::wstring& strKey) {
    return IsCustomBuildLineOf(strLine, strKey);
}

void EditListField(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue) {
    const LineMatch fnIsLine = [&](const std::wstring& strLine) { return IsSwitchLine(strLine, strKey); };
    const CLineArray arrBefore = arrLines;
    int nItemLine = -1;
    for (int i = 0; i < arrBefore.GetSize() && nItemLine < 0; ++i) {
        nItemLine = IsSwitchLine(arrBefore[i], strKey) ? i : -1;
    }
    std::wstring strOut;
    const bool bFound = GetListField(arrBefore, fnIsLine, strOut, 2, L";");
    const bool bSet = SetListField(arrLines, fnIsLine, strValue, L";");
    const int nLine = ChangedLine(arrBefore, arrLines);
    Check(bFound == (nItemLine >= 0));
    Check(bSet == (bFound && !HoldsLineBreak(strValue)));
    if (!bSet) {
        Check(nLine < 0);
        return;
    }
    Check(nLine < 0 || nLine == nItemLine);
    std::vector<std::wstring> vecFields = Cut(arrBefore[nItemLine], L';');
    Check(vecFields.size() >= 5 && Trim(vecFields[1]) == strKey);
    Check(Trim(vecFields[2]) == strOut);
    if (strOut == strValue) {
        Check(nLine < 0);
        return;
    }
    vecFields[2] = strValue;
    Check(arrLines[nItemLine] == Joined(vecFields, L';'));
    // A switch value the parser takes leaves the line the item's own.
    const std::wstring strWord = Trim(strValue);
    if (Holds(strValue, L";") || (!textrules::SameIgnoringAsciiCase(strWord, L"YES") &&
                                  !textrules::SameIgnoringAsciiCase(strWord, L"NO"))) {
        return;
    }
    strOut.clear();
    Check(GetListField(arrLines, fnIsLine, strOut, 2, L";"));
    Check(strOut == strWord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view key = TakeLine(rest);
    const std::string_view value = TakeLine(rest);
    // Key and value come as text of the same kind of file as the one edited.
    const bool bUtf8 = rest.starts_with("\xEF\xBB\xBF");
    const std::wstring strKey = bUtf8 ? platform::DecodeUtf8(key) : platform::DecodeCp936(key);
    const std::wstring strValue = bUtf8 ? platform::DecodeUtf8(value) : platform::DecodeCp936(value);

    CLineArray arrLines;
    DecodeFileLines(rest, arrLines);
    // Whatever was read writes back (bytes that are not CP936 included).
    Check(WriteAndReadBack(arrLines, bUtf8));

    std::wstring strOut;
    GetListField(
        arrLines, [&](const std::wstring& strLine) { return IsSwitchLine(strLine, strKey); }, strOut,
        static_cast<int>(size % 7), L";");

    CLineArray arrEdited = arrLines;
    EditKeyValue(arrEdited, strKey, strValue, L":=", size % 2 == 0);
    EditKeyValue(arrEdited, strKey, strValue, L"=", size % 2 != 0);
    EditDefine(rest, bUtf8, strKey, strValue);
    EditListField(arrEdited, strKey, strValue);
    Check(WriteAndReadBack(arrEdited, bUtf8));
    return 0;
}
