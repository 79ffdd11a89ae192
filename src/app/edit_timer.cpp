/*
 * Shows the time since Start from an injectable clock, refreshed by a QTimer every kTimerPeriodMs.
 * Start records the start moment, UpdateElapsed formats the difference, and Reset shows zero.
 */
#include "app/edit_timer.h"

#include "core/packed_time.h"
#include "platform/clock.h"

CEditTimer::CEditTimer(QWidget* pParent) : CEditCommon(pParent), m_clock(&platform::MonotonicMillis) {
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &CEditTimer::UpdateElapsed);
    Reset();
}

CEditTimer::~CEditTimer() = default;

void CEditTimer::SetClock(Clock clock) {
    // An empty clock falls back to the monotonic one, so m_clock is never empty when called.
    m_clock = clock ? std::move(clock) : Clock(&platform::MonotonicMillis);
}

void CEditTimer::Start() {
    // Example: Start at 1000 and a clock reading of 4500 later give 3500 ms.
    m_nStartMillis = m_clock();
    m_timer.start();
}

void CEditTimer::Stop() {
    m_timer.stop();
}

void CEditTimer::UpdateElapsed() {
    setText(QString::fromStdWString(CElapsedTime::FormatMillis(m_clock() - m_nStartMillis)));
}

void CEditTimer::Reset() {
    setText(QString::fromStdWString(CElapsedTime::FormatMillis(0)));
}
