// Any bytes as ov.cfg: the first line is the key, the second the value, the rest the file. A file
// read and written back reads as the same lines, but for a final empty line, which a write does not
// keep (no line end after the last line). Each edit (":=" and "=" key lines, a "#define", field 2 of
// a custom-build item's ";" list) changes at most the one line a read of the same key finds, into
// the form the line rules give, and reads back by those rules: a key value up to its first ";",
// trimmed; a define value trimmed; a list field up to its first ";", trimmed. The key line is the
// first that the key-line rule of text_rules.h gives, or none; a "#define" line names exactly the
// name, and in a file without comments or conditionals it is the first such line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_lines.h"
#include "core/line_file.h"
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

bool IsNameChar(wchar_t ch) {
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || (ch >= L'0' && ch <= L'9') ||
           ch == L'_';
}

// The text after the name on a "#define" line of exactly that name.
bool DefinesName(const std::wstring& strLine, const std::wstring& strName, std::wstring& strRest) {
    const std::wstring strTrimmed = Trim(strLine);
    if (!strTrimmed.starts_with(L"#define")) {
        return false;
    }
    const std::wstring strAfter = Trim(std::wstring_view(strTrimmed).substr(7));
    if (!strAfter.starts_with(strName) ||
        (strAfter.size() > strName.size() && IsNameChar(strAfter[strName.size()]))) {
        return false;
    }
    strRest = strAfter.substr(strName.size());
    return true;
}

// Without comments or conditionals every line is one the compiler sees.
bool AllLinesSeen(const CLineArray& arrLines) {
    for (const std::wstring& strLine : arrLines) {
        if (Holds(strLine, L"/*") || Holds(strLine, L"if")) {
            return false;
        }
    }
    return true;
}

void EditDefine(CLineArray& arrLines, const std::wstring& strName, const std::wstring& strValue) {
    const CLineArray arrBefore = arrLines;
    std::wstring strOut;
    const bool bFound = GetDefineValue(arrBefore, strName, strOut);
    const bool bSet = SetDefineValue(arrLines, strName, strValue);
    const int nLine = ChangedLine(arrBefore, arrLines);
    Check(bSet == (bFound && !HoldsLineBreak(strValue) && !HoldsLineBreak(strName)));
    if (!bSet) {
        Check(nLine < 0);
        return;
    }
    if (nLine >= 0) {
        // The edited line is the one a read found: "#define", blanks, exactly the name, then the value
        // read; without comments or conditionals, the first such line.
        std::wstring strRest;
        Check(DefinesName(arrBefore[nLine], strName, strRest) && Trim(strRest) == strOut);
        Check(arrLines[nLine] == L"#define " + strName + L" " + strValue);
        for (int i = 0; i < nLine && AllLinesSeen(arrBefore); ++i) {
            Check(!DefinesName(arrBefore[i], strName, strRest));
        }
    }
    // A name that ends in a blank is not found again once the value is blank: the line is trimmed.
    if (Trim(strName) != strName) {
        return;
    }
    strOut.clear();
    Check(GetDefineValue(arrLines, strName, strOut));
    Check(strOut == Trim(strValue));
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
    EditDefine(arrEdited, strKey, strValue);
    EditListField(arrEdited, strKey, strValue);
    Check(WriteAndReadBack(arrEdited, bUtf8));
    return 0;
}
