#pragma once
// The text rules of the settings files, written out here on their own: the fuzz targets judge the
// library by the format, never by the library's own helpers, so a fault in a helper shows.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textrules {

inline void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Characters with the Unicode White_Space property.
inline bool IsBlank(wchar_t ch) {
    constexpr std::wstring_view kSingles = L" \u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000";
    return (ch >= 0x09 && ch <= 0x0D) || (ch >= 0x2000 && ch <= 0x200A) || kSingles.find(ch) != kSingles.npos;
}

inline std::wstring Trim(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::wstring(text);
}

// The pieces between the delimiters, empty ones included; an empty text has none.
inline std::vector<std::wstring> Cut(std::wstring_view text, wchar_t delimiter) {
    std::vector<std::wstring> pieces;
    if (text.empty()) {
        return pieces;
    }
    std::wstring piece;
    for (const wchar_t ch : text) {
        if (ch == delimiter) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += ch;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

inline wchar_t AsciiUpper(wchar_t ch) {
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - (L'a' - L'A')) : ch;
}

inline bool SameIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool HasOnlyDecimalDigits(std::wstring_view text) {
    for (const wchar_t ch : text) {
        if (ch < L'0' || ch > L'9') {
            return false;
        }
    }
    return true;
}

// Text up to the first stop character, or all of it.
inline std::wstring_view Before(std::wstring_view text, wchar_t stop) {
    return text.substr(0, text.find(stop));
}

// The line of a key, as make reads ov.cfg and the parser a product configuration: not a "#" comment
// line, and its name is exactly the key. The name is what stands before the line's first separator,
// trimmed, and then without one leading "export" or "override" word and the blanks after it. Where
// the line is the key's, valueStart is where the text after that separator begins.
inline bool IsKeyLine(std::wstring_view line, std::wstring_view key, std::wstring_view separator,
                      std::size_t& valueStart) {
    const std::size_t sep = line.find(separator);
    const std::wstring whole = Trim(line);
    if (sep == std::wstring_view::npos || (!whole.empty() && whole[0] == L'#')) {
        return false;
    }
    std::wstring name = Trim(line.substr(0, sep));
    for (const std::wstring_view word : {std::wstring_view(L"export"), std::wstring_view(L"override")}) {
        const std::wstring_view rest = std::wstring_view(name).substr(std::min(word.size(), name.size()));
        if (std::wstring_view(name).starts_with(word) && !rest.empty() && IsBlank(rest[0])) {
            name = Trim(rest);
            break;
        }
    }
    valueStart = sep + separator.size();
    return name == key;
}

}  // namespace textrules

namespace textrules {

// The "#define"s of a C header as the preprocessor reads it, step by step over the whole text: lines
// joined at a backslash before the line end (blanks between allowed), then comments made blanks
// ("/* */" over line ends, "//" to the line end; none inside a quoted literal, which ends at its
// quote or the line end), then directives read line by line. "#if 0", "#if (0)" and "#elif 0"
// branches are dead, and so is each "#elif"/"#else" after a taken branch; other conditions hold.
struct Define {
    std::wstring value;  // the replacement text, blanks outside literals made single
    bool withParameters = false;
};

inline bool IsDirectiveBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\f' || ch == L'\v';
}

inline bool IsIdentifierChar(wchar_t ch) {
    return (ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') ||
           ch == L'_' || ch == L'$' || ch >= 0x80;
}

// Blanks at both ends dropped, each run of blanks outside quotes one blank.
inline std::wstring Squeezed(std::wstring_view text) {
    std::wstring out;
    wchar_t quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        if (quote == 0 && IsDirectiveBlank(ch)) {
            if (!out.empty() && out.back() != L' ') {
                out += L' ';
            }
            continue;
        }
        out += ch;
        if (quote != 0 && ch == L'\\' && i + 1 < text.size()) {
            out += text[++i];
        } else if (quote != 0 && ch == quote) {
            quote = 0;
        } else if (quote == 0 && (ch == L'"' || ch == L'\'')) {
            quote = ch;
        }
    }
    if (!out.empty() && out.back() == L' ' && quote == 0) {
        out.pop_back();
    }
    return out;
}

// Lines end at LF, CRLF or a lone CR.
inline std::wstring Spliced(std::wstring_view text) {
    std::wstring lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        lf += text[i] == L'\r' ? L'\n' : text[i];
        i += text.substr(i, 2) == L"\r\n" ? 1 : 0;
    }
    std::wstring out;
    for (std::wstring_view line : Cut(lf, L'\n')) {
        std::size_t end = line.size();
        while (end > 0 && IsDirectiveBlank(line[end - 1])) {
            --end;
        }
        if (end > 0 && line[end - 1] == L'\\') {
            out += line.substr(0, end - 1);
        } else {
            out += line;
            out += L'\n';
        }
    }
    return out;
}

inline std::wstring Uncommented(std::wstring_view text) {
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, 2) == L"/*") {
            const std::size_t close = text.find(L"*/", i + 2);
            i = close == std::wstring_view::npos ? text.size() : close + 2;
            out += L' ';
        } else if (text.substr(i, 2) == L"//") {
            i = std::min(text.find(L'\n', i), text.size());
            out += L' ';
        } else if (text[i] == L'"' || text[i] == L'\'') {
            const wchar_t quote = text[i];
            out += text[i++];
            while (i < text.size() && text[i] != L'\n') {
                const wchar_t ch = text[i++];
                out += ch;
                if (ch == L'\\' && i < text.size() && text[i] != L'\n') {
                    out += text[i++];
                } else if (ch == quote) {
                    break;
                }
            }
        } else {
            out += text[i++];
        }
    }
    return out;
}

inline std::wstring_view SkipDirectiveBlanks(std::wstring_view text) {
    while (!text.empty() && IsDirectiveBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

inline std::wstring_view TakeIdentifier(std::wstring_view& text) {
    std::size_t n = 0;
    while (n < text.size() && IsIdentifierChar(text[n])) {
        ++n;
    }
    const std::wstring_view word = text.substr(0, n);
    text.remove_prefix(n);
    return word;
}

inline bool IsZeroCondition(std::wstring_view text) {
    std::wstring bare;
    for (const wchar_t ch : text) {
        if (!IsDirectiveBlank(ch)) {
            bare += ch;
        }
    }
    while (bare.size() > 2 && bare.front() == L'(' && bare.back() == L')') {
        bare = bare.substr(1, bare.size() - 2);
    }
    return bare == L"0";
}

// The defines of the name on the lines the compiler reads, in file order.
inline std::vector<Define> LiveDefines(std::wstring_view header, std::wstring_view name) {
    enum class State { Live, Waiting, Done, Outside };  // Waiting: no branch taken yet
    std::vector<State> open;
    std::vector<Define> found;
    const auto live = [&] { return open.empty() || open.back() == State::Live; };
    for (const std::wstring& line : Cut(Uncommented(Spliced(header)), L'\n')) {
        std::wstring_view rest = SkipDirectiveBlanks(line);
        if (rest.empty() || rest.front() != L'#') {
            continue;
        }
        rest = SkipDirectiveBlanks(rest.substr(1));
        const std::wstring_view word = TakeIdentifier(rest);
        const bool zero = IsZeroCondition(rest);
        if (word == L"if" || word == L"ifdef" || word == L"ifndef") {
            open.push_back(!live() ? State::Outside : (word == L"if" && zero) ? State::Waiting : State::Live);
        } else if (!open.empty() &&
                   (word == L"elif" || word == L"elifdef" || word == L"elifndef" || word == L"else")) {
            State& state = open.back();
            if (state == State::Live) {
                state = State::Done;
            } else if (state == State::Waiting && !(word == L"elif" && zero)) {
                state = State::Live;
            }
        } else if (!open.empty() && word == L"endif") {
            open.pop_back();
        } else if (word == L"define" && live()) {
            rest = SkipDirectiveBlanks(rest);
            const std::wstring_view id = TakeIdentifier(rest);
            if (!id.empty() && id == name) {
                found.push_back({Squeezed(rest), !rest.empty() && rest.front() == L'('});
            }
        }
    }
    return found;
}

}  // namespace textrules
