#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSaveFile>

namespace {

// The offscreen platform's own screen is 800x800; the window is tried on a common laptop screen.
QByteArray OffscreenPlatformWithLaptopScreen() {
    const QString strPath = QStringLiteral(ORVANTA_BINARY_DIR "/offscreen_1280x800.json");
    // Test programs run side by side: each replaces the file whole, never truncates it under another.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly)) {
        return "offscreen";
    }
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    if (!file.commit()) {
        return "offscreen";
    }
    return "offscreen:configfile=" + QFile::encodeName(strPath);
}

}  // namespace

// GUI tests need one QApplication for the whole program; they run on the offscreen platform.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM", OffscreenPlatformWithLaptopScreen());
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
