#include "app/app_signals.h"

#include <QSocketNotifier>

CloseSignalWatcher::CloseSignalWatcher(std::function<void(int)> fnOnSignal, QObject* pParent)
    : QObject(pParent), m_fnOnSignal(std::move(fnOnSignal)) {
    if (!m_pipe.Open()) {
        return;
    }
    m_pNotifier = new QSocketNotifier(m_pipe.ReadFd(), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

void CloseSignalWatcher::OnReadable() {
    for (const int nSignal : m_pipe.TakeSignals()) {
        m_fnOnSignal(nSignal);
    }
}
