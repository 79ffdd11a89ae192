#pragma once
#include <QTimer>
#include <cstdint>
#include <functional>

#include "app/edit_common.h"

// Shows the time since Start as HH:MM:SS (hours not wrapped at 24), refreshed every 200 ms. The time is
// taken from the monotonic clock, so a change of the wall clock during a build cannot disturb it.
class CEditTimer : public CEditCommon {
    Q_OBJECT

  public:
    static constexpr int kTimerPeriodMs = 200;

    explicit CEditTimer(QWidget* pParent = nullptr);
    ~CEditTimer() override;

    // The start moment := now; the refresh timer runs until Stop.
    void Start();
    // Stops the refresh; the last text stays until the next Start.
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }

    // Text := the time since Start.
    void UpdateElapsed();
    // Text := 00:00:00.
    void Reset();

    // Milliseconds on a clock that only moves forward; tests put their own clock here.
    using Clock = std::function<std::int64_t()>;
    void SetClock(Clock clock);

  private:
    Clock m_clock;
    std::int64_t m_nStartMillis = 0;
    QTimer m_timer;
};
