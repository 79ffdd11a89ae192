// Any bytes as a product configuration file. The parser's results must equal what the format's rules
// give, worked out here line by line without the parser or its helpers: trimmed lines, "#" lines and
// empty ones skipped; module lines of exactly five fields, a module key, a decimal id (or none) and
// YES or NO; the last product-type line's types; the last valid menu switch; custom-build items of at
// least five fields. An item is then found by its text, ignoring ASCII case, at the first index with
// that text.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/product_config_parser.h"
#include "core/text_lines.h"
#include "text_rules.h"

namespace {

using textrules::Check;
using textrules::Cut;
using textrules::HasOnlyDecimalDigits;
using textrules::SameIgnoringAsciiCase;
using textrules::Trim;

// The results the format's rules give, one member for each output of the parser: product types,
// module rows, the menu switch and the custom-build items, in the order their lines appear.
struct Expected {
    std::vector<std::wstring> vecTypes;
    std::vector<std::vector<std::wstring>> vecRows;
    bool bMenuSupport = false;
    std::vector<_CUSTOM_BUILD_ITEM_STRU_> vecItems;
};

// "key = value" with exactly one "=" in the text; both sides trimmed.
bool KeyAndValue(std::wstring_view text, std::wstring& key, std::wstring& value) {
    // A second "=" anywhere rejects the text, so "A = b = c" gives false and that module,
    // product-type, menu or item line is skipped.
    const std::size_t nEquals = text.find(L'=');
    if (nEquals == std::wstring_view::npos || text.find(L'=', nEquals + 1) != std::wstring_view::npos) {
        return false;
    }
    key = Trim(text.substr(0, nEquals));
    value = Trim(text.substr(nEquals + 1));
    return true;
}

std::vector<std::wstring> TrimmedFields(std::wstring_view line) {
    std::vector<std::wstring> fields = Cut(line, L';');
    for (std::wstring& field : fields) {
        field = Trim(field);
    }
    return fields;
}

bool IsYesOrNo(std::wstring_view text) {
    return SameIgnoringAsciiCase(text, L"YES") || SameIgnoringAsciiCase(text, L"NO");
}

// Decimal digits as an unsigned 32-bit number that stops growing at its largest value, kept in an int.
int DecimalValue(std::wstring_view digits) {
    std::uint64_t nValue = 0;
    for (const wchar_t ch : digits) {
        // Clamping at each step keeps nValue * 10 within 64 bits. For example, "4294967296" clamps
        // to 4294967295, which becomes -1 as an int, the same id a "NONE" field gives. The caller
        // checks first that only digits come in.
        nValue = nValue * 10 + static_cast<std::uint64_t>(ch - L'0');
        if (nValue > 0xFFFFFFFFu) {
            nValue = 0xFFFFFFFFu;
        }
    }
    return static_cast<int>(static_cast<std::uint32_t>(nValue));
}

void ModuleLine(std::wstring_view line, Expected& expected) {
    // Every field is trimmed, and field 0 must be "key = name". "OV_SW_LINK_TAGET = lib ; a ; b ;
    // 12 ; yes" gives the row {lib, a, b, 12, yes}.
    std::vector<std::wstring> fields = TrimmedFields(line);
    std::wstring key;
    std::wstring name;
    if (fields.size() != 5 || !KeyAndValue(fields[0], key, name)) {
        return;
    }
    // The key must match exactly, with case counting.
    if (key != L"OV_SW_COMPILE_TAGET" && key != L"OV_SW_LINK_TAGET") {
        return;
    }
    if (!HasOnlyDecimalDigits(fields[3]) || !IsYesOrNo(fields[4])) {
        return;
    }
    fields[0] = name;
    expected.vecRows.push_back(fields);
}

void ProductTypeLine(std::wstring_view line, Expected& expected) {
    std::wstring key;
    std::wstring value;
    if (!KeyAndValue(line, key, value) || key != L"OV_BUILD_TARGET_PRODUCT_TYPE") {
        return;
    }
    // Each valid product-type line replaces the whole list, so the last such line wins.
    expected.vecTypes = TrimmedFields(value);
}

void MenuSupportLine(std::wstring_view line, Expected& expected) {
    std::wstring key;
    std::wstring value;
    if (!KeyAndValue(line, key, value) || key != L"CUSTOM_BUILD_MENU_SUPPORT") {
        return;
    }
    // Any value other than "1" or "0" leaves the earlier setting in place, so the last valid
    // switch decides.
    if (value == L"1" || value == L"0") {
        expected.bMenuSupport = value == L"1";
    }
}

void CustomBuildLine(std::wstring_view line, Expected& expected) {
    const std::vector<std::wstring> fields = TrimmedFields(line);
    _CUSTOM_BUILD_ITEM_STRU_ item;
    // The key must start with OV_CUSTOM_BUILD. Fields beyond the sixth are ignored.
    if (fields.size() < 5 || !KeyAndValue(fields[0], item.strKey, item.strText) ||
        !item.strKey.starts_with(L"OV_CUSTOM_BUILD")) {
        return;
    }
    item.strMacro = fields[1];
    // An empty check field is allowed and reads as not checked.
    if (!fields[2].empty() && !IsYesOrNo(fields[2])) {
        return;
    }
    item.bChecked = SameIgnoringAsciiCase(fields[2], L"YES");
    if (HasOnlyDecimalDigits(fields[3])) {
        item.nModuleId = DecimalValue(fields[3]);
    } else if (SameIgnoringAsciiCase(fields[3], L"NONE")) {
        item.nModuleId = -1;
    } else {
        return;
    }
    item.strAppName = fields[4];
    // bEnabled is never set here, so the parser's item must keep the value a fresh item has.
    item.bExclusive = fields.size() >= 6 && SameIgnoringAsciiCase(fields[5], L"YES");
    expected.vecItems.push_back(item);
}

Expected ByTheRules(const CLineArray& arrLines) {
    Expected expected;
    for (const std::wstring& strRaw : arrLines) {
        const std::wstring line = Trim(strRaw);
        // The "#" test comes after trimming, so indented comment lines are skipped as well.
        if (line.empty() || line.front() == L'#') {
            continue;
        }
        // Each line goes to all four rule functions in file order, so rows and items keep the
        // file's order.
        ModuleLine(line, expected);
        ProductTypeLine(line, expected);
        MenuSupportLine(line, expected);
        CustomBuildLine(line, expected);
    }
    return expected;
}

bool SameItem(const _CUSTOM_BUILD_ITEM_STRU_& a, const _CUSTOM_BUILD_ITEM_STRU_& b) {
    // Every field is compared, bEnabled included.
    return a.strKey == b.strKey && a.strText == b.strText && a.strMacro == b.strMacro &&
           a.bChecked == b.bChecked && a.bEnabled == b.bEnabled && a.nModuleId == b.nModuleId &&
           a.strAppName == b.strAppName && a.bExclusive == b.bExclusive;
}

void CheckRows(const CModuleRows& arrRows, const std::vector<std::vector<std::wstring>>& vecExpected) {
    // The counts are checked first, so the loop only indexes rows that exist on both sides.
    Check(arrRows.GetSize() == static_cast<int>(vecExpected.size()));
    for (int i = 0; i < arrRows.GetSize(); ++i) {
        const auto& row = arrRows[i];
        const auto& expected = vecExpected[static_cast<std::size_t>(i)];
        Check(row.GetSize() == static_cast<int>(expected.size()));
        for (int j = 0; j < row.GetSize(); ++j) {
            Check(row[j] == expected[static_cast<std::size_t>(j)]);
        }
    }
}

// Only ASCII letters flip. A lookup that ignores ASCII case must still find the same item.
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

// Returns -1 when no item matches. Duplicate texts resolve to the earliest index.
int FirstWithText(const _CUSTOM_BUILD_INFO_STRU_& custom, std::wstring_view text) {
    for (std::size_t i = 0; i < custom.vecItems.size(); ++i) {
        if (SameIgnoringAsciiCase(custom.vecItems[i].strText, text)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CheckLookUp(const _CUSTOM_BUILD_INFO_STRU_& custom) {
    for (const _CUSTOM_BUILD_ITEM_STRU_& item : custom.vecItems) {
        // There are three probes: the exact text, the case-swapped text (same index expected), and
        // the text plus "x", which matches only if another item has that text.
        for (const std::wstring& text : {item.strText, SwapAsciiCase(item.strText), item.strText + L"x"}) {
            Check(FindCustomBuildItem(custom, text) == FirstWithText(custom, text));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CLineArray arrLines;
    DecodeFileLines(std::string_view(reinterpret_cast<const char*>(data), size), arrLines);
    // The parser is built once and reused for every input.
    static const CProductConfigParser parser;
    std::vector<std::wstring> vecTypes;
    CModuleRows arrRows;
    _CUSTOM_BUILD_INFO_STRU_ custom;
    // Fresh locals each call mean no results carry over from an earlier input.
    parser.ParseLines(arrLines, vecTypes, arrRows, custom);

    const Expected expected = ByTheRules(arrLines);
    CheckRows(arrRows, expected.vecRows);
    Check(vecTypes == expected.vecTypes);
    Check(custom.bMenuSupport == expected.bMenuSupport);
    // The sizes must agree before the loop indexes expected.vecItems by the parser's count.
    Check(custom.vecItems.size() == expected.vecItems.size());
    for (std::size_t i = 0; i < custom.vecItems.size(); ++i) {
        Check(SameItem(custom.vecItems[i], expected.vecItems[i]));
    }
    // The lookup is checked on the parser's own items, after they have been shown equal to the
    // rules' items.
    CheckLookUp(custom);
    return 0;
}
