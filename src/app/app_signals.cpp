/*
 * Watches the read end of the signal pipe and passes each signal number taken from it to the
 * callback, inside the event loop.
 */
#include "app/app_signals.h"

#include <QSocketNotifier>

CloseSignalWatcher::CloseSignalWatcher(platform::CloseSignalPipe& pipe, std::function<void(int)> fnOnSignal,
                                       QObject* pParent)
    : QObject(pParent), m_fnOnSignal(std::move(fnOnSignal)), m_pipe(pipe) {
    if (!m_pipe.IsOpen()) {
        // With a closed pipe no notifier is made, so IsValid is false and the callback never runs.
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
