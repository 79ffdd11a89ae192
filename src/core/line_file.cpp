#include "core/line_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/string_utils.h"

namespace {

// Names in these files are made of ASCII letters, digits and "_".
bool IsNameChar(wchar_t ch) {
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || (ch >= L'0' && ch <= L'9') ||
           ch == L'_';
}

// The line as the preprocessor reads it, each comment a blank; bInComment carries an open "/*" from
// one line to the next.
std::wstring CodeOfLine(const std::wstring& strLine, bool& bInComment) {
    std::wstring strCode;
    wchar_t chQuote = 0;
    for (std::size_t i = 0; i < strLine.size(); ++i) {
        const wchar_t ch = strLine[i];
        const wchar_t chNext = i + 1 < strLine.size() ? strLine[i + 1] : L'\0';
        if (bInComment) {
            if (ch == L'*' && chNext == L'/') {
                bInComment = false;
                ++i;
            }
        } else if (chQuote != 0) {
            strCode += ch;
            if (ch == L'\\' && chNext != L'\0') {
                strCode += chNext;
                ++i;
            } else if (ch == chQuote) {
                chQuote = 0;
            }
        } else if (ch == L'/' && chNext == L'*') {
            bInComment = true;
            strCode += L' ';
            ++i;
        } else if (ch == L'/' && chNext == L'/') {
            break;
        } else {
            chQuote = (ch == L'"' || ch == L'\'') ? ch : chQuote;
            strCode += ch;
        }
    }
    return strCode;
}

// The directive's word ("if", "endif", ...) and the text after it; false for a line of no directive.
bool SplitDirective(const std::wstring& strCode, std::wstring& strWord, std::wstring& strRest) {
    const std::wstring strLine = Trimmed(strCode);
    if (!strLine.starts_with(L'#')) {
        return false;
    }
    const std::wstring strAfterHash = Trimmed(strLine.substr(1));
    std::size_t nEnd = 0;
    while (nEnd < strAfterHash.size() && IsNameChar(strAfterHash[nEnd])) {
        ++nEnd;
    }
    strWord = strAfterHash.substr(0, nEnd);
    strRest = Trimmed(strAfterHash.substr(nEnd));
    return true;
}

// Which lines the compiler sees: not begun inside a "/* */" comment, not inside an "#if 0" block.
// Conditionals nest; the "#else" or "#elif" of an "#if 0" is seen, and every other condition is
// taken as true.
std::vector<bool> LinesTheCompilerSees(const CLineArray& arrLines) {
    std::vector<bool> vecSeen;
    std::vector<bool> vecOpenIfZero;  // one per open conditional: still in the block of an "#if 0"
    bool bInComment = false;
    for (const std::wstring& strLine : arrLines) {
        const bool bBegunInComment = bInComment;
        const std::wstring strCode = CodeOfLine(strLine, bInComment);
        vecSeen.push_back(!bBegunInComment && std::ranges::find(vecOpenIfZero, true) == vecOpenIfZero.end());
        std::wstring strWord;
        std::wstring strRest;
        if (bBegunInComment || !SplitDirective(strCode, strWord, strRest)) {
            continue;
        }
        if (strWord == L"if" || strWord == L"ifdef" || strWord == L"ifndef") {
            vecOpenIfZero.push_back(strWord == L"if" && strRest == L"0");
        } else if ((strWord == L"else" || strWord.starts_with(L"elif")) && !vecOpenIfZero.empty()) {
            vecOpenIfZero.back() = false;
        } else if (strWord == L"endif" && !vecOpenIfZero.empty()) {
            vecOpenIfZero.pop_back();
        }
    }
    return vecSeen;
}

// The text after "#define" and the blanks that follow it, for a "#define" line.
bool TextAfterDefine(const std::wstring& strRaw, std::wstring& strAfter) {
    static const std::wstring kDefine = L"#define";
    const std::wstring strLine = Trimmed(strRaw);
    if (!strLine.starts_with(kDefine)) {
        return false;
    }
    // The line is trimmed already, so trimming the rest only removes the blanks before the name.
    strAfter = Trimmed(strLine.substr(kDefine.size()));
    return true;
}

// The text after the name on a "#define" line of exactly that name; nothing for any other line.
std::optional<std::wstring> TextAfterDefinedName(const std::wstring& strLine, const std::wstring& strName) {
    std::wstring strAfter;
    if (!TextAfterDefine(strLine, strAfter) || !strAfter.starts_with(strName) ||
        (strAfter.size() > strName.size() && IsNameChar(strAfter[strName.size()]))) {
        return std::nullopt;
    }
    return strAfter.substr(strName.size());
}

// The first "#define" line of the name that the compiler sees; strRest is the text after the name.
bool FindDefineLine(const CLineArray& arrLines, const std::wstring& strName, int& nLine,
                    std::wstring& strRest) {
    if (Trimmed(strName).empty()) {
        return false;
    }
    const std::vector<bool> vecSeen = LinesTheCompilerSees(arrLines);
    nLine = FindFirstLine(
        arrLines,
        [&](const std::wstring& strLine, int i) {
            return vecSeen[static_cast<std::size_t>(i)] ? TextAfterDefinedName(strLine, strName)
                                                        : std::nullopt;
        },
        strRest);
    return nLine >= 0;
}

}  // namespace

bool GetDefineValue(const CLineArray& arrLines, const std::wstring& strName, std::wstring& strOut) {
    int nLine = 0;
    std::wstring strRest;
    if (!FindDefineLine(arrLines, strName, nLine, strRest)) {
        return false;
    }
    strOut = Trimmed(strRest);
    return true;
}

bool SetDefineValue(CLineArray& arrLines, const std::wstring& strName, const std::wstring& strValue) {
    if (HoldsLineBreak(strValue) || HoldsLineBreak(strName)) {
        return false;
    }
    int nLine = 0;
    std::wstring strRest;
    if (!FindDefineLine(arrLines, strName, nLine, strRest)) {
        return false;
    }
    arrLines[nLine] = L"#define " + strName + L" " + strValue;
    return true;
}
