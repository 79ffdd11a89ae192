#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// A broken pipe on standard output must not end a build: SIGPIPE is ignored and writes fail instead.
void IgnoreBrokenPipe();

// Turns SIGINT and SIGTERM into a call on the UI thread (a self-pipe the event loop watches). The
// handler only writes one byte; everything else happens in the loop.
class CloseSignalWatcher : public QObject {
    Q_OBJECT
  public:
    explicit CloseSignalWatcher(std::function<void(int)> fnOnSignal, QObject* pParent = nullptr);
    ~CloseSignalWatcher() override;

    bool IsValid() const { return m_pNotifier != nullptr; }

  private:
    void OnReadable();

    std::function<void(int)> m_fnOnSignal;
    QSocketNotifier* m_pNotifier = nullptr;
};
