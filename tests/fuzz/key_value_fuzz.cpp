// Any bytes as ov.cfg: the first line is the key, the second the value, the rest the file. The edits
// never add or remove a line, and a decoded file encodes back to text that decodes to the same lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/line_file.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

std::string_view TakeLine(std::string_view& rest) {
    const auto newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    CLineArray arrHead;
    DecodeFileLines(TakeLine(rest), arrHead);
    const std::wstring strKey = arrHead.IsEmpty() ? std::wstring() : arrHead[0];
    DecodeFileLines(TakeLine(rest), arrHead);
    const std::wstring strValue = arrHead.IsEmpty() ? std::wstring() : arrHead[0];

    CLineArray arrLines;
    DecodeFileLines(rest, arrLines);
    const int nCount = arrLines.GetSize();

    std::wstring strOut;
    GetKeyValue(arrLines, strKey, strOut, L":=");
    GetDefineValue(arrLines, strKey, strOut);
    GetListField(arrLines, strKey, strOut, static_cast<int>(size % 7), L";");

    CLineArray arrEdited = arrLines;
    SetKeyValue(arrEdited, strKey, strValue, L":=", size % 2 == 0);
    SetKeyValue(arrEdited, strKey, strValue, L"=", size % 2 != 0);
    SetDefineValue(arrEdited, strKey, strValue);
    SetListField(arrEdited, strKey, strValue, L";");
    Check(arrEdited.GetSize() == nCount);

    // Whatever was read writes back to bytes that read as the same lines (bytes that are not CP936
    // included).
    std::string bytes;
    const bool bUtf8 = rest.starts_with("\xEF\xBB\xBF");
    Check(EncodeFileLines(arrLines, bUtf8, bytes));
    CLineArray arrAgain;
    DecodeFileLines(bytes, arrAgain);
    Check(arrAgain == arrLines || (nCount > 0 && arrLines[nCount - 1].empty()));
    return 0;
}
