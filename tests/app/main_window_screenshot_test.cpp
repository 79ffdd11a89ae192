// Takes pictures of the main window with the demo SDK's product loaded, offscreen, and writes them
// under the build directory (screenshots/main_window*.png) for people to look at. The test programs'
// screen is 1280x800.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <iterator>

#include "color_contrast.h"
#include "frame_fixture.h"
#include "qt_print.h"

namespace {

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string, because
// the stream iterators stop at once.
std::string ReadBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo SDK's product: drv, nv, meter, prepay (disabled: its custom-build item is off) and link.
void LoadDemoProduct(FrameFixture& f) {
    // The product file is copied from the example SDK in the source tree, so this helper needs
    // ORVANTA_SOURCE_DIR to point at a checkout that has it.
    const std::string strDemo = std::string(ORVANTA_SOURCE_DIR) + "/examples/demo-sdk/tools/Config/product/";
    // Removing demo.product.config keeps it from sitting beside demo_meter in the product
    // directory; removing a file that is not there does nothing.
    f.Sdk().Remove(std::string(MenusSdkTree::kProductDir) + "/demo.product.config");
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/demo_meter.product.config",
                  ReadBytes(strDemo + "demo_meter.product.config"));
    // ov.cfg is written with CR LF line ends; OV_APP_PREPAY_ENABLE := NO is what leaves the prepay
    // row (row 3) disabled, which the idle test asserts and ShowAndSave checks for contrast.
    f.Sdk().Write(
        MenusSdkTree::kCfg,
        "OV_PROJECT_NAME_LIST := demo_meter\r\nOV_APP_METER_ENABLE := YES\r\nOV_PRODUCT_NAME_LIST := CCO\r\n"
        "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,\r\nOV_SAVE_COMPILE_LOG_ENABLE := NO\r\n"
        "OV_DEBUG_COMPILE_ENABLE := NO\r\nOV_MAKE_SDK_ENABLE := YES\r\nOV_COMPILE_SDK_ENABLE := YES\r\n"
        "OV_APP_PREPAY_ENABLE := NO\r\nOV_APP_COMPILE_LIST := ,meter,\r\n");
    // A build first copies the project's header over the SDK's.
    f.Sdk().Write("target/config/product/demo_meter_product_config.h", "#define DEMO_METER 1\n");
    // The fixture was made with false so that the frame is created only here, after every file is
    // written, and it sees the finished tree.
    f.Create();
}

// Log lines at levels 0, 1 and 2 plus module 0 marked as compiled give the picture both log text
// and a filled grid row.
TEST(MainWindowScreenshotTest, ShowsGridControlsAndLogPane) {
    FrameFixture f(false);
    LoadDemoProduct(f);
    ASSERT_EQ(GetCompileModuleCount(), 5);
    CLog::Write(L"------------------------------------------->Start Compile: drv", 0);
    CLog::Write(L"COMPILE: drv CCO Success!", 1);
    CLog::Write(L"COMPILE: prepay CCO Failed!!", 2);
    CompileModule module = GetCompileModule(0);
    module.eStatus = BUILD_RESULT_COMPILE_SUCCESS;
    module.strResult = L"CCO Success;";
    SetCompileModule(0, module);
    // SetCompileModule alone does not change what the grid shows; RefreshGrid makes the new status
    // visible.
    f.View().RefreshGrid();
    f.Frame().resize(1280, 900);
    f.Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Frame()));
    FrameFixture::ProcessEvents();
    f.ConsoleText();

    // grab renders the frame into an image without a real screen, so the picture works offscreen.
    const QImage image = f.Frame().grab().toImage();
    const QString strDir = QStringLiteral(ORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(strDir);
    ASSERT_TRUE(image.save(strDir + QStringLiteral("/main_window.png")));

    // The form's own background next to the Build button.
    const QPoint ptForm = f.View().GetBuildButton()->mapTo(&f.Frame(), QPoint(-5, 5));
    // The point 5 px left of and 5 px below the Build button's top-left corner, mapped into frame
    // coordinates, must show the form's background 213, 229, 255.
    EXPECT_EQ(image.pixelColor(ptForm), QColor(213, 229, 255));
    EXPECT_TRUE(f.Frame().GetLogDock()->isVisible());
    EXPECT_GT(f.View().GetGrid()->height(), 100);
    f.Frame().hide();
}

// Copies module nIndex, replaces its status, result and log, and stores it back; callers still
// call RefreshGrid to show it.
void SetModule(int nIndex, BUILD_RESULT_E eStatus, const std::wstring& strResult,
               const std::wstring& strLog) {
    CompileModule module = GetCompileModule(nIndex);
    module.eStatus = eStatus;
    module.strResult = strResult;
    module.strLog = strLog;
    SetCompileModule(nIndex, module);
}

// Returns the tree's path for a step log under delivery/demo_meter_Release, with a fixed suffix
// and a trailing "; ", so "drv_CCO" gives that folder's drv_CCO_….log followed by "; ".
std::wstring StepLog(FrameFixture& f, const char* pszStep) {
    return f.Sdk().WPath(std::string("delivery/demo_meter_Release/") + pszStep + "_20261212183000123.log") +
           L"; ";
}

// Shows the frame at its default size, writes the picture and checks what every such picture must
// show: the grid with its scroll bars above a Log pane of ten lines or more, and the disabled row
// readable.
QImage ShowAndSave(FrameFixture& f, const char* pszName) {
    f.Frame().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f.Frame()));
    CGridCompileItem* pGrid = f.View().GetGrid();
    // Scrolling to row 3 puts the disabled prepay name cell in view for the contrast check below.
    pGrid->scrollTo(pGrid->model()->index(3, CGridCompileItem::kColName));
    FrameFixture::ProcessEvents();
    f.ConsoleText();
    const QImage image = f.Frame().grab().toImage();
    const QString strDir = QStringLiteral(ORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(strDir);
    EXPECT_TRUE(image.save(strDir + "/" + pszName));

    // The frame must fit the test programs' 1280x800 screen.
    EXPECT_LE(f.Frame().width(), 1280);
    EXPECT_LE(f.Frame().height(), 800);
    // rcVisible is the view's viewport in frame coordinates; both grid scroll bars must lie wholly
    // inside it, not be cut off.
    const QRect rcVisible(f.View().viewport()->mapTo(&f.Frame(), QPoint(0, 0)), f.View().viewport()->size());
    for (QScrollBar* pBar : {pGrid->horizontalScrollBar(), pGrid->verticalScrollBar()}) {
        EXPECT_TRUE(pBar->isVisible());
        EXPECT_TRUE(rcVisible.contains(QRect(pBar->mapTo(&f.Frame(), QPoint(0, 0)), pBar->size())));
    }
    // The Log dock must begin at or below the bottom of the view, so it sits under the grid.
    EXPECT_GE(f.Frame().GetLogDock()->mapTo(&f.Frame(), QPoint(0, 0)).y(), rcVisible.bottom());
    const CCmdCtl_Rp* pConsole = f.Frame().GetConsole();
    // The console's viewport must be tall enough for ten lines of its default font.
    EXPECT_GE(pConsole->viewport()->height(),
              10 * QFontMetrics(pConsole->DefaultFormat().font()).lineSpacing());

    // The cell rectangle is shrunk by 1 px on each side before sampling, so the grid lines at its
    // edges are not taken as background or ink.
    const QColor clrBack(200, 200, 200);
    const QRect rcName = pGrid->visualRect(pGrid->model()->index(3, CGridCompileItem::kColName));
    const QRect rcInFrame(pGrid->viewport()->mapTo(&f.Frame(), rcName.topLeft() + QPoint(1, 1)),
                          rcName.size() - QSize(2, 2));
    EXPECT_EQ(image.pixelColor(rcInFrame.topLeft()), clrBack);
    // 4.5 to 1 is the WCAG AA contrast minimum for normal text.
    EXPECT_GE(ContrastRatio(InkColor(image, rcInFrame, clrBack), clrBack), 4.5);
    return image;
}

TEST(MainWindowScreenshotTest, DefaultSizeIdle) {
    FrameFixture f(false);
    LoadDemoProduct(f);
    ASSERT_EQ(GetCompileModuleCount(), 5);
    ASSERT_FALSE(f.View().GetGrid()->IsRowEnabled(3)) << "prepay is switched off";
    ShowAndSave(f, "main_window_default_idle.png");
    f.Frame().hide();
}

TEST(MainWindowScreenshotTest, DefaultSizeDuringBuild) {
    FrameFixture f(false);
    LoadDemoProduct(f);
    // The build is started for real first; modules 0 to 2 are then set by hand to show a done, a
    // partly done and a compiling row.
    f.View().OnBuild();
    FrameFixture::ProcessEvents();
    ASSERT_TRUE(f.View().IsBuildRunning()) << f.ConsoleText().toStdString();
    SetModule(0, BUILD_RESULT_COMPILE_SUCCESS, L"CCO Success;STA Success;NDM Success;",
              StepLog(f, "drv_CCO"));
    SetModule(1, BUILD_RESULT_PART_COMPILE_SUCCESS, L"CCO Success;", StepLog(f, "nv_CCO"));
    SetModule(2, BUILD_RESULT_COMPILING, L"CCO Success;", StepLog(f, "meter_CCO"));
    f.View().RefreshGrid();
    CLog::Write(L"------------------------------------------->Start Compile: meter", 0);
    CLog::Write(L"COMPILE: nv CCO Success!", 1);
    ShowAndSave(f, "main_window_default_building.png");
    EXPECT_TRUE(f.View().GetStopButton()->isEnabled());
    // Stopping before hide leaves no command running once the test ends.
    f.View().OnStop();
    FrameFixture::ProcessEvents();
    f.Frame().hide();
}

// A smaller screen: the pane still opens tall; the grid gives up the height.
TEST(MainWindowScreenshotTest, Screen1024x768DuringBuild) {
    FrameFixture f(false);
    // Set before LoadDemoProduct calls Create, so the frame opens at the default size for a
    // 1024x768 screen.
    f.m_sizeBeforeUpdate = CMainFrame::DefaultSize(QSize(1024, 768));
    LoadDemoProduct(f);
    f.View().OnBuild();
    FrameFixture::ProcessEvents();
    ASSERT_TRUE(f.View().IsBuildRunning()) << f.ConsoleText().toStdString();
    // Twelve lines, more than the ten-line height ShowAndSave requires of the pane, fill it.
    for (int i = 0; i < 12; ++i) {
        CLog::Write(L"------------------------------------------->Start Compile: line " + std::to_wstring(i),
                    0);
    }
    ShowAndSave(f, "main_window_1024x768_building.png");
    EXPECT_LE(f.Frame().width(), 1024);
    EXPECT_LE(f.Frame().height(), 768);
    f.View().OnStop();
    FrameFixture::ProcessEvents();
    f.Frame().hide();
}

// After a full build the link row reads "Compile SDK Success", once cut to "Compile SDK Su...".
TEST(MainWindowScreenshotTest, DefaultSizeAfterFullBuild) {
    FrameFixture f(false);
    LoadDemoProduct(f);
    for (int i = 0; i < 3; ++i) {
        SetModule(i, BUILD_RESULT_COMPILE_SUCCESS, L"CCO Success;STA Success;NDM Success;",
                  StepLog(f, "compile"));
    }
    // Prepay stays unbuilt while the other rows report success, the link row with its SDK step as
    // well.
    SetModule(3, BUILD_RESULT_NOT_BUILD, L"", L"");
    SetModule(4, BUILD_RESULT_COMPILE_SDK_SUCCESS, L"CCO Success;STA Success;NDM Success;Make SDK Success;",
              StepLog(f, "link_CCO"));
    f.View().RefreshGrid();
    ShowAndSave(f, "main_window_default_finished.png");
    f.Frame().hide();
}

}  // namespace
