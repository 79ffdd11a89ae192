// Any bytes as ov.cfg: the first line is the key, the second the value, the rest the file. A file
// read and written back reads as the same lines, but for a final empty line, which a write does not
// keep (no line end after the last line). An edit never adds or removes a line, a value set is the
// value read, and the edited lines written out read back as they were.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/line_file.h"
#include "core/string_utils.h"
#include "platform/text_codec.h"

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
    GetKeyValue(arrLines, strKey, strOut, L":=");
    GetDefineValue(arrLines, strKey, strOut);
    GetListField(arrLines, strKey, strOut, static_cast<int>(size % 7), L";");

    CLineArray arrEdited = arrLines;
    if (SetKeyValue(arrEdited, strKey, strValue, L":=", size % 2 == 0) &&
        strValue.find(L';') == std::wstring::npos) {
        std::wstring strTrimmed = strValue;
        TrimString(strTrimmed);
        Check(GetKeyValue(arrEdited, strKey, strOut, L":=") && strOut == strTrimmed);
    }
    SetKeyValue(arrEdited, strKey, strValue, L"=", size % 2 != 0);
    SetDefineValue(arrEdited, strKey, strValue);
    SetListField(arrEdited, strKey, strValue, L";");
    Check(arrEdited.GetSize() == arrLines.GetSize());
    Check(WriteAndReadBack(arrEdited, bUtf8));
    return 0;
}
