#pragma once
// A Turkish UTF-8 locale made by the test itself into a temporary folder (LOCPATH), nothing installed.
// There the C library lower-cases "I" to a dotless "ı" and upper-cases "i" to a dotted "İ".
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <string>

#include "support/temp_tree.h"

namespace testsupport {

constexpr const char* kTurkishLocale = "tr_TR.UTF-8";

class TurkishLocaleFolder {
  public:
    // Made once per test program: localedef takes seconds.
    static const TurkishLocaleFolder& Get() {
        static const TurkishLocaleFolder folder;
        return folder;
    }

    // The folder to name in LOCPATH; empty when the locale could not be made (see Why).
    const std::string& Path() const { return m_path; }
    const std::string& Why() const { return m_why; }

  private:
    TurkishLocaleFolder() {
        if (access("/usr/share/i18n/locales/tr_TR", R_OK) != 0) {
            m_why = "the locale sources (/usr/share/i18n/locales/tr_TR) are missing";
            return;
        }
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
            m_why = "localedef is missing";
            return;
        }
        const std::string dir = m_tree.Path("locales");
        std::filesystem::create_directories(dir);
        // localedef warns (and exits non-zero) about details of the sources; the result is what counts.
        const std::string command =
            "localedef -i tr_TR -f UTF-8 '" + dir + "/" + kTurkishLocale + "' >/dev/null 2>&1";
        [[maybe_unused]] const int rc = std::system(command.c_str());
        if (!std::filesystem::exists(dir + "/" + kTurkishLocale + "/LC_CTYPE")) {
            m_why = "localedef could not make " + std::string(kTurkishLocale);
            return;
        }
        m_path = dir;
    }

    TempTree m_tree;
    std::string m_path;
    std::string m_why;
};

// Selects the Turkish locale for this process while it lives, as the toolkit selects the user's
// locale at start; the C locale and LOCPATH as they were afterwards. Active() false when it could not.
class ScopedTurkishLocale {
  public:
    ScopedTurkishLocale() {
        const TurkishLocaleFolder& folder = TurkishLocaleFolder::Get();
        if (folder.Path().empty()) {
            return;
        }
        const char* pszOld = std::getenv("LOCPATH");
        m_bHadLocPath = pszOld != nullptr;
        m_oldLocPath = m_bHadLocPath ? pszOld : "";
        m_oldLocale = std::setlocale(LC_ALL, nullptr);
        setenv("LOCPATH", folder.Path().c_str(), 1);
        m_bActive = std::setlocale(LC_ALL, kTurkishLocale) != nullptr && std::towlower(L'I') == L'\x131' &&
                    std::towupper(L'i') == L'\x130';
    }
    ~ScopedTurkishLocale() {
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        if (m_bHadLocPath) {
            setenv("LOCPATH", m_oldLocPath.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    ScopedTurkishLocale(const ScopedTurkishLocale&) = delete;
    ScopedTurkishLocale& operator=(const ScopedTurkishLocale&) = delete;

    bool Active() const { return m_bActive; }
    // Why it is not active, for GTEST_SKIP.
    static std::string Why() {
        const std::string& why = TurkishLocaleFolder::Get().Why();
        return why.empty() ? std::string(kTurkishLocale) + " made but not selectable here" : why;
    }

  private:
    bool m_bActive = false;
    bool m_bHadLocPath = false;
    std::string m_oldLocPath;
    std::string m_oldLocale;
};

}  // namespace testsupport
