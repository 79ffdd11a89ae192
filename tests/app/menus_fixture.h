/*
 * Builds a throwaway SDK tree in a temporary directory and, for the object's lifetime, sets the
 * program's executable path to a/b/c/orvanta inside it, so code that finds files relative to the
 * executable finds them in this tree. Tests then write, read, check and remove files by paths
 * relative to the tree's top, and Write creates any missing parent directories and truncates. The
 * destructor sets the executable path back to an empty string, so the tree must outlive any code
 * under test that looks paths up, and only one tree can be in use at a time.
 */
#pragma once
// A temporary SDK tree with the executable placed three levels below its root, so the fixed paths
// (ov.cfg, the ini, the version header, the product configuration files) land inside it.
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/exe_path.h"
#include "platform/text_codec.h"
#include "support/temp_tree.h"

class MenusSdkTree {
  public:
    MenusSdkTree() {
        m_strTop = m_dir.path().toStdString();
        std::filesystem::create_directories(Path("a/b/c"));
        platform::SetExecutablePathForTest(Path("a/b/c/orvanta"));
    }
    ~MenusSdkTree() { platform::SetExecutablePathForTest(std::string()); }
    MenusSdkTree(const MenusSdkTree&) = delete;
    MenusSdkTree& operator=(const MenusSdkTree&) = delete;

    static constexpr const char* kCfg = "ov.cfg";
    static constexpr const char* kIni = "a/b/c/orvanta.ini";
    static constexpr const char* kVerHeader = "target/orvanta/ver_cfg/ov_ver_cfg.h";
    static constexpr const char* kProductDir = "a/Config/product";

    std::string Path(const std::string& strRel) const { return m_strTop + "/" + strRel; }
    std::wstring WPath(const std::string& strRel) const { return platform::FromFsPath(Path(strRel)); }

    void Write(const std::string& strRel, const std::string& strBytes) const {
        const std::filesystem::path path(Path(strRel));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << strBytes;
    }
    std::string Read(const std::string& strRel) const {
        std::ifstream in(Path(strRel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& strRel) const { return std::filesystem::exists(Path(strRel)); }
    void Remove(const std::string& strRel) const { std::filesystem::remove(Path(strRel)); }

  private:
    // Declared before m_strTop and set by its member initializer, so the directory exists before
    // the constructor body reads its path; QTemporaryDir removes it again on destruction.
    QTemporaryDir m_dir{
        QString::fromStdString(testsupport::TempDirTemplate("orvanta-menus", testsupport::kLoggedFolderMax))};
    std::string m_strTop;
};
