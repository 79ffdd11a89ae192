// Takes a picture of the main window with the demo SDK's product loaded, offscreen, and writes it
// under the build directory (screenshots/main_window.png) for people to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

#include "frame_fixture.h"
#include "qt_print.h"

namespace {

std::string ReadBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MainWindowScreenshotTest, ShowsGridControlsAndLogPane) {
    FrameFixture f(false);
    const std::string strDemo = std::string(ORVANTA_SOURCE_DIR) + "/examples/demo-sdk/tools/Config/product/";
    f.Sdk().Remove(std::string(MenusSdkTree::kProductDir) + "/demo.product.config");
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/demo_meter.product.config",
                  ReadBytes(strDemo + "demo_meter.product.config"));
    f.Sdk().Write(MenusSdkTree::kCfg, "OV_PROJECT_NAME_LIST := demo_meter\r\nOV_APP_METER_ENABLE := YES\r\n");
    f.Create();
    ASSERT_EQ(GetCompileModuleCount(), 5);
    CLog::Write(L"------------------------------------------->Start Compile: drv", 0);
    CLog::Write(L"COMPILE: drv CCO Success!", 1);
    CLog::Write(L"COMPILE: prepay CCO Failed!!", 2);
    CompileModule module = GetCompileModule(0);
    module.eStatus = BUILD_RESULT_COMPILE_SUCCESS;
    module.strResult = L"CCO Success;";
    SetCompileModule(0, module);
    f.View().RefreshGrid();
    f.Frame().resize(1280, 900);
    f.Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Frame()));
    FrameFixture::ProcessEvents();
    f.ConsoleText();

    const QImage image = f.Frame().grab().toImage();
    const QString strDir = QStringLiteral(ORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(strDir);
    ASSERT_TRUE(image.save(strDir + QStringLiteral("/main_window.png")));

    // The form's own background next to the Build button.
    const QPoint ptForm = f.View().GetBuildButton()->mapTo(&f.Frame(), QPoint(-5, 5));
    EXPECT_EQ(image.pixelColor(ptForm), QColor(213, 229, 255));
    EXPECT_TRUE(f.Frame().GetLogDock()->isVisible());
    EXPECT_GT(f.View().GetGrid()->height(), 100);
    f.Frame().hide();
}

}  // namespace
