#include "app/lock_key_labels.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>

namespace {

xcb_connection_t* ToolkitXConnection() {
#if QT_CONFIG(xcb)
    if (const auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        return pX11->connection();
    }
#endif
    return nullptr;
}

}  // namespace

CLockKeyLabels::CLockKeyLabels(QLabel* pCaps, QLabel* pNum, QLabel* pScroll, QObject* pParent)
    : QObject(pParent), m_pCaps(pCaps), m_pNum(pNum), m_pScroll(pScroll) {
    xcb_connection_t* pConnection = ToolkitXConnection();
    if (pConnection == nullptr) {
        return;
    }
    m_pLockKeys = std::make_unique<platform::XLockKeys>(pConnection);
    if (!m_pLockKeys->IsAvailable()) {
        m_pLockKeys.reset();
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    Update();
}

CLockKeyLabels::~CLockKeyLabels() {
    if (m_pLockKeys != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool CLockKeyLabels::nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) {
    if (eventType == "xcb_generic_event_t" && m_pLockKeys->IsLightChange(pMessage)) {
        Update();
    }
    return false;
}

void CLockKeyLabels::Update() {
    const platform::LockKeyState state = m_pLockKeys->Read();
    m_pCaps->setEnabled(state.bCaps);
    m_pNum->setEnabled(state.bNum);
    m_pScroll->setEnabled(state.bScroll);
}
