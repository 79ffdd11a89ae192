#include "app/qt_message_filter.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <vector>

#include "app/qt_print.h"

namespace {

std::vector<QString>& Received() {
    static std::vector<QString> s_vecReceived;
    return s_vecReceived;
}

void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& strMessage) {
    Received().push_back(strMessage);
}

// Notices about a runtime folder the toolkit replaces by itself, or a script a font cannot shape, are
// left out; every other message reaches the handler that was there before (Qt's own in the program),
// unchanged.
TEST(QtMessageFilterTest, LeavesOutRuntimeFolderNoticesAndHandsOnTheRest) {
    const QtMessageHandler pfnBefore = qInstallMessageHandler(RecordMessage);
    InstallQtMessageFilter();
    qWarning("QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700");
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qWarning("  OpenType support missing for \"Nimbus Sans\", script 10");
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    qInfo("QStandardPaths: runtime directory '/run/user/0' is not owned by UID 0");
    qInstallMessageHandler(pfnBefore);
    EXPECT_EQ(Received(),
              (std::vector<QString>{
                  QStringLiteral("The X11 connection broke (error 1). Did the X11 server die?"),
                  QStringLiteral("QStandardPaths: runtime directory '/run/user/0' is not owned by UID 0"),
              }));
}

}  // namespace
