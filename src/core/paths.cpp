/*
 * Derives every program path from the executable's location by cutting "/" components off the end.
 * The app directory is one cut from the executable, the product configuration folder two cuts
 * above that, and the SDK root three. Each getter works out its path from the executable path on
 * every call and stores nothing. CheckSdkLayout runs these getters in order and reports the first
 * problem it finds. The remaining helpers check names, search directories, create directories and
 * rewrite path text, always with "/" as the separator.
 */
#include "core/paths.h"

#include <vector>

#include "core/settings_text.h"
#include "core/string_utils.h"
#include "platform/ascii_case.h"
#include "platform/exe_path.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"

namespace {

// Longest result that CanonicalizePath returns.
constexpr std::size_t kMaxPathChars = 259;
// The product search has never looked into a directory with a longer name.
constexpr std::size_t kMaxSearchDirChars = 260;

// Text without a "/" comes back unchanged, so repeated cuts end in "".
std::wstring CutOnce(std::wstring strPath) {
    StripLastPathComponent(strPath);
    return strPath;
}

std::wstring AppDir() {
    std::wstring strDir;
    GetAppDir(strDir);
    return strDir;
}

std::wstring TopDir() {
    std::wstring strDir;
    GetTopDir(strDir);
    return strDir;
}

bool HasExtension(const std::wstring& strName, const std::wstring& strExt) {
    const std::size_t nDot = strName.rfind(L'.');
    return nDot != std::wstring::npos && EqualsIgnoringAsciiCase(strName.substr(nDot), L"." + strExt);
}

}  // namespace

bool GetModulePath(std::wstring& strOut) {
    const std::string strPath = platform::GetExecutablePath();
    if (strPath.empty()) {
        return false;
    }
    strOut = platform::FromFsPath(strPath);
    return true;
}

bool GetAppDir(std::wstring& strOut) {
    std::wstring strPath;
    // The result of GetModulePath is not checked: an empty executable path yields an empty
    // directory, and the function still returns true.
    GetModulePath(strPath);
    strOut = CutOnce(strPath);
    return true;
}

bool StripLastPathComponent(std::wstring& strPath) {
    const std::size_t nSlash = strPath.rfind(L'/');
    if (nSlash == std::wstring::npos) {
        return false;
    }
    strPath.erase(nSlash);
    return true;
}

bool GetTopDir(std::wstring& strOut) {
    // "/opt/sdk/a/b/c" becomes "/opt/sdk". An app directory only three levels deep, such as
    // "/x/y/z", loses its leading "/" on the third cut and gives "", which CheckSdkLayout reports
    // as no SDK root.
    strOut = CutOnce(CutOnce(CutOnce(AppDir())));
    return true;
}

bool GetProductConfigDir(std::wstring& strOut) {
    // Two cuts from the app directory, one fewer than the SDK root.
    strOut = CutOnce(CutOnce(AppDir())) + L"/Config/product";
    return true;
}

bool GetIniPath(std::wstring& strOut) {
    strOut = AppDir() + L"/orvanta.ini";
    return true;
}

bool GetCfgPath(std::wstring& strOut) {
    strOut = TopDir() + L"/ov.cfg";
    return true;
}

bool GetVerCfgHeaderPath(std::wstring& strOut) {
    strOut = TopDir() + L"/target/orvanta/ver_cfg/ov_ver_cfg.h";
    return true;
}

bool GetProductConfigHeaderPath(std::wstring& strOut) {
    strOut = TopDir() + L"/target/include/zu_product_config.h";
    return true;
}

std::wstring CheckSdkLayout() {
    const std::wstring strHead = L"Orvanta is not inside an SDK: ";
    // The checks stop at the first failure: SDK root, then the product folder, then each settings
    // file in turn.
    if (TopDir().empty()) {
        std::wstring strExe;
        GetModulePath(strExe);
        return strHead + strExe +
               L" must sit three folders below the SDK root, with the product configurations in "
               L"../../Config/product!";
    }
    std::wstring strProductDir;
    GetProductConfigDir(strProductDir);
    std::string strError;
    if (!platform::IsDirectory(platform::ToFsPath(strProductDir), &strError)) {
        return strHead + L"it looks for the product configuration folder " + strProductDir +
               L" (two folders above " + AppDir() + L"): " + platform::DecodeLocale(strError) + L"!";
    }
    // A named pipe or a device in place of a settings file: its reads are refused, never waited on.
    // A file that is not text would be rewritten into garbage.
    std::wstring arrSettings[3];
    GetIniPath(arrSettings[0]);
    GetCfgPath(arrSettings[1]);
    GetVerCfgHeaderPath(arrSettings[2]);
    for (const std::wstring& strPath : arrSettings) {
        const std::string strWhy = platform::NotRegularFileReason(platform::ToFsPath(strPath));
        if (!strWhy.empty()) {
            return L"Cannot open " + strPath + L": " + platform::DecodeLocale(strWhy) + L"!";
        }
        // Only the ini path is passed true, found by comparing the path with the first entry.
        const std::wstring strNotText = CheckSettingsFileText(strPath, strPath == arrSettings[0]);
        if (!strNotText.empty()) {
            return strNotText;
        }
    }
    return std::wstring();
}

std::wstring GetFileNameFromPath(const std::wstring& strPath) {
    const std::size_t nSlash = strPath.rfind(L'/');
    return nSlash == std::wstring::npos ? std::wstring() : strPath.substr(nSlash + 1);
}

bool IsSafePathName(const std::wstring& strName) {
    // Any "..", even inside a name such as "a..b", is refused; an empty name passes.
    if (strName.find_first_of(L"/\\") != std::wstring::npos || strName.find(L"..") != std::wstring::npos) {
        return false;
    }
    for (const wchar_t ch : strName) {
        // Only C0 controls and DEL are refused here; characters from 0x80 up pass.
        if (ch < 0x20 || ch == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsCfgLineName(const std::wstring& strName) {
    for (const wchar_t ch : strName) {
        // Every blank the trim removes: read back trimmed, the name would be another.
        if (ch == L';' || ch == L'#' || ch == L'$' || IsWhiteSpace(ch) || ch < 0x20 ||
            (ch >= 0x7F && ch < 0xA0)) {
            return false;
        }
    }
    // An empty name passes.
    return true;
}

bool FindFilesByExt(UltraCArray_T<std::wstring>& arrOut, const std::wstring& strDir,
                    const std::wstring& strExt, bool bRecursive) {
    if (strDir.empty()) {
        return false;
    }
    std::wstring strPath = strDir;
    // Drops one trailing "/". A strDir of "/" becomes "", which is listed as "/" below, and its
    // full paths still come out as "/" + name.
    if (strPath.back() == L'/') {
        strPath.pop_back();
    }
    // The length is checked after that trim.
    if (strPath.size() > kMaxSearchDirChars) {
        return false;
    }
    const std::string strFsDir = platform::ToFsPath(strPath.empty() ? std::wstring(L"/") : strPath);
    std::vector<platform::DirEntry> vecEntries;
    if (!platform::IsDirectory(strFsDir) || !platform::ListDirectory(strFsDir, vecEntries)) {
        return false;
    }
    // The output is emptied only after the listing succeeds, so every false return leaves arrOut
    // untouched.
    arrOut.RemoveAll();
    for (const platform::DirEntry& entry : vecEntries) {
        const std::wstring strName = platform::FromFsPath(entry.name);
        const std::wstring strFull = strPath + L"/" + strName;
        if (entry.isRegularFile) {
            // HasExtension compares from the last dot: "a.tar.GZ" matches "gz", but "a.tar" does
            // not.
            if (HasExtension(strName, strExt)) {
                arrOut.Add(strFull);
            }
            continue;
        }
        UltraCArray_T<std::wstring> arrSub;
        // A subdirectory that cannot be listed adds nothing and does not make the search fail;
        // entries that are neither files nor directories are skipped.
        if (entry.isDirectory && bRecursive && FindFilesByExt(arrSub, strFull, strExt, true)) {
            arrOut.Append(arrSub);
        }
    }
    return true;
}

bool CreateDirForPath(const std::wstring& strPath) {
    std::wstring strDir = strPath;
    TrimString(strDir);
    for (wchar_t& ch : strDir) {
        if (ch == L'\\') {
            ch = L'/';
        }
    }
    // After trimming and turning "\" into "/", only absolute paths go on.
    if (strDir.empty() || strDir.front() != L'/') {
        return false;
    }
    // "/a/b/file.txt" becomes "/a/b"; "/a/b/" is kept whole.
    if (strDir.back() != L'/') {
        StripLastPathComponent(strDir);
    }
    return platform::CreateDirectories(platform::ToFsPath(strDir));
}

bool IsFileExist(const std::wstring& strPath, std::wstring* pstrReason) {
    std::string strError;
    // An empty path fails without asking the file system, and strError stays empty.
    if (!strPath.empty() && platform::IsReadableFile(platform::ToFsPath(strPath), &strError)) {
        return true;
    }
    if (pstrReason != nullptr) {
        *pstrReason = platform::DecodeLocale(strError);
    }
    return false;
}

bool GetCommonDir(const UltraCArray_T<std::wstring>& arrPaths, std::wstring& strOut) {
    std::wstring strPrefix;
    if (!GetCommonPrefix(arrPaths, strPrefix)) {
        return false;
    }
    // A prefix of "/src/core/pa" gives "/src/core"; "/src/" stays as it is because its "/" is the
    // last character; a prefix with no "/" gives false.
    const std::size_t nSlash = strPrefix.rfind(L'/');
    if (nSlash == std::wstring::npos) {
        return false;
    }
    if (nSlash + 1 != strPrefix.size()) {
        strPrefix.erase(nSlash);
    }
    strOut = strPrefix;
    return true;
}

bool CanonicalizePath(const std::wstring& strPath, std::wstring& strOut) {
    if (strPath.empty()) {
        return false;
    }
    const bool bAbsolute = strPath.front() == L'/';
    const bool bTrailing = strPath.size() > 1 && strPath.back() == L'/';
    CStringArray arrParts;
    SplitString(strPath, arrParts, L"/");
    std::vector<std::wstring> vecKept;
    for (const std::wstring& strPart : arrParts) {
        // Drops empty pieces, which come from "//" or a leading "/", and drops ".".
        if (strPart.empty() || strPart == L".") {
            continue;
        }
        if (strPart == L"..") {
            // A ".." above the start is dropped, so "/../a" gives "/a" and "../a" gives "a".
            if (!vecKept.empty()) {
                vecKept.pop_back();
            }
            continue;
        }
        vecKept.push_back(strPart);
    }
    std::wstring strResult = bAbsolute ? L"/" : L"";
    for (std::size_t i = 0; i < vecKept.size(); ++i) {
        strResult += (i > 0 ? L"/" : L"") + vecKept[i];
    }
    // "/x/./y/../z/" gives "/x/z/". The trailing "/" is not added when nothing remains, so "/a/.."
    // gives "/".
    if (bTrailing && !vecKept.empty()) {
        strResult += L"/";
    }
    // The limit applies to the result, not to the input.
    if (strResult.size() > kMaxPathChars) {
        return false;
    }
    strOut = strResult;
    return true;
}
