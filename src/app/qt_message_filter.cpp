#include "app/qt_message_filter.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace {

// The toolkit falls back to a private folder by itself; servers and CI agents often have no
// XDG_RUNTIME_DIR, so the notice would come with every run.
bool IsNoise(const QString& strMessage) {
    return strMessage.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void OnQtMessage(QtMsgType eType, const QMessageLogContext& context, const QString& strMessage) {
    if (eType != QtFatalMsg && IsNoise(strMessage)) {
        return;
    }
    const QByteArray text = qFormatLogMessage(eType, context, strMessage).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

}  // namespace

void InstallQtMessageFilter() {
    qInstallMessageHandler(OnQtMessage);
}
