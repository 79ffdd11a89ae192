// Any bytes as ov.cfg: the first line is the key, the second the value, the rest the file. A file
// read and written back reads as the same lines, but for a final empty line, which a write does not
// keep (no line end after the last line). Each edit (":=" and "=" key lines, a "#define", field 2 of
// a ";" list) changes at most the one line a read of the same key finds, into the form the line
// rules give, and reads back by those rules: a key value up to its first ";", trimmed; a define
// value trimmed; a list field up to its first ";", trimmed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_file.h"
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
    if (!EncodeFileLines(arrLines, bUtf8, bytes)) {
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

// The edited key line is its old text up to a separator that follows the key, one blank, the value,
// and (comment kept) the old text from the first ";" after that separator. A read before the edit
// found the value that stood there.
void CheckKeyLineForm(const std::wstring& strOld, const std::wstring& strNew, const std::wstring& strKey,
                      const std::wstring& strValue, const std::wstring& strSeparator, bool bDropComment,
                      const std::wstring* pReadBefore) {
    for (std::size_t nHead = strSeparator.size(); nHead <= strOld.size(); ++nHead) {
        const std::wstring_view head = std::wstring_view(strOld).substr(0, nHead);
        if (!head.ends_with(strSeparator) || !Holds(head.substr(0, nHead - strSeparator.size()), strKey)) {
            continue;
        }
        const std::size_t nComment = strOld.find(L';', nHead);
        const std::wstring strTail =
            bDropComment || nComment == std::wstring::npos ? std::wstring() : strOld.substr(nComment);
        const std::wstring_view oldValue = Before(std::wstring_view(strOld).substr(nHead), L';');
        if (strNew == std::wstring(head) + L" " + strValue + strTail &&
            (pReadBefore == nullptr || *pReadBefore == Trim(oldValue))) {
            return;
        }
    }
    Check(false);
}

void EditKeyValue(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue,
                  const std::wstring& strSeparator, bool bDropComment) {
    const CLineArray arrBefore = arrLines;
    std::wstring strOut;
    const bool bFound = GetKeyValue(arrBefore, strKey, strOut, strSeparator);
    const bool bSet = SetKeyValue(arrLines, strKey, strValue, strSeparator, bDropComment);
    const int nLine = ChangedLine(arrBefore, arrLines);
    // A line a read finds is a line a write edits; a refused write changes nothing.
    Check(!bFound || bSet || HoldsLineBreak(strValue));
    if (!bSet) {
        Check(nLine < 0);
        return;
    }
    const std::wstring key = Trim(strKey);
    if (nLine >= 0) {
        CheckKeyLineForm(arrBefore[nLine], arrLines[nLine], key, strValue, strSeparator, bDropComment,
                         bFound ? &strOut : nullptr);
    }
    // Where the value adds no text that could make another place of the line the key's, the read
    // finds the edited line again, and a ";" in the value starts its comment.
    if (Holds(key, L";") || Holds(key, strSeparator.substr(strSeparator.size() - 1)) ||
        Holds(strValue, key)) {
        return;
    }
    strOut.clear();
    Check(GetKeyValue(arrLines, strKey, strOut, strSeparator));
    Check(strOut == Trim(Before(strValue, L';')));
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
        // The edited line is the one a read found: "#define", blanks, the name, then the value read.
        const std::wstring strOld = Trim(arrBefore[nLine]);
        Check(strOld.starts_with(L"#define"));
        const std::wstring strAfter = Trim(std::wstring_view(strOld).substr(7));
        Check(strAfter.starts_with(strName) &&
              Trim(std::wstring_view(strAfter).substr(strName.size())) == strOut);
        Check(arrLines[nLine] == L"#define " + strName + L" " + strValue);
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

void EditListField(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue) {
    const CLineArray arrBefore = arrLines;
    std::wstring strOut;
    const bool bFound = GetListField(arrBefore, strKey, strOut, 2, L";");
    const bool bSet = SetListField(arrLines, strKey, strValue, L";");
    const int nLine = ChangedLine(arrBefore, arrLines);
    Check(bSet == (bFound && !HoldsLineBreak(strValue)));
    if (!bSet) {
        Check(nLine < 0);
        return;
    }
    const std::wstring key = Trim(strKey);
    bool bKeyWasInField = false;
    if (nLine >= 0) {
        std::vector<std::wstring> vecFields = Cut(arrBefore[nLine], L';');
        Check(vecFields.size() >= 3 && Holds(arrBefore[nLine], key));
        Check(Trim(vecFields[2]) == strOut);
        bKeyWasInField = Holds(vecFields[2], key);
        vecFields[2] = strValue;
        Check(arrLines[nLine] == Joined(vecFields, L';'));
    }
    // Where the key stood only in other fields, the read finds the edited line again.
    if (bKeyWasInField || Holds(key, L";") || Holds(strValue, key)) {
        return;
    }
    strOut.clear();
    Check(GetListField(arrLines, strKey, strOut, 2, L";"));
    Check(strOut == Trim(Before(strValue, L';')));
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
    GetListField(arrLines, strKey, strOut, static_cast<int>(size % 7), L";");

    CLineArray arrEdited = arrLines;
    EditKeyValue(arrEdited, strKey, strValue, L":=", size % 2 == 0);
    EditKeyValue(arrEdited, strKey, strValue, L"=", size % 2 != 0);
    EditDefine(arrEdited, strKey, strValue);
    EditListField(arrEdited, strKey, strValue);
    Check(WriteAndReadBack(arrEdited, bUtf8));
    return 0;
}
