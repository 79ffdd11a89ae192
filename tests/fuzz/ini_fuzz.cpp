// Any bytes as an ini file: parsing and writing back unchanged gives the same bytes; a value set under
// plain names reads back as the profile functions return it, leaves the other keys' values as they
// were, and a second write of it changes nothing.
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

    std::wstring strEnvPath;
    const bool bEnvPath = doc.GetValue(L"cfg", L"DEFAULT_ENV_PATH", strEnvPath);
    std::wstring strDebug;
    const bool bDebug = doc.GetValue(L"sharedPrefencens", L"MENU_ADVANCE_DEBUG", strDebug);

    const std::wstring strSection = size % 2 == 0 ? L"cfg" : L"New";
    const std::wstring strValue = L"v" + std::to_wstring(size) + L" ";
    doc.SetValue(strSection, L"Key", strValue);
    std::wstring again;
    Check(doc.GetValue(strSection, L"KEY", again) && again == L"v" + std::to_wstring(size));
    // Other keys keep their values.
    std::wstring other;
    Check(doc.GetValue(L"cfg", L"DEFAULT_ENV_PATH", other) == bEnvPath && (!bEnvPath || other == strEnvPath));
    Check(doc.GetValue(L"sharedPrefencens", L"MENU_ADVANCE_DEBUG", other) == bDebug &&
          (!bDebug || other == strDebug));
    if (doc.Serialize(out)) {
        Check(platform::IniDocument::Parse(out).GetValue(strSection, L"KEY", again));
        Check(again == L"v" + std::to_wstring(size));
        // The key's line is replaced, not added again: a second write of the same value changes no byte.
        std::string outAgain;
        doc.SetValue(strSection, L"kEy", strValue);
        Check(doc.Serialize(outAgain) && outAgain == out);
    }
    return 0;
}
