// Any bytes as a product configuration file: the parser must accept or drop every line safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/line_file.h"
#include "core/product_config_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CLineArray arrLines;
    DecodeFileLines(std::string_view(reinterpret_cast<const char*>(data), size), arrLines);
    static const CProductConfigParser parser;
    std::vector<std::wstring> vecTypes;
    CModuleRows arrRows;
    _CUSTOM_BUILD_INFO_STRU_ custom;
    parser.ParseLines(arrLines, vecTypes, arrRows, custom);
    for (const auto& row : arrRows) {
        if (row.GetSize() != 5) {
            __builtin_trap();
        }
    }
    for (const auto& item : custom.vecItems) {
        FindCustomBuildItem(custom, item.strText);
    }
    return 0;
}
