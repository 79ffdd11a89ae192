// Any bytes as a product configuration file. The parser's promises: malformed lines are dropped one
// by one, so the file gives the rows and items of its lines taken alone, in order; each module row
// holds five trimmed fields, a numeric module id and YES or NO; each custom-build item is found by its
// own text, ignoring case, at its own index or an earlier one with the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/line_file.h"
#include "core/product_config_parser.h"
#include "core/string_utils.h"
#include "platform/ascii_case.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool IsTrimmed(const std::wstring& str) {
    std::wstring trimmed = str;
    TrimString(trimmed);
    return trimmed == str;
}

void CheckRow(const UltraCArray_T<std::wstring>& row) {
    Check(row.GetSize() == 5);
    for (const std::wstring& field : row) {
        Check(IsTrimmed(field) && field.find(L';') == std::wstring::npos);
    }
    Check(row[0].find(L'=') == std::wstring::npos);
    Check(IsAllDigits(row[3]));
    Check(EqualsIgnoringAsciiCase(row[4], L"YES") || EqualsIgnoringAsciiCase(row[4], L"NO"));
}

std::wstring SwapAsciiCase(std::wstring str) {
    for (wchar_t& ch : str) {
        if (ch >= L'a' && ch <= L'z') {
            ch = static_cast<wchar_t>(ch - L'a' + L'A');
        } else if (ch >= L'A' && ch <= L'Z') {
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        }
    }
    return str;
}

void CheckItems(const _CUSTOM_BUILD_INFO_STRU_& custom) {
    for (std::size_t i = 0; i < custom.vecItems.size(); ++i) {
        const std::wstring& strText = custom.vecItems[i].strText;
        const int nFound = FindCustomBuildItem(custom, strText);
        Check(nFound >= 0 && static_cast<std::size_t>(nFound) <= i);
        Check(EqualsIgnoringAsciiCase(custom.vecItems[nFound].strText, strText));
        Check(FindCustomBuildItem(custom, SwapAsciiCase(strText)) == nFound);
    }
}

bool SameItem(const _CUSTOM_BUILD_ITEM_STRU_& a, const _CUSTOM_BUILD_ITEM_STRU_& b) {
    return a.strKey == b.strKey && a.strText == b.strText && a.strMacro == b.strMacro &&
           a.bChecked == b.bChecked && a.nModuleId == b.nModuleId && a.strAppName == b.strAppName &&
           a.bExclusive == b.bExclusive;
}

// The whole file against its lines parsed one at a time.
void CheckLineByLine(const CProductConfigParser& parser, const CLineArray& arrLines,
                     const CModuleRows& arrRows, const _CUSTOM_BUILD_INFO_STRU_& custom) {
    int nRow = 0;
    std::size_t nItem = 0;
    for (const std::wstring& strLine : arrLines) {
        CLineArray arrOne;
        arrOne.Add(strLine);
        std::vector<std::wstring> vecTypes;
        CModuleRows arrOneRows;
        _CUSTOM_BUILD_INFO_STRU_ one;
        parser.ParseLines(arrOne, vecTypes, arrOneRows, one);
        for (const auto& row : arrOneRows) {
            Check(nRow < arrRows.GetSize() && arrRows[nRow] == row);
            ++nRow;
        }
        for (const auto& item : one.vecItems) {
            Check(nItem < custom.vecItems.size() && SameItem(custom.vecItems[nItem], item));
            ++nItem;
        }
    }
    Check(nRow == arrRows.GetSize() && nItem == custom.vecItems.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CLineArray arrLines;
    DecodeFileLines(std::string_view(reinterpret_cast<const char*>(data), size), arrLines);
    static const CProductConfigParser parser;
    std::vector<std::wstring> vecTypes;
    CModuleRows arrRows;
    _CUSTOM_BUILD_INFO_STRU_ custom;
    parser.ParseLines(arrLines, vecTypes, arrRows, custom);

    for (const auto& row : arrRows) {
        CheckRow(row);
    }
    for (const std::wstring& strType : vecTypes) {
        Check(IsTrimmed(strType) && strType.find(L';') == std::wstring::npos);
    }
    CheckItems(custom);
    CheckLineByLine(parser, arrLines, arrRows, custom);
    return 0;
}
