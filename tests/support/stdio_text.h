#pragma once
// The whole content of a stdio file a test wrote to, read from its start.
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string ReadFromStart(std::FILE* pFile) {
    std::fflush(pFile);
    std::rewind(pFile);
    std::string strBytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0;) {
        strBytes.append(buffer, n);
    }
    return strBytes;
}

}  // namespace testsupport
