// Any bytes as an ini file: parsing and writing back unchanged gives the same bytes, and a value set
// under plain names reads back as the profile functions return it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ini_profile.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    platform::IniDocument doc = platform::IniDocument::Parse(bytes);

    std::string out;
    if (doc.Serialize(out)) {
        Check(out == bytes);
    }

    std::wstring value;
    doc.GetValue(L"cfg", L"DEFAULT_ENV_PATH", value);
    doc.GetValue(L"sharedPrefencens", L"MENU_ADVANCE_DEBUG", value);

    const std::wstring strSection = size % 2 == 0 ? L"cfg" : L"New";
    const std::wstring strValue = L"v" + std::to_wstring(size) + L" ";
    Check(doc.SetValue(strSection, L"Key", strValue));
    if (doc.Serialize(out)) {
        std::wstring again;
        Check(platform::IniDocument::Parse(out).GetValue(strSection, L"KEY", again));
        Check(again == L"v" + std::to_wstring(size));
    }
    return 0;
}
