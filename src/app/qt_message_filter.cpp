#include "app/qt_message_filter.h"

#include <QString>
#include <QtGlobal>

namespace {

// Set once, when the filter is installed; Qt's message handler is a plain function.
QtMessageHandler s_pfnPrevious = nullptr;
void (*s_pfnPlatformFailed)() = nullptr;

// The toolkit falls back to a private folder by itself; servers and CI agents often have no
// XDG_RUNTIME_DIR, or one that a login manager or a container made with the wrong mode. Tool output
// in a script that no installed font shapes is drawn with another font (or as boxes) all the same.
bool IsNoise(const QString& strMessage) {
    return strMessage.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
           strMessage.startsWith(QLatin1String("QStandardPaths: wrong permissions on runtime directory")) ||
           strMessage.trimmed().startsWith(QLatin1String("OpenType support missing for "));
}

bool IsPlatformFailure(QtMsgType eType, const QString& strMessage) {
    return eType == QtFatalMsg && strMessage.contains(QLatin1String("Qt platform plugin"));
}

void OnQtMessage(QtMsgType eType, const QMessageLogContext& context, const QString& strMessage) {
    if (eType != QtFatalMsg && IsNoise(strMessage)) {
        return;
    }
    if (s_pfnPrevious != nullptr) {
        s_pfnPrevious(eType, context, strMessage);
    }
    if (s_pfnPlatformFailed != nullptr && IsPlatformFailure(eType, strMessage)) {
        s_pfnPlatformFailed();
    }
}

}  // namespace

void InstallQtMessageFilter(void (*pfnPlatformFailed)()) {
    s_pfnPlatformFailed = pfnPlatformFailed;
    const QtMessageHandler pfnPrevious = qInstallMessageHandler(OnQtMessage);
    if (pfnPrevious != OnQtMessage) {
        s_pfnPrevious = pfnPrevious;
    }
}
