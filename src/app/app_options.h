#pragma once
#include <string>
#include <vector>

// The command-line switches of the program, as the application object keeps them.
struct AppOptions {
    bool m_bBackground = false;
    bool m_bHideUI = true;
    bool m_bAutoExit = false;
    bool m_bCustomBuild = false;
    std::wstring m_strCustomBuildItem;
    std::wstring m_strProduct;
};

// Fills options from the arguments after the program's name. On a bad argument returns false and
// strError holds the one line to show on standard error ("Unknown parameter: -x!"); pstrHint, when
// given, gets the lines that may follow it (for an unknown option, the options), or stays empty.
bool ParseCommandLineArgs(const std::vector<std::wstring>& args, AppOptions& options, std::wstring& strError,
                          std::wstring* pstrHint = nullptr);

// The process arguments as typed, before any toolkit removes its own (argv[0] left out).
std::vector<std::wstring> DecodeProcessArgs(int argc, char** argv);
