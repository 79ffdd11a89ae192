/*
 * Reads section "cfg" of the ini into a CEnvConfig, builds the SDK directories from the top
 * directory and the configured subfolders, and prepares the environment block for child processes.
 * LoadEnvConfig runs these steps in order. LoadEnvConfigFrom fills the fields, and
 * LogSettingsSource reports built-in defaults or an empty tool path. InitEnvironment then derives
 * the child environment from the loaded variable name, top directory and PATH. The product output
 * directory is composed on each call from the delivery directory, the product name and the debug
 * option of g_BuildState.
 */
#include "core/env_config.h"

#include <algorithm>
#include <iterator>

#include "core/build_state.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_codec.h"

namespace {

const wchar_t kSection[] = L"cfg";

// Reads "cfg" of one ini document with the profile functions' rules: a missing file or key gives
// the default, a key present with an empty value gives "".
class CCfgReader {
  public:
    explicit CCfgReader(const std::wstring& strIniPath) {
        std::string bytes;
        // A failed read leaves m_bLoaded false and keeps the error text, so every later Read
        // returns its default.
        m_bLoaded = platform::ReadWholeFile(platform::ToFsPath(strIniPath), bytes, &m_strError);
        if (m_bLoaded) {
            m_doc = platform::IniDocument::Parse(bytes);
        }
    }

    // Why the file gave no settings; empty when it was read.
    std::wstring Unread() const { return m_bLoaded ? std::wstring() : platform::DecodeLocale(m_strError); }

    std::wstring Read(const wchar_t* pszKey, const wchar_t* pszDefault) const {
        std::wstring strValue;
        if (m_bLoaded && m_doc.GetValue(kSection, pszKey, strValue)) {
            return strValue;
        }
        // The default is cut to kProfileValueMax characters, the same limit a value read from the
        // file would have.
        return std::wstring(pszDefault).substr(0, platform::kProfileValueMax);
    }

  private:
    bool m_bLoaded = false;
    std::string m_strError;
    platform::IniDocument m_doc;
};

// Directory names from the ini may be written with "\".
std::wstring WithSlashes(std::wstring strPath) {
    // For example, "Target\delivery" becomes "Target/delivery".
    for (wchar_t& ch : strPath) {
        if (ch == L'\\') {
            ch = L'/';
        }
    }
    return strPath;
}

bool IsValidEnvName(const std::wstring& strName) {
    // An empty name, or one holding '=' or NUL, cannot be an environment name, and InitEnvironment
    // then sets nothing.
    return !strName.empty() && strName.find_first_of(L"=") == std::wstring::npos &&
           strName.find(L'\0') == std::wstring::npos;
}

bool HasEnvName(const std::string& strEntry, const std::string& strName) {
    // The entry must be longer than the name and have '=' right after it, so "PATHEXT=..." does
    // not match "PATH".
    return strEntry.size() > strName.size() && strEntry.compare(0, strName.size(), strName) == 0 &&
           strEntry[strName.size()] == '=';
}

// The categories LC_ALL stands for, all but LC_MESSAGES.
const char* const kLocaleParts[] = {"LC_CTYPE",     "LC_NUMERIC",     "LC_TIME",          "LC_COLLATE",
                                    "LC_MONETARY",  "LC_PAPER",       "LC_NAME",          "LC_ADDRESS",
                                    "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

bool IsLocalePart(const std::string& strEntry) {
    return std::any_of(std::begin(kLocaleParts), std::end(kLocaleParts),
                       [&](const char* pszName) { return HasEnvName(strEntry, pszName); });
}

// The build reads the tools' messages (make's "Error"), so they speak English in every locale, while
// their character set and every other convention stay the user's. LC_ALL would override LC_MESSAGES:
// it is split into its parts. LANGUAGE is dropped with it.
void UseCMessages(std::vector<std::string>& vecEnv) {
    std::string strAll;
    for (const std::string& strEntry : vecEnv) {
        if (HasEnvName(strEntry, "LC_ALL")) {
            // Offset 7 skips "LC_ALL=" and keeps only the value. When LC_ALL appears more than
            // once, the last entry wins.
            strAll = strEntry.substr(7);
        }
    }
    // When LC_ALL is set, the inherited category entries are also removed, so each is re-added
    // below with the LC_ALL value instead of being duplicated.
    std::erase_if(vecEnv, [&](const std::string& strEntry) {
        return HasEnvName(strEntry, "LC_ALL") || HasEnvName(strEntry, "LC_MESSAGES") ||
               HasEnvName(strEntry, "LANGUAGE") || (!strAll.empty() && IsLocalePart(strEntry));
    });
    if (!strAll.empty()) {
        // For example, LC_ALL=de_DE.UTF-8 becomes LC_CTYPE=de_DE.UTF-8 and the ten other
        // categories with the same value, followed by LC_MESSAGES=C.
        for (const char* pszName : kLocaleParts) {
            vecEnv.push_back(std::string(pszName) + "=" + strAll);
        }
    }
    vecEnv.push_back("LC_MESSAGES=C");
}

// A start that runs on built-in settings says so once, and where the tools are then looked for.
void LogSettingsSource(const std::wstring& strIniPath, const std::wstring& strUnread,
                       const CEnvConfig& config) {
    std::wstring strLine;
    if (!strUnread.empty()) {
        strLine = L"No ini settings (" + strUnread + L"): the built-in defaults are in use.";
    }
    if (config.m_strEnvPath.empty()) {
        // The ini path leads the line only when no read error came first, so a line about an empty
        // DEFAULT_ENV_PATH alone still names the file it came from.
        strLine += (strLine.empty() ? strIniPath + L":" : std::wstring()) +
                   L" DEFAULT_ENV_PATH is empty: the tools are looked for in the program's own PATH.";
    }
    if (!strLine.empty()) {
        CLog::Write(strLine, 0);
    }
}

}  // namespace

CEnvConfig::CEnvConfig() = default;
CEnvConfig::~CEnvConfig() = default;

void CEnvConfig::InitEnvironment() {
    // With an invalid name, m_vecChildEnv keeps its previous content. Before the first successful
    // call it is empty, and children then inherit the program's environment.
    if (!IsValidEnvName(m_strTopDirEnvName)) {
        return;
    }
    const std::string strTopName = platform::ToFsPath(m_strTopDirEnvName);
    std::vector<std::string> vecEnv;
    // An empty PATH would find no tool at all: without configured folders the tools get the program's own.
    const bool bOwnPath = m_strEnvPath.empty();
    for (std::string& strEntry : platform::GetProcessEnvironment()) {
        // Drops the inherited SDK-root entry, and drops PATH only when a configured PATH will
        // replace it.
        if (!HasEnvName(strEntry, strTopName) && (bOwnPath || !HasEnvName(strEntry, "PATH"))) {
            vecEnv.push_back(std::move(strEntry));
        }
    }
    UseCMessages(vecEnv);
    // The top directory is written with forward slashes, so "C:\sdk" becomes "C:/sdk".
    vecEnv.push_back(strTopName + "=" + platform::ToFsPath(WithSlashes(m_strTopDir)));
    // PATH is replaced, not extended: the build sees exactly the configured tool directories.
    if (!bOwnPath) {
        vecEnv.push_back("PATH=" + platform::ToFsPath(m_strEnvPath));
    }
    m_vecChildEnv = std::move(vecEnv);
    CLog::Write(L"------------------------------------------->Environment Init:\r\n" + m_strEnvPath, 0, true,
                true, true);
}

std::vector<std::string> CEnvConfig::GetChildEnvironment() const {
    return m_vecChildEnv;
}

void CEnvConfig::BuildProductOutputDir(std::wstring& strOut) const {
    // For example, delivery directory "T/Target/delivery" and product "X" give
    // "T/Target/delivery/X_Debug" when bDebug is set, else "T/Target/delivery/X_Release". The
    // global option is read at each call, so the result follows later changes.
    strOut = m_strDeliveryDir + L"/" + m_strProductName + L"_" +
             (g_BuildState.stOption.bDebug ? L"Debug" : L"Release");
}

std::wstring CEnvConfig::GetProductOutputDir() const {
    std::wstring strOut;
    BuildProductOutputDir(strOut);
    return strOut;
}

std::wstring LoadEnvConfigFrom(CEnvConfig& config, const std::wstring& strIniPath) {
    const CCfgReader reader(strIniPath);
    // A missing ini still yields every field, from the defaults.
    GetTopDir(config.m_strTopDir);
    GetAppDir(config.m_strAppDir);
    // The directories chain: with the default keys, top directory T gives T/Target and then
    // T/Target/delivery.
    config.m_strTargetDir = config.m_strTopDir + L"/" + WithSlashes(reader.Read(L"TARGET_PATH", L"Target"));
    config.m_strDeliveryDir =
        config.m_strTargetDir + L"/" + WithSlashes(reader.Read(L"DELIVERY_PATH", L"delivery"));
    GetProductConfigDir(config.m_strProductConfigDir);

    // Each row binds an ini key and its default to the field it fills, through a member pointer,
    // so a new setting needs one row and one field.
    const struct {
        const wchar_t* pszKey;
        const wchar_t* pszDefault;
        std::wstring CEnvConfig::*pMember;
    } kKeys[] = {
        {L"TOP_DIR_ENVIRONMENT_NAME", L"KERNOSTOPDIR", &CEnvConfig::m_strTopDirEnvName},
        {L"DEFAULT_COMPILE_PRODUCT_TYPE", L"CCO", &CEnvConfig::m_strDefaultProductType},
        {L"DEFAULT_MAKE_EXE_NAME", L"make", &CEnvConfig::m_strMakeCmd},
        {L"DEFAULT_MAKE_CLEAN_EXE_NAME", L"make clean", &CEnvConfig::m_strMakeCleanCmd},
        {L"DEFAULT_MAKE_CLEAN_ALL_EXE_NAME", L"make clean", &CEnvConfig::m_strMakeCleanAllCmd},
        {L"DEFAULT_MAKE_CLEAN_TARGETL_LIB_EXE_NAME", L"make clean_target_lib",
         &CEnvConfig::m_strMakeCleanTargetLibCmd},
        {L"DEFAULT_MAKE_NV_FAIL_FLAG", L"NV Build Error", &CEnvConfig::m_strMakeNvFailFlag},
        {L"DEFAULT_MAKE_SDK_EXE_NAME", L"make make_sdk", &CEnvConfig::m_strMakeSdkCmd},
        {L"DEFAULT_MAKE_COMPILE_SDK_EXE_NAME", L"make compile_sdk", &CEnvConfig::m_strMakeCompileSdkCmd},
        {L"DEFAULT_MAKE_COMPRESS_SDK_EXE_NAME", L"make compress_sdk", &CEnvConfig::m_strMakeCompressSdkCmd},
        {L"DEFAULT_MAKE_CLEAN_SDK_EXE_NAME", L"make clean_sdk", &CEnvConfig::m_strMakeCleanSdkCmd},
        {L"DEFAULT_LINK_MAKE_FILE_PATH", L".", &CEnvConfig::m_strLinkMakeFilePath},
        {L"DEFAULT_MAKE_UPG_FILE_PATH", L".", &CEnvConfig::m_strMakeUpgFilePath},
        {L"DEFAULT_MAKE_LINK_EXE_NAME", L"make link", &CEnvConfig::m_strMakeLinkCmd},
        {L"DEFAULT_MAKE_UPG_EXE_NAME", L"make upg", &CEnvConfig::m_strMakeUpgCmd},
        {L"DEFAULT_MAKE_CHECK_EXE_NAME", L"make check", &CEnvConfig::m_strMakeCheckCmd},
        {L"DEFAULT_MAKE_CHECK_LINK_EXE_NAME", L"make link_check", &CEnvConfig::m_strMakeCheckLinkCmd},
        {L"DEFAULT_MAKE_CHECK_ZUPG_EXE_NAME", L"make zupg_check", &CEnvConfig::m_strMakeCheckUpgCmd},
        {L"DEFAULT_MAKE_CHECK_SDK_EXE_NAME", L"make sdk_check", &CEnvConfig::m_strMakeCheckSdkCmd},
        {L"DEFAULT_MAKE_CHECK_SDK_ZIP_EXE_NAME", L"make sdk_zip_check", &CEnvConfig::m_strMakeCheckSdkZipCmd},
        {L"CHECK_RESULT_PREFIX", L"OV BUILD", &CEnvConfig::m_strCheckResultPrefix},
        {L"CHECK_RESULT_FLAG_SUCCESS", L"[SUCCESS]", &CEnvConfig::m_strCheckResultFlagSuccess},
        {L"CHECK_RESULT_FLAG_FAIL", L"[FAILURE]", &CEnvConfig::m_strCheckResultFlagFail},
        {L"DEFAULT_LOG_FILE_NAME", L"log", &CEnvConfig::m_strLogFileName},
        {L"DEFAULT_IMG_FILE_NAME", L"Img", &CEnvConfig::m_strImgFileName},
        {L"DEFAULT_MAKE_UPG_LOG_FILE_NAME", L"makeUpg.log", &CEnvConfig::m_strMakeUpgLogFileName},
        {L"DEFAULT_ENV_PATH", L"", &CEnvConfig::m_strEnvPath},
    };
    for (const auto& key : kKeys) {
        config.*key.pMember = reader.Read(key.pszKey, key.pszDefault);
    }
    // Only a failure to read the file is reported. Keys missing from a readable file fall back to
    // their defaults without notice.
    return reader.Unread();
}

void LoadEnvConfig() {
    std::wstring strIni;
    GetIniPath(strIni);
    // Logging follows loading because it inspects m_strEnvPath. InitEnvironment comes last because
    // it needs the loaded variable name, top directory and PATH.
    const std::wstring strUnread = LoadEnvConfigFrom(g_EnvConfig, strIni);
    LogSettingsSource(strIni, strUnread, g_EnvConfig);
    g_EnvConfig.InitEnvironment();
}
