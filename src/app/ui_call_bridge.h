#pragma once
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs calls on the UI thread for any thread. On the UI thread a call runs at once; from another
// thread it is queued and the caller waits until the UI thread ran it, so the sender sees the effect
// of its call before it goes on (and a flood of calls is held back by the UI's pace). Calls run in the
// order they were made. The UI thread may drain the queue itself (Pump) while it waits for a worker,
// so a stop that waits for a reader thread never deadlocks on that thread's pending call.
class UiCallBridge : public QObject {
    Q_OBJECT
  public:
    explicit UiCallBridge(QObject* pParent = nullptr);
    ~UiCallBridge() override;

    void Call(const std::function<void()>& fn);

    // Runs on the UI thread before each call; set once, before any call from another thread.
    void SetBeforeCall(std::function<void()> fnBefore) { m_fnBeforeCall = std::move(fnBefore); }

    // UI thread: runs every call queued so far. Returns how many ran.
    int Pump();

    // After this, calls from other threads return at once without running; waiting callers are
    // released. Used when the window goes away.
    void Shutdown();

    bool IsUiThread() const;

    // How many calls of other threads wait for the UI thread.
    std::size_t QueuedCalls() const;

  protected:
    // The posted event that runs Pump on the UI thread.
    void customEvent(QEvent* pEvent) override;

  private:
    static constexpr QEvent::Type kPumpEvent = QEvent::User;

    struct PendingCall {
        std::function<void()> fn;
        bool bDone = false;
    };

    void SchedulePump();

    std::function<void()> m_fnBeforeCall;  // UI thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_cvDone;
    std::deque<std::shared_ptr<PendingCall>> m_queue;
    bool m_bPumpPosted = false;
    bool m_bShutdown = false;
};
