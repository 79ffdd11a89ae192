/*
 * Tests CProductConfigParser, which reads product config files line by line and sorts each line by
 * its key. Module build lines become five-field rows, the product type line replaces a list of
 * types, a menu switch sets bMenuSupport, and custom build lines become menu items. The
 * single-line parsers are checked table row by table row for what they accept and what they leave
 * in their output on failure. Parse and ParseLines are checked on whole files for comments, blank
 * lines, mixed line ends, multibyte menu text and which of repeated lines wins.
 * FindCustomBuildItem and FindProductTypeLine are then checked against what a parse produces.
 */
#include "core/product_config_parser.h"

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace {

// Copies the fields into a vector so gtest can compare and print them.
std::vector<std::wstring> Row(const UltraCArray_T<std::wstring>& fields) {
    return fields.Vector();
}

struct ModuleCase {
    const wchar_t* line;
    bool ok;
    std::vector<std::wstring> fields;
};

class ModuleLineTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleLineTest, Accepts) {
    const ModuleCase& c = GetParam();
    CProductConfigParser parser;
    UltraCArray_T<std::wstring> fields;
    EXPECT_EQ(parser.ParseModuleLine(c.line, fields), c.ok) << c.line;
    // A rejected line must leave the field list empty, not half filled.
    EXPECT_EQ(Row(fields), c.ok ? c.fields : std::vector<std::wstring>{});
}

// Fields are trimmed and may be empty, but there must be exactly five. The fourth must be digits
// or empty, the fifth YES or NO in any case, and only an exact key with a single = counts.
INSTANTIATE_TEST_SUITE_P(
    Table, ModuleLineTest,
    ::testing::Values(
        ModuleCase{
            L"OV_SW_COMPILE_TAGET=app; src/app; x; 12; NO", true, {L"app", L"src/app", L"x", L"12", L"NO"}},
        ModuleCase{
            L"OV_SW_LINK_TAGET = link ;build/link;; ;yes", true, {L"link", L"build/link", L"", L"", L"yes"}},
        ModuleCase{L"OV_SW_COMPILE_TAGET=app;p;x;1;NO;", false, {}},      // six fields
        ModuleCase{L"OV_SW_COMPILE_TAGET=app;p;x;1", false, {}},          // four fields
        ModuleCase{L"OV_SW_COMPILE_TAGET=app;p;x;12a;NO", false, {}},     // id not digits
        ModuleCase{L"OV_SW_COMPILE_TAGET=app;p;x;1;Y", false, {}},        // build-once not YES/NO
        ModuleCase{L"#OV_SW_COMPILE_TAGET=app;p;x;1;NO", false, {}},      // comment
        ModuleCase{L"   # OV_SW_COMPILE_TAGET=app;p;x;1;NO", false, {}},  // comment after blanks
        ModuleCase{L"OV_SW_COMPILE_TAGET:=app;p;x;1;NO", false, {}},      // ":=" keeps the colon in the key
        ModuleCase{L"OV_SW_COMPILE_TAGET=a=b;p;x;1;NO", false, {}},       // two "="
        ModuleCase{L"ov_sw_compile_taget=app;p;x;1;NO", false, {}},       // keys are case-sensitive
        ModuleCase{L"OV_BUILD_TARGET_PRODUCT_TYPE=app;p;x;1;NO", false, {}}));

TEST(ProductConfigParser, ProductTypeLines) {
    CProductConfigParser parser;
    std::vector<std::wstring> types{L"old"};
    // Types are split on ; with empty fields kept, a trailing ; included, and each call replaces
    // the whole list.
    EXPECT_TRUE(parser.ParseProductTypeLine(L"OV_BUILD_TARGET_PRODUCT_TYPE = CCO;;STA;", types));
    EXPECT_EQ(types, (std::vector<std::wstring>{L"CCO", L"", L"STA", L""}));
    EXPECT_TRUE(parser.ParseProductTypeLine(L"OV_BUILD_TARGET_PRODUCT_TYPE= CCO ; STA", types));
    EXPECT_EQ(types, (std::vector<std::wstring>{L"CCO", L"STA"}));

    types = {L"old"};
    EXPECT_FALSE(parser.ParseProductTypeLine(L"OV_BUILD_TARGET_PRODUCT_TYPE=", types));
    EXPECT_TRUE(types.empty());  // an empty value empties the list all the same

    types = {L"old"};
    // A malformed key or value is refused before the list is touched.
    EXPECT_FALSE(parser.ParseProductTypeLine(L"OV_BUILD_TARGET_PRODUCT_TYPE=a=b", types));
    EXPECT_FALSE(parser.ParseProductTypeLine(L"OV_BUILD_TARGET_PRODUCT_TYPE:=CCO", types));
    EXPECT_EQ(types, std::vector<std::wstring>{L"old"});
}

TEST(ProductConfigParser, MenuSupportLines) {
    CProductConfigParser parser;
    const struct {
        const wchar_t* line;
        bool ok;
        bool support;
    } cases[] = {
        {L"CUSTOM_BUILD_MENU_SUPPORT=1", true, true},  {L"CUSTOM_BUILD_MENU_SUPPORT =  1 ", true, true},
        {L"CUSTOM_BUILD_MENU_SUPPORT=0", true, false}, {L"CUSTOM_BUILD_MENU_SUPPORT=yes", false, true},
        {L"CUSTOM_BUILD_MENU_SUPPORT=", false, true},  {L"custom_build_menu_support=0", false, true},
    };
    // The value is trimmed and must be 1 or 0. Anything else, or a key in another case, is
    // refused, and the flag keeps the true it was given.
    for (const auto& c : cases) {
        _CUSTOM_BUILD_INFO_STRU_ info;
        info.bMenuSupport = true;
        EXPECT_EQ(parser.ParseMenuSupportLine(c.line, info), c.ok) << c.line;
        EXPECT_EQ(info.bMenuSupport, c.support) << c.line;
    }
    // A default info has the menu switched off.
    EXPECT_FALSE(_CUSTOM_BUILD_INFO_STRU_().bMenuSupport);
}

struct ItemCase {
    const wchar_t* line;
    bool ok;
    _CUSTOM_BUILD_ITEM_STRU_ item;
};

// Builds an expected item field by field; bEnabled is not set here because the test checks it on
// its own.
_CUSTOM_BUILD_ITEM_STRU_ Item(const wchar_t* key, const wchar_t* text, const wchar_t* macro, bool checked,
                              int id, const wchar_t* app, bool exclusive) {
    _CUSTOM_BUILD_ITEM_STRU_ item;
    item.strKey = key;
    item.strText = text;
    item.strMacro = macro;
    item.bChecked = checked;
    item.nModuleId = id;
    item.strAppName = app;
    item.bExclusive = exclusive;
    return item;
}

class CustomBuildLineTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(CustomBuildLineTest, Accepts) {
    const ItemCase& c = GetParam();
    CProductConfigParser parser;
    _CUSTOM_BUILD_ITEM_STRU_ item;
    EXPECT_EQ(parser.ParseCustomBuildLine(c.line, item), c.ok) << c.line;
    // A refused line must leave the item equal to a default one.
    const _CUSTOM_BUILD_ITEM_STRU_ expected = c.ok ? c.item : _CUSTOM_BUILD_ITEM_STRU_();
    EXPECT_EQ(item.strKey, expected.strKey);
    EXPECT_EQ(item.strText, expected.strText);
    EXPECT_EQ(item.strMacro, expected.strMacro);
    EXPECT_EQ(item.bChecked, expected.bChecked);
    // bEnabled stays true whether or not the line is accepted.
    EXPECT_TRUE(item.bEnabled);
    EXPECT_EQ(item.nModuleId, expected.nModuleId);
    EXPECT_EQ(item.strAppName, expected.strAppName);
    EXPECT_EQ(item.bExclusive, expected.bExclusive);
}

// The key needs the upper-case OV_CUSTOM_BUILD prefix. Five fields are the minimum, a sixth sets
// bExclusive, and anything after it is ignored. The checked field takes YES, NO or empty in any
// case; the module id takes digits, empty for 0, or NONE for -1. Unlike module lines, := is
// accepted and the colon stays in the key.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomBuildLineTest,
    ::testing::Values(
        ItemCase{L"OV_CUSTOM_BUILD_A = Make SDK ; OV_MAKE_SDK ; YES ; 3 ; app", true,
                 Item(L"OV_CUSTOM_BUILD_A", L"Make SDK", L"OV_MAKE_SDK", true, 3, L"app", false)},
        ItemCase{L"OV_CUSTOM_BUILD=x;;;;", true, Item(L"OV_CUSTOM_BUILD", L"x", L"", false, 0, L"", false)},
        ItemCase{L"OV_CUSTOM_BUILD_B=x;M;yes;none;;YES", true,
                 Item(L"OV_CUSTOM_BUILD_B", L"x", L"M", true, -1, L"", true)},
        ItemCase{L"OV_CUSTOM_BUILD_B=x;M;No;1;a;no;extra", true,
                 Item(L"OV_CUSTOM_BUILD_B", L"x", L"M", false, 1, L"a", false)},
        ItemCase{L"OV_CUSTOM_BUILD_B=_SEPERATOR_;;NO;NONE;", true,
                 Item(L"OV_CUSTOM_BUILD_B", L"_SEPERATOR_", L"", false, -1, L"", false)},
        ItemCase{L"OV_CUSTOM_BUILD_B=x;M;NO;1", false, {}},      // four fields
        ItemCase{L"OV_CUSTOM_BUILD_B=x;M;TRUE;1;a", false, {}},  // checked field
        ItemCase{L"OV_CUSTOM_BUILD_B=x;M;NO;1x;a", false, {}},   // module id
        ItemCase{L"OV_CUSTOM_BUILD_B:=x;M;NO;1;a", true,
                 Item(L"OV_CUSTOM_BUILD_B:", L"x", L"M", false, 1, L"a", false)},
        ItemCase{L"#OV_CUSTOM_BUILD_B=x;M;NO;1;a", false, {}},
        ItemCase{L"X_OV_CUSTOM_BUILD=x;M;NO;1;a", false, {}},
        ItemCase{L"ov_custom_build_b=x;M;NO;1;a", false, {}}));

TEST(ProductConfigParser, FindCustomBuildItemIgnoresCase) {
    _CUSTOM_BUILD_INFO_STRU_ info;
    info.vecItems = {Item(L"K1", L"COMPILE_SDK", L"", false, -1, L"", false),
                     Item(L"K2", L"Make_Sdk", L"", false, -1, L"", false),
                     Item(L"K3", L"MAKE_SDK", L"", false, -1, L"", false)};
    // Text is compared in full with case ignored, and the first match wins: Make_Sdk at index 1
    // comes before MAKE_SDK at 2, and a prefix alone finds nothing.
    EXPECT_EQ(FindCustomBuildItem(info, L"MAKE_SDK"), 1);
    EXPECT_EQ(FindCustomBuildItem(info, L"compile_sdk"), 0);
    EXPECT_EQ(FindCustomBuildItem(info, L"MAKE"), -1);
}

TEST(ProductConfigParser, WholeFileWithGbkMenuText) {
    testsupport::TempTree tree;
    // "编译SDK" in CP936, LF and CRLF line ends mixed, comments, a malformed line, blank lines.
    tree.Write("demo.product.config",
               "# demo product\r\n"
               "\r\n"
               "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;STA\r\n"
               "OV_SW_COMPILE_TAGET = boot ; src/boot ; - ; 1 ; YES\n"
               "OV_SW_COMPILE_TAGET = app ; src/app ; - ; 2 ; NO ;\r\n"
               "   OV_SW_COMPILE_TAGET = drv ; src/drv ; - ; ; no   \r\n"
               "CUSTOM_BUILD_MENU_SUPPORT = 1\r\n"
               "OV_CUSTOM_BUILD_SDK = \xB1\xE0\xD2\xEB SDK ; OV_COMPILE_SDK ; YES ; NONE ; sdk ; YES\r\n"
               "OV_CUSTOM_BUILD_SDK_1 = _SEPERATOR_ ; ; ; ; \r\n"
               "OV_CUSTOM_BUILD_APP = App ; ; NO ; 2 ; app\r\n"
               "OV_SW_LINK_TAGET = link ; build/link ; - ; 9 ; NO\r\n"
               "# OV_SW_LINK_TAGET = old ; build/old ; - ; 8 ; NO\r\n");
    CProductConfigParser parser;
    std::vector<std::wstring> types{L"stale"};
    CModuleRows rows;
    // Stale entries put in beforehand must be dropped by Parse.
    rows.Add(UltraCArray_T<std::wstring>{L"stale"});
    _CUSTOM_BUILD_INFO_STRU_ custom;
    ASSERT_TRUE(parser.Parse(tree.WPath("demo.product.config"), types, rows, custom));

    EXPECT_EQ(types, (std::vector<std::wstring>{L"CCO", L"STA"}));
    // The app line ends in ; and so has six fields and is dropped. The indented drv line passes
    // with an empty id and a lower-case no, and the commented link line is skipped.
    ASSERT_EQ(rows.GetSize(), 3);
    EXPECT_EQ(Row(rows[0]), (std::vector<std::wstring>{L"boot", L"src/boot", L"-", L"1", L"YES"}));
    EXPECT_EQ(Row(rows[1]), (std::vector<std::wstring>{L"drv", L"src/drv", L"-", L"", L"no"}));
    EXPECT_EQ(Row(rows[2]), (std::vector<std::wstring>{L"link", L"build/link", L"-", L"9", L"NO"}));
    EXPECT_TRUE(custom.bMenuSupport);
    ASSERT_EQ(custom.vecItems.size(), 3u);
    // The multibyte menu text must come out as these wide characters, so the file's bytes are
    // turned into wide text before the fields are compared.
    EXPECT_EQ(custom.vecItems[0].strText, L"\u7F16\u8BD1 SDK");
    EXPECT_EQ(custom.vecItems[0].strMacro, L"OV_COMPILE_SDK");
    EXPECT_TRUE(custom.vecItems[0].bChecked);
    EXPECT_EQ(custom.vecItems[0].nModuleId, -1);
    EXPECT_TRUE(custom.vecItems[0].bExclusive);
    EXPECT_EQ(custom.vecItems[1].strText, L"_SEPERATOR_");
    // The separator item's empty id field becomes 0.
    EXPECT_EQ(custom.vecItems[1].nModuleId, 0);
    EXPECT_EQ(custom.vecItems[2].strKey, L"OV_CUSTOM_BUILD_APP");
    // The lookup ignores case on mixed text too; only the Latin letters differ here.
    EXPECT_EQ(FindCustomBuildItem(custom, L"\u7F16\u8BD1 sdk"), 0);
}

TEST(ProductConfigParser, ItemsAppendAndTypesReplace) {
    testsupport::TempTree tree;
    tree.Write(
        "p.product.config",
        "OV_BUILD_TARGET_PRODUCT_TYPE=CCO\r\nOV_CUSTOM_BUILD_A=a;;NO;;\r\nOV_CUSTOM_BUILD_B=b;;NO;;\r\n"
        "OV_BUILD_TARGET_PRODUCT_TYPE=NDM\r\nOV_SW_COMPILE_TAGET=m;p;x;1;NO\r\n");
    CProductConfigParser parser;
    std::vector<std::wstring> types;
    CModuleRows rows;
    _CUSTOM_BUILD_INFO_STRU_ custom;
    custom.vecItems.push_back(Item(L"OV_CUSTOM_BUILD_OLD", L"old", L"", false, -1, L"", false));
    // Of two type lines the later one wins. Custom items are appended to those already in the
    // info, so the old item stays and the total is three.
    ASSERT_TRUE(parser.Parse(tree.WPath("p.product.config"), types, rows, custom));
    EXPECT_EQ(types, std::vector<std::wstring>{L"NDM"});
    EXPECT_EQ(custom.vecItems.size(), 3u);  // items with the same (empty) macro are all kept
    // With no menu line the flag keeps its default.
    EXPECT_FALSE(custom.bMenuSupport);
}

// The types are saved back to the line the parser took them from: the last type line, whatever
// follows it.
TEST(ProductConfigParser, TypeLineOfTheSaveIsTheOneParseTakes) {
    struct Case {
        const char* pszName;
        UltraCArray_T<std::wstring> lines;
        int nLine;
        std::vector<std::wstring> types;
    };
    const std::wstring kKey = L"OV_BUILD_TARGET_PRODUCT_TYPE";
    const Case cases[] = {
        {"two lines",
         {kKey + L" = CCO", L"OV_SW_COMPILE_TAGET = m; p; x; 1; NO", kKey + L"=NDM;STA"},
         2,
         {L"NDM", L"STA"}},
        {"last one empty", {kKey + L" = CCO;STA", L"  " + kKey + L" =  "}, 1, {}},
        {"comment after", {kKey + L" = STA", L"# " + kKey + L" = NDM", L"#" + kKey + L"=CCO"}, 0, {L"STA"}},
    };
    const CProductConfigParser parser;
    for (const Case& c : cases) {
        std::vector<std::wstring> types;
        CModuleRows rows;
        _CUSTOM_BUILD_INFO_STRU_ custom;
        // ParseLines and FindProductTypeLine are both callable on a const parser.
        parser.ParseLines(c.lines, types, rows, custom);
        EXPECT_EQ(types, c.types) << c.pszName;
        // The line index is zero-based. A trailing empty type line still counts and yields an
        // empty list, and commented type lines are skipped whatever their spacing.
        EXPECT_EQ(parser.FindProductTypeLine(c.lines), c.nLine) << c.pszName;
    }
}

TEST(ProductConfigParser, EmptyAndMissingFiles) {
    testsupport::TempTree tree;
    tree.Write("empty.product.config", "");
    tree.Write("comments.product.config", "# only\r\n   # comments\r\n");
    CProductConfigParser parser;
    for (const char* name : {"empty.product.config", "comments.product.config"}) {
        std::vector<std::wstring> types{L"x"};
        CModuleRows rows;
        _CUSTOM_BUILD_INFO_STRU_ custom;
        // A file with no data lines still parses, and every output list is emptied.
        EXPECT_TRUE(parser.Parse(tree.WPath(name), types, rows, custom));
        EXPECT_TRUE(types.empty());
        EXPECT_TRUE(rows.IsEmpty());
        EXPECT_TRUE(custom.vecItems.empty());
    }
    std::vector<std::wstring> types{L"x"};
    CModuleRows rows;
    rows.Add(UltraCArray_T<std::wstring>{L"x"});
    _CUSTOM_BUILD_INFO_STRU_ custom;
    custom.bMenuSupport = true;
    // A missing file fails, yet types and rows are still cleared; the menu flag is left as it was.
    EXPECT_FALSE(parser.Parse(tree.WPath("missing.product.config"), types, rows, custom));
    EXPECT_TRUE(types.empty());
    EXPECT_TRUE(rows.IsEmpty());
    EXPECT_TRUE(custom.bMenuSupport);
}

}  // namespace
