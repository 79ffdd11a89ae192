#pragma once
#include <string>
#include <vector>

// Where the SDK lies, the command line of every build step and check, the texts that judge a check,
// and the environment the build tools run in. Loaded once at start-up from section "cfg" of the ini.
class CEnvConfig {
  public:
    CEnvConfig();
    ~CEnvConfig();

    // The SDK-root variable, PATH and the tools' message locale for every child process, and the log
    // entry that shows PATH.
    void InitEnvironment();

    void BuildProductOutputDir(std::wstring& strOut) const;
    std::wstring GetProductOutputDir() const;

    // The environment block every child process gets, as "NAME=value" entries: the program's own
    // environment at the time of InitEnvironment with the SDK-root variable replaced, PATH too unless
    // m_strEnvPath is empty (the tools then get the program's own PATH), and LC_MESSAGES=C (LC_ALL
    // split into its other parts, LANGUAGE dropped).
    // Empty until InitEnvironment ran (children then inherit the program's environment).
    std::vector<std::string> GetChildEnvironment() const;

    std::wstring m_strTopDir;
    std::wstring m_strAppDir;
    std::wstring m_strTargetDir;
    std::wstring m_strDeliveryDir;
    std::wstring m_strProductConfigDir;
    std::wstring m_strTopDirEnvName;
    std::wstring m_strDefaultProductType;
    std::wstring m_strMakeCmd;
    std::wstring m_strMakeCleanCmd;
    std::wstring m_strMakeCleanAllCmd;
    std::wstring m_strMakeCleanTargetLibCmd;
    std::wstring m_strMakeSdkCmd;
    std::wstring m_strMakeCompileSdkCmd;
    std::wstring m_strMakeCompressSdkCmd;
    std::wstring m_strMakeCleanSdkCmd;
    std::wstring m_strLinkMakeFilePath;
    std::wstring m_strMakeUpgFilePath;
    std::wstring m_strMakeLinkCmd;
    std::wstring m_strMakeUpgCmd;
    std::wstring m_strMakeCheckCmd;
    std::wstring m_strMakeCheckLinkCmd;
    std::wstring m_strMakeCheckUpgCmd;
    std::wstring m_strMakeCheckSdkCmd;
    std::wstring m_strMakeCheckSdkZipCmd;
    std::wstring m_strCheckResultPrefix;
    std::wstring m_strCheckResultFlagSuccess;
    std::wstring m_strCheckResultFlagFail;
    std::wstring m_strProductName;
    std::wstring m_strLogFileName;
    std::wstring m_strImgFileName;
    std::wstring m_strMakeUpgLogFileName;
    std::wstring m_strEnvPath;
    std::wstring m_strMakeNvFailFlag;

  private:
    std::vector<std::string> m_vecChildEnv;
};

extern CEnvConfig g_EnvConfig;

// Fills g_EnvConfig from the fixed paths and the ini, then prepares the child environment. A start
// without the ini's settings, or with an empty DEFAULT_ENV_PATH, says so in one log line.
void LoadEnvConfig();

// The same for any instance and ini file (tests); LoadEnvConfig uses g_EnvConfig and GetIniPath.
// Why the ini gave no settings (its read error); empty when it was read.
std::wstring LoadEnvConfigFrom(CEnvConfig& config, const std::wstring& strIniPath);
