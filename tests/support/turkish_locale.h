#pragma once
// A Turkish UTF-8 locale made by the test itself into a temporary folder (LOCPATH), nothing installed.
// There the C library lower-cases "I" to a dotless "ı" and upper-cases "i" to a dotted "İ".
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "support/built_locale.h"

namespace testsupport {

constexpr const char* kTurkishLocale = "tr_TR.UTF-8";

struct TurkishLocaleFolder {
    // Made once per test program.
    static const BuiltLocaleFolder& Get() {
        static const BuiltLocaleFolder folder("tr_TR", kTurkishLocale);
        return folder;
    }
};

// Selects the Turkish locale for this process while it lives, as the toolkit selects the user's
// locale at start; the C locale and LOCPATH as they were afterwards. Active() false when it could not.
class ScopedTurkishLocale {
  public:
    ScopedTurkishLocale() {
        const BuiltLocaleFolder& folder = TurkishLocaleFolder::Get();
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
