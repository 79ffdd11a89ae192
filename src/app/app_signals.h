#pragma once
#include <QObject>
#include <functional>

#include "platform/signals.h"

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a call on the UI thread: the event loop watches the signal
// pipe, so everything but one byte's write happens in the loop. The pipe is opened by the caller,
// long before the loop runs, and must outlive the watcher.
class CloseSignalWatcher : public QObject {
    Q_OBJECT
  public:
    CloseSignalWatcher(platform::CloseSignalPipe& pipe, std::function<void(int)> fnOnSignal,
                       QObject* pParent = nullptr);

    bool IsValid() const { return m_pNotifier != nullptr; }

  private:
    void OnReadable();

    std::function<void(int)> m_fnOnSignal;
    platform::CloseSignalPipe& m_pipe;
    QSocketNotifier* m_pNotifier = nullptr;
};
