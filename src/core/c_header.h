#pragma once
// A C header as the preprocessor reads it: the "#define" lines the compiler takes, and their values.
// Lines are joined at backslash-newline first (blanks between the two allowed, as the compiler does),
// so a "//" comment that ends in a backslash hides the next line too; each comment counts as one
// blank, and a "/* */" comment may run over several lines. A directive may have blanks and comments
// around "#" and its word ("#defineX 1" defines no X). Conditionals nest: the branches of "#if 0",
// "#if (0)" and "#elif 0" are dead, and so is every "#elif" or "#else" after a branch that was taken;
// every other condition counts as true. The file's bytes are CP936 text (UTF-8 after a UTF-8
// byte-order mark); bytes that are not valid text survive an edit unchanged.
#include <string>
#include <string_view>

// The replacement text the compiler gives an object-like macro, comments removed and each run of
// blanks outside literals one blank (as "cc -E -dM" shows it). Where several lines the compiler
// reads define the name, the last one's. False, strOut unchanged, where no such line defines it.
bool GetDefineValue(std::string_view header, const std::wstring& strName, std::wstring& strOut);

enum class DefineEdit { Set, NoLine, Refused };

// Replaces the bytes of the name's value with strValue and nothing else: the rest of the line (a
// trailing comment, a "/*" that continues on the next line, a continuation), the other lines and the
// line ends stay byte for byte. NoLine where no line the compiler reads defines the name; Refused,
// with the reason in *pstrReason, where the value cannot be replaced in place (it runs over a line
// end or holds a comment, the name is defined on several lines or takes parameters, or the new value
// would change the lines around it or has no form in the file's encoding). Only Set changes header.
DefineEdit SetDefineValue(std::string& header, const std::wstring& strName, const std::wstring& strValue,
                          std::wstring* pstrReason = nullptr);
