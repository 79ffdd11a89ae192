#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <memory>

#include "platform/x_lock_keys.h"

class QLabel;

// The status bar's CAP, NUM and SCRL: each is enabled exactly while its lock is on. Only an X11
// display tells the lock state; elsewhere (offscreen, Wayland) the labels stay disabled.
class CLockKeyLabels : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    CLockKeyLabels(QLabel* pCaps, QLabel* pNum, QLabel* pScroll, QObject* pParent);
    ~CLockKeyLabels() override;

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;

  private:
    void Update();

    QLabel* m_pCaps;
    QLabel* m_pNum;
    QLabel* m_pScroll;
    // The server says when a light changes, so the state is read only then.
    std::unique_ptr<platform::XLockKeys> m_pLockKeys;
};
