#include "core/c_header.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text_codec.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file as stored: where its text lies in the bytes (line end excluded), decoded.
struct StoredLine {
    std::size_t nOffset = 0;
    std::size_t nBytes = 0;
    std::wstring strText;
};

struct HeaderFile {
    bool bUtf8 = false;
    std::vector<StoredLine> vecLines;
};

// A character as the preprocessor reads it, with the place it came from. A comment is one blank
// standing where the comment began.
struct PpChar {
    wchar_t ch = 0;
    std::size_t nLine = 0;
    std::size_t nColumn = 0;
    bool bLiteral = false;
    bool bComment = false;
};
using CodeLine = std::vector<PpChar>;

// A "#define" of a line the compiler reads: the name's last character and the value's characters,
// blanks around the value excluded (nValueBegin == nValueEnd: no value).
struct DefineSite {
    CodeLine code;
    std::wstring strName;
    std::size_t nNameLast = 0;
    std::size_t nValueBegin = 0;
    std::size_t nValueEnd = 0;
    bool bFunctionLike = false;
};

bool IsHorizontalBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\f' || ch == L'\v';
}

bool IsBlank(const PpChar& c) {
    return c.bComment || (!c.bLiteral && IsHorizontalBlank(c.ch));
}

// As the compiler takes identifiers: "$" and characters beyond ASCII belong to them too.
bool IsIdentifierChar(wchar_t ch) {
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || (ch >= L'0' && ch <= L'9') ||
           ch == L'_' || ch == L'$' || ch >= 0x80;
}

std::wstring Decode(bool bUtf8, std::string_view bytes) {
    return bUtf8 ? platform::DecodeUtf8(bytes) : platform::DecodeCp936(bytes);
}

bool Encode(bool bUtf8, std::wstring_view text, std::string& bytes) {
    if (bUtf8) {
        bytes = platform::EncodeUtf8(text);
        return true;
    }
    return platform::EncodeCp936(text, bytes);
}

// Lines end at LF, CRLF or a lone CR, as the compiler takes them.
HeaderFile SplitIntoStoredLines(std::string_view bytes) {
    HeaderFile file;
    std::size_t nStart = 0;
    if (bytes.starts_with(kUtf8Bom)) {
        file.bUtf8 = true;
        nStart = kUtf8Bom.size();
    }
    while (nStart < bytes.size()) {
        const std::size_t nEnd = std::min(bytes.find_first_of("\r\n", nStart), bytes.size());
        const std::string_view text = bytes.substr(nStart, nEnd - nStart);
        file.vecLines.push_back({nStart, text.size(), Decode(file.bUtf8, text)});
        nStart = bytes.compare(nEnd, 2, "\r\n") == 0 ? nEnd + 2 : nEnd + 1;
    }
    return file;
}

// The characters with each backslash-newline removed; a line end that stays is a '\n'.
std::vector<PpChar> JoinedAtBackslashNewline(const HeaderFile& file) {
    std::vector<PpChar> vecChars;
    for (std::size_t i = 0; i < file.vecLines.size(); ++i) {
        const std::wstring& strText = file.vecLines[i].strText;
        std::size_t nEnd = strText.size();
        while (nEnd > 0 && IsHorizontalBlank(strText[nEnd - 1])) {
            --nEnd;
        }
        const bool bJoined = nEnd > 0 && strText[nEnd - 1] == L'\\';
        const std::size_t nKept = bJoined ? nEnd - 1 : strText.size();
        for (std::size_t k = 0; k < nKept; ++k) {
            vecChars.push_back({strText[k], i, k});
        }
        if (!bJoined) {
            vecChars.push_back({L'\n', i, strText.size()});
        }
    }
    return vecChars;
}

// The lines the directives are read from: comments are one blank each; a string or character
// literal ends at its closing quote or the line's end.
std::vector<CodeLine> WithoutComments(const std::vector<PpChar>& vecChars) {
    std::vector<CodeLine> vecLines(1);
    wchar_t chQuote = 0;
    bool bBlockComment = false;
    bool bLineComment = false;
    for (std::size_t i = 0; i < vecChars.size(); ++i) {
        PpChar c = vecChars[i];
        const wchar_t chNext = i + 1 < vecChars.size() ? vecChars[i + 1].ch : L'\0';
        if (bBlockComment) {
            if (c.ch == L'*' && chNext == L'/') {
                bBlockComment = false;
                ++i;
            }
        } else if (c.ch == L'\n') {
            chQuote = 0;
            bLineComment = false;
            vecLines.emplace_back();
        } else if (bLineComment) {
            continue;
        } else if (chQuote != 0) {
            c.bLiteral = true;
            vecLines.back().push_back(c);
            if (c.ch == L'\\' && chNext != L'\n' && chNext != L'\0') {
                PpChar escaped = vecChars[++i];
                escaped.bLiteral = true;
                vecLines.back().push_back(escaped);
            } else if (c.ch == chQuote) {
                chQuote = 0;
            }
        } else if (c.ch == L'/' && (chNext == L'*' || chNext == L'/')) {
            bBlockComment = chNext == L'*';
            bLineComment = chNext == L'/';
            c.ch = L' ';
            c.bComment = true;
            vecLines.back().push_back(c);
            ++i;
        } else {
            if (c.ch == L'"' || c.ch == L'\'') {
                chQuote = c.ch;
                c.bLiteral = true;
            }
            vecLines.back().push_back(c);
        }
    }
    return vecLines;
}

std::size_t SkipBlanks(const CodeLine& code, std::size_t i) {
    while (i < code.size() && IsBlank(code[i])) {
        ++i;
    }
    return i;
}

std::size_t SkipIdentifier(const CodeLine& code, std::size_t i) {
    while (i < code.size() && !code[i].bLiteral && IsIdentifierChar(code[i].ch)) {
        ++i;
    }
    return i;
}

std::wstring TextOf(const CodeLine& code, std::size_t nBegin, std::size_t nEnd) {
    std::wstring strText;
    for (std::size_t i = nBegin; i < nEnd; ++i) {
        strText += code[i].ch;
    }
    return strText;
}

// "0" or "(0)" (any blanks, any number of parentheses): the only conditions taken as false.
bool IsFalseCondition(const CodeLine& code, std::size_t nBegin) {
    std::wstring strCondition;
    for (std::size_t i = nBegin; i < code.size(); ++i) {
        if (!IsBlank(code[i])) {
            strCondition += code[i].ch;
        }
    }
    while (strCondition.size() > 2 && strCondition.front() == L'(' && strCondition.back() == L')') {
        strCondition = strCondition.substr(1, strCondition.size() - 2);
    }
    return strCondition == L"0";
}

// The open conditionals, innermost last.
class Conditionals {
  public:
    bool IsLive() const { return m_vecOpen.empty() || m_vecOpen.back().bLive; }

    // Follows one directive; false for a word that is no conditional.
    bool Follow(const std::wstring& strWord, bool bFalseCondition) {
        if (strWord == L"if" || strWord == L"ifdef" || strWord == L"ifndef") {
            const bool bLive = IsLive() && !(strWord == L"if" && bFalseCondition);
            m_vecOpen.push_back({IsLive(), bLive, bLive});
        } else if (strWord == L"elif" || strWord == L"elifdef" || strWord == L"elifndef" ||
                   strWord == L"else") {
            if (!m_vecOpen.empty()) {
                Branch& branch = m_vecOpen.back();
                branch.bLive =
                    branch.bOuterLive && !branch.bTaken && !(strWord == L"elif" && bFalseCondition);
                branch.bTaken = branch.bTaken || branch.bLive;
            }
        } else if (strWord == L"endif") {
            if (!m_vecOpen.empty()) {
                m_vecOpen.pop_back();
            }
        } else {
            return false;
        }
        return true;
    }

  private:
    struct Branch {
        bool bOuterLive;
        bool bTaken;
        bool bLive;
    };
    std::vector<Branch> m_vecOpen;
};

// The "#define" on a line the compiler reads, where the line is one.
std::optional<DefineSite> DefineOf(const CodeLine& code, std::size_t nAfterWord) {
    DefineSite site;
    const std::size_t nName = SkipBlanks(code, nAfterWord);
    const std::size_t nNameEnd = SkipIdentifier(code, nName);
    if (nNameEnd == nName) {
        return std::nullopt;
    }
    site.strName = TextOf(code, nName, nNameEnd);
    site.nNameLast = nNameEnd - 1;
    site.bFunctionLike = nNameEnd < code.size() && !code[nNameEnd].bComment && code[nNameEnd].ch == L'(';
    site.nValueBegin = SkipBlanks(code, nNameEnd);
    site.nValueEnd = code.size();
    while (site.nValueEnd > site.nValueBegin && IsBlank(code[site.nValueEnd - 1])) {
        --site.nValueEnd;
    }
    site.code = code;
    return site;
}

// Every "#define" of the name on a line the compiler reads, in file order.
std::vector<DefineSite> LiveDefinesOf(const HeaderFile& file, const std::wstring& strName) {
    std::vector<DefineSite> vecSites;
    Conditionals conditionals;
    for (const CodeLine& code : WithoutComments(JoinedAtBackslashNewline(file))) {
        const std::size_t nHash = SkipBlanks(code, 0);
        if (nHash >= code.size() || code[nHash].bLiteral || code[nHash].ch != L'#') {
            continue;
        }
        const std::size_t nWord = SkipBlanks(code, nHash + 1);
        const std::size_t nAfterWord = SkipIdentifier(code, nWord);
        const std::wstring strWord = TextOf(code, nWord, nAfterWord);
        if (conditionals.Follow(strWord, IsFalseCondition(code, nAfterWord)) || strWord != L"define" ||
            !conditionals.IsLive()) {
            continue;
        }
        std::optional<DefineSite> site = DefineOf(code, nAfterWord);
        if (site && site->strName == strName) {
            vecSites.push_back(std::move(*site));
        }
    }
    return vecSites;
}

std::wstring ValueText(const DefineSite& site) {
    std::wstring strValue;
    for (std::size_t i = site.nValueBegin; i < site.nValueEnd; ++i) {
        if (!IsBlank(site.code[i])) {
            strValue += site.code[i].ch;
        } else if (!strValue.empty() && strValue.back() != L' ') {
            strValue += L' ';
        }
    }
    return strValue;
}

// A value that ends within itself: no comment, no line end, no open literal, and no backslash or "/"
// at its end, which would join the next line or begin a comment with what follows the value.
bool StaysWithinItself(const std::wstring& strValue) {
    wchar_t chQuote = 0;
    for (std::size_t i = 0; i < strValue.size(); ++i) {
        const wchar_t ch = strValue[i];
        const wchar_t chNext = i + 1 < strValue.size() ? strValue[i + 1] : L'\0';
        if (ch == L'\r' || ch == L'\n') {
            return false;
        }
        if (chQuote != 0) {
            if (ch == L'\\') {
                ++i;
            } else if (ch == chQuote) {
                chQuote = 0;
            }
        } else if (ch == L'/' && (chNext == L'*' || chNext == L'/')) {
            return false;
        } else if (ch == L'"' || ch == L'\'') {
            chQuote = ch;
        }
    }
    return chQuote == 0 && !strValue.ends_with(L'\\') && !strValue.ends_with(L'/');
}

DefineEdit Refuse(std::wstring* pstrReason, const std::wstring& strReason) {
    if (pstrReason != nullptr) {
        *pstrReason = strReason;
    }
    return DefineEdit::Refused;
}

// Where the new value goes on one stored line: columns [nBegin, nEnd) of its text, and whether a
// blank must stand before it to keep it apart from the name.
struct ValuePlace {
    std::size_t nLine = 0;
    std::size_t nBegin = 0;
    std::size_t nEnd = 0;
    bool bBlankBefore = false;
};

// The value's place, or why it has none that can be replaced in place.
std::optional<ValuePlace> PlaceOfValue(const DefineSite& site, std::wstring& strWhy) {
    const PpChar& nameLast = site.code[site.nNameLast];
    if (site.nValueBegin == site.nValueEnd) {
        return ValuePlace{nameLast.nLine, nameLast.nColumn + 1, nameLast.nColumn + 1, true};
    }
    const PpChar& first = site.code[site.nValueBegin];
    const PpChar& end = site.code[site.nValueEnd - 1];
    if (end.nLine != first.nLine) {
        strWhy = L"its value continues on the next line";
        return std::nullopt;
    }
    for (std::size_t i = site.nValueBegin; i < site.nValueEnd; ++i) {
        if (site.code[i].bComment) {
            strWhy = L"a comment stands inside its value";
            return std::nullopt;
        }
    }
    const PpChar& before = site.code[site.nValueBegin - 1];
    return ValuePlace{first.nLine, first.nColumn, end.nColumn + 1, !IsBlank(before)};
}

// The bytes of the stored line with the value replaced; false where the line's text does not give
// back its own bytes (then no place in them is known for sure).
bool ReplaceInLine(const HeaderFile& file, std::string_view bytes, const ValuePlace& place,
                   const std::wstring& strValue, std::string& strLine, std::wstring& strWhy) {
    const StoredLine& line = file.vecLines[place.nLine];
    const std::string_view stored = bytes.substr(line.nOffset, line.nBytes);
    const std::wstring_view text = line.strText;
    std::string head;
    std::string old;
    std::string tail;
    if (!Encode(file.bUtf8, text.substr(0, place.nBegin), head) ||
        !Encode(file.bUtf8, text.substr(place.nBegin, place.nEnd - place.nBegin), old) ||
        !Encode(file.bUtf8, text.substr(place.nEnd), tail) || head + old + tail != stored) {
        strWhy = L"its line does not keep its bytes through an edit";
        return false;
    }
    std::string value;
    if (!Encode(file.bUtf8, (place.bBlankBefore ? L" " : L"") + strValue, value)) {
        strWhy = L"a character of the value has no form in the file's encoding";
        return false;
    }
    strLine = head + value + tail;
    return true;
}

}  // namespace

bool GetDefineValue(std::string_view header, const std::wstring& strName, std::wstring& strOut) {
    const std::vector<DefineSite> vecSites = LiveDefinesOf(SplitIntoStoredLines(header), strName);
    if (vecSites.empty() || vecSites.back().bFunctionLike) {
        return false;
    }
    strOut = ValueText(vecSites.back());
    return true;
}

DefineEdit SetDefineValue(std::string& header, const std::wstring& strName, const std::wstring& strValue,
                          std::wstring* pstrReason) {
    const HeaderFile file = SplitIntoStoredLines(header);
    const std::vector<DefineSite> vecSites = LiveDefinesOf(file, strName);
    if (vecSites.empty()) {
        return DefineEdit::NoLine;
    }
    // Which of them the compiler ends with may hang on conditions that are not evaluated here.
    if (vecSites.size() > 1) {
        return Refuse(pstrReason, L"it is defined on more than one line the compiler reads");
    }
    const DefineSite& site = vecSites.front();
    if (site.bFunctionLike) {
        return Refuse(pstrReason, L"it is a macro with parameters");
    }
    if (!StaysWithinItself(strValue)) {
        return Refuse(pstrReason, L"the new value would change the lines around it");
    }
    std::wstring strWhy;
    const std::optional<ValuePlace> place = PlaceOfValue(site, strWhy);
    std::string strLine;
    if (!place || !ReplaceInLine(file, header, *place, strValue, strLine, strWhy)) {
        return Refuse(pstrReason, strWhy);
    }
    const StoredLine& line = file.vecLines[place->nLine];
    header.replace(line.nOffset, line.nBytes, strLine);
    return DefineEdit::Set;
}
