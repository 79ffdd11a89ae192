// Loading a product whose module names or product types would lead step logs out of the SDK.
#include "app/product_loader.h"

#include <gtest/gtest.h>

#include "app/custom_build_controller.h"
#include "frame_fixture.h"

namespace {

// One row of the refusal table: the text written as bad.product.config, and a piece of the message
// the refusal must show both in the prompt and in the console log.
struct RefusedCase {
    std::string strConfig;
    std::wstring strText;
};

// A link line shared by every case, so that only the compile line or the product type differs.
// kItem turns the custom build menu on with one item, so the first case also checks that the
// custom build list is emptied.
const std::string kLink = "OV_SW_LINK_TAGET = link; target/link; link; 9; NO\r\n";
const std::string kItem =
    "CUSTOM_BUILD_MENU_SUPPORT = 1\r\nOV_CUSTOM_BUILD_A = APP_A; APP_A_EN; YES; 1; a; YES\r\n";

class RefusedProductTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedProductTest, ChosenInTheMenuItIsRefusedWithAMessageAndNothingWritten) {
    const RefusedCase& c = GetParam();
    FrameFixture f(false);
    // "bad" sorts before "demo", so the refused product takes id 31002 and demo takes 31003.
    const std::string strBadFile = std::string(MenusSdkTree::kProductDir) + "/bad.product.config";
    f.Sdk().Write(strBadFile, c.strConfig);
    // ov.cfg names demo, so Create loads demo first. That lets the test see that the modules and
    // types of the product chosen before are cleared as well.
    f.Sdk().Write(MenusSdkTree::kCfg,
                  "OV_PROJECT_NAME_LIST := demo ; project\r\nAPP_A_EN := NO\r\n"
                  "OV_APP_COMPILE_LIST := ,x,\r\n");
    f.Create();
    ASSERT_EQ(f.Frame().GetSelectedProduct(), L"demo");
    ASSERT_GT(GetCompileModuleCount(), 0);
    // Snapshot taken with demo loaded; after Destroy, ov.cfg must still equal it.
    const std::string strCfg = f.Sdk().Read(MenusSdkTree::kCfg);

    f.Frame().OnProductSelect(31002);  // "bad" sorts before "demo"
    // The refused product becomes the selection, yet nothing of it is loaded.
    ASSERT_EQ(f.Frame().GetSelectedProduct(), L"bad");
    ASSERT_EQ(f.m_vecPrompts.size(), 1u);
    EXPECT_NE(f.m_vecPrompts[0].find(c.strText), std::wstring::npos) << f.m_vecPrompts[0];
    EXPECT_TRUE(f.ConsoleText().contains(QString::fromStdWString(c.strText)));
    // Nothing of the refused product or the one before it is left to build.
    EXPECT_EQ(GetCompileModuleCount(), 0);
    EXPECT_TRUE(g_BuildState.vecProductTypes.empty());
    EXPECT_EQ(f.Frame().GetCustomBuild()->GetItemCount(), 0);
    EXPECT_FALSE(f.View().GetTypeBox(0)->isChecked());
    f.Destroy();  // writes the product types back, except into a refused product
    EXPECT_EQ(f.Sdk().Read(MenusSdkTree::kCfg), strCfg);
    EXPECT_EQ(f.Sdk().Read(strBadFile), c.strConfig);
}

// In the last case the control character appears as "?" in the expected message.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedProductTest,
    ::testing::Values(
        RefusedCase{
            "OV_SW_COMPILE_TAGET = ../../../../elsewhere/x; src/x; x; 1; NO\r\n" + kLink +
                "OV_BUILD_TARGET_PRODUCT_TYPE = CCO\r\n" + kItem,
            L"Module name refused (path separator, \"..\" or control character): ../../../../elsewhere/x"},
        RefusedCase{"OV_SW_COMPILE_TAGET = a/b; src/x; x; 1; NO\r\n" + kLink +
                        "OV_BUILD_TARGET_PRODUCT_TYPE = CCO\r\n",
                    L"Module name refused (path separator, \"..\" or control character): a/b"},
        RefusedCase{"OV_SW_COMPILE_TAGET = x; src/x; x; 1; NO\r\n" + kLink +
                        "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;..\r\n",
                    L"Product type refused (path separator, \"..\" or control character): .."},
        RefusedCase{"OV_SW_COMPILE_TAGET = x; src/x; x; 1; NO\r\n" + kLink +
                        "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;S\x01TA\r\n",
                    L"Product type refused (path separator, \"..\" or control character): S?TA"}));

// A backslash in a module name is refused just like a slash. Choosing demo afterwards (id 31003)
// loads its three modules again and clears the refused state.
TEST(ProductLoaderTest, AProductAfterARefusedOneLoadsAsUsual) {
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/bad.product.config",
                  "OV_SW_COMPILE_TAGET = a\\b; src/x; x; 1; NO\r\n" + kLink);
    f.Create();
    f.Frame().OnProductSelect(31002);
    ASSERT_EQ(GetCompileModuleCount(), 0);
    f.Frame().OnProductSelect(31003);
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"demo");
    EXPECT_EQ(GetCompileModuleCount(), 3);
    EXPECT_TRUE(f.View().GetTypeBox(1)->isChecked());
    EXPECT_FALSE(f.View().IsProductRefused());
}

}  // namespace
