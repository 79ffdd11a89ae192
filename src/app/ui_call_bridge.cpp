#include "app/ui_call_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

UiCallBridge::UiCallBridge(QObject* pParent) : QObject(pParent) {}

UiCallBridge::~UiCallBridge() {
    Shutdown();
}

bool UiCallBridge::IsUiThread() const {
    return QThread::currentThread() == thread();
}

std::size_t UiCallBridge::QueuedCalls() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void UiCallBridge::Call(const std::function<void()>& fn) {
    if (IsUiThread()) {
        // Calls queued earlier by workers come first, so the order of all calls is kept.
        Pump();
        if (m_fnBeforeCall) {
            m_fnBeforeCall();
        }
        fn();
        return;
    }
    auto pCall = std::make_shared<PendingCall>();
    pCall->fn = fn;
    std::unique_lock lock(m_mutex);
    if (m_bShutdown) {
        return;
    }
    m_queue.push_back(pCall);
    SchedulePump();
    m_cvDone.wait(lock, [&] { return pCall->bDone || m_bShutdown; });
}

void UiCallBridge::SchedulePump() {
    if (m_bPumpPosted) {
        return;
    }
    m_bPumpPosted = true;
    // A plain event that only Qt reads: the UI thread then touches nothing the calling thread wrote
    // before it takes m_mutex, an order ThreadSanitizer can follow (it cannot see Qt's own lock).
    QCoreApplication::postEvent(this, new QEvent(kPumpEvent));
}

void UiCallBridge::customEvent(QEvent* /*pEvent*/) {
    Pump();
}

int UiCallBridge::Pump() {
    int nRan = 0;
    for (;;) {
        std::shared_ptr<PendingCall> pCall;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                m_bPumpPosted = false;
                return nRan;
            }
            pCall = m_queue.front();
            m_queue.pop_front();
        }
        if (m_fnBeforeCall) {
            m_fnBeforeCall();
        }
        pCall->fn();
        ++nRan;
        {
            std::lock_guard lock(m_mutex);
            pCall->bDone = true;
        }
        m_cvDone.notify_all();
    }
}

void UiCallBridge::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_bShutdown = true;
        m_queue.clear();
    }
    m_cvDone.notify_all();
}
