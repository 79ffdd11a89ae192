#pragma once
// A UTF-8 locale made by the test itself with localedef into a temporary folder (name it in LOCPATH),
// nothing installed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_tree.h"

namespace testsupport {

class BuiltLocaleFolder {
  public:
    // strSource: the locale's sources in /usr/share/i18n/locales; strName: the locale made of them
    // in the UTF-8 character set. localedef takes seconds: make one per test program.
    BuiltLocaleFolder(const std::string& strSource, const std::string& strName) {
        if (access(("/usr/share/i18n/locales/" + strSource).c_str(), R_OK) != 0) {
            m_why = "the locale sources (/usr/share/i18n/locales/" + strSource + ") are missing";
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
            "localedef -i " + strSource + " -f UTF-8 '" + dir + "/" + strName + "' >/dev/null 2>&1";
        [[maybe_unused]] const int rc = std::system(command.c_str());
        if (!std::filesystem::exists(dir + "/" + strName + "/LC_CTYPE")) {
            m_why = "localedef could not make " + strName;
            return;
        }
        m_path = dir;
    }

    // The folder to name in LOCPATH; empty when the locale could not be made (see Why).
    const std::string& Path() const { return m_path; }
    const std::string& Why() const { return m_why; }

  private:
    TempTree m_tree;
    std::string m_path;
    std::string m_why;
};

}  // namespace testsupport
