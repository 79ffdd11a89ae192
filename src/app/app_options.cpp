/*
 * Turns the program's arguments into AppOptions. Each argument is compared case-blind against the
 * switches, and the first unknown switch or empty -cbs item stops the parse with an error.
 * Switches read before that error stay set in options. DecodeProcessArgs supplies the wide-string
 * arguments that the parse expects.
 */
#include "app/app_options.h"

#include "platform/ascii_case.h"
#include "platform/text_codec.h"

namespace {

bool IsBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n' || ch == L'\v' || ch == L'\f';
}

std::wstring Trim(const std::wstring& str) {
    size_t begin = 0;
    size_t end = str.size();
    while (begin < end && IsBlank(str[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(str[end - 1])) {
        --end;
    }
    return str.substr(begin, end - begin);
}

const std::wstring kProductOption = L"-product:";
const std::wstring kCustomBuildOption = L"-cbs:";

const wchar_t kOptionsHelp[] =
    L"Options (any case):\n"
    L"  -bg            build at once, the window hidden\n"
    L"  -showui        with -bg: show the window\n"
    L"  -autoexit      with -bg: end when the build ends (0 built, 1 failed)\n"
    L"  -product:NAME  with -bg: build the product NAME\n"
    L"  -cbs:ITEM      switch the custom-build item ITEM on before the build";

}  // namespace

bool ParseCommandLineArgs(const std::vector<std::wstring>& args, AppOptions& options, std::wstring& strError,
                          std::wstring* pstrHint) {
    for (const auto& arg : args) {
        const std::wstring lower = AsciiLowerCopy(arg);
        // The -product: text is found anywhere in the argument, not only at its start, and it is
        // tested before every other switch. The name is cut from the original argument, so its
        // case survives: "-PRODUCT:Alpha" gives "Alpha".
        const size_t nProductPos = lower.find(kProductOption);
        if (nProductPos != std::wstring::npos) {
            options.m_strProduct = arg.substr(nProductPos + kProductOption.size());
        } else if (lower == L"-bg") {
            options.m_bBackground = true;
        } else if (lower == L"-showui") {
            options.m_bHideUI = false;
        } else if (lower == L"-autoexit") {
            options.m_bAutoExit = true;
        } else if (lower.starts_with(kCustomBuildOption)) {
            options.m_bCustomBuild = true;
            // Unlike the product name, the item comes from the lowercased copy and is trimmed, so
            // "-CBS: Item " gives "item".
            options.m_strCustomBuildItem = Trim(lower.substr(kCustomBuildOption.size()));
            if (options.m_strCustomBuildItem.empty()) {
                strError = L"lack parameter for -cbs!";
                return false;
            }
        } else {
            strError = L"Unknown parameter: " + arg + L"!";
            if (pstrHint != nullptr) {
                *pstrHint = kOptionsHelp;
            }
            // Only an unknown switch fills the hint; a -cbs error leaves pstrHint untouched.
            return false;
        }
    }
    return true;
}

std::vector<std::wstring> DecodeProcessArgs(int argc, char** argv) {
    std::vector<std::wstring> args;
    // Starting at 1 leaves out argv[0], the program's name.
    for (int i = 1; i < argc; ++i) {
        args.push_back(platform::DecodeLocale(argv[i]));
    }
    return args;
}
