#include "app/pending_text_queue.h"

#include <algorithm>

void PendingTextQueue::Put(std::span<const std::u16string_view> pieces, int nType) {
    std::lock_guard lock(m_mutex);
    if (m_bClosed) {
        return;
    }
    for (const std::u16string_view piece : pieces) {
        Append(piece, nType);
    }
}

// Small pieces of one type are joined, so a flood costs few allocations and few appends. A lone "\r"
// stays apart: it is not echoed. A text's UTF-16 form has at least as many units as it has
// characters, so the bounds hold for its characters too.
void PendingTextQueue::Append(std::u16string_view strText, int nType) {
    if (strText.empty()) {
        return;
    }
    m_nPendingChars += strText.size();
    const bool bEcho = !(strText.size() == 1 && strText[0] == u'\r');
    if (bEcho && !m_queue.empty() && m_queue.back().nType == nType && m_queue.back().bEcho &&
        m_queue.back().strText.size() + strText.size() <= m_nMaxJoinedUnits) {
        m_queue.back().strText.append(strText);
        return;
    }
    // Text already waiting means a flood: the new text gets its full size at once, not by doubling.
    const bool bFlood = !m_queue.empty();
    m_queue.push_back({std::u16string(), nType, bEcho});
    std::u16string& strNew = m_queue.back().strText;
    strNew.reserve(bFlood && bEcho ? std::max(strText.size(), m_nMaxJoinedUnits) : strText.size());
    strNew.append(strText);
}

PendingTextQueue::Wake PendingTextQueue::NextWake() {
    std::lock_guard lock(m_mutex);
    if (m_bClosed || m_queue.empty()) {
        return Wake::None;
    }
    if (m_nPendingChars >= kMaxPendingChars) {
        m_bWakeLater = true;
        return Wake::Wait;
    }
    if (!m_bWakeNow && m_nPendingChars >= kMaxPendingChars / 4) {
        m_bWakeNow = true;
        m_bWakeLater = true;
        return Wake::Now;
    }
    if (!m_bWakeLater) {
        m_bWakeLater = true;
        return Wake::Later;
    }
    return Wake::None;
}

std::deque<PendingTextQueue::Text> PendingTextQueue::Take() {
    std::lock_guard lock(m_mutex);
    return TakeLocked();
}

std::deque<PendingTextQueue::Text> PendingTextQueue::Close() {
    std::lock_guard lock(m_mutex);
    m_bClosed = true;
    return TakeLocked();
}

std::deque<PendingTextQueue::Text> PendingTextQueue::TakeLocked() {
    std::deque<Text> queue;
    queue.swap(m_queue);
    m_nPendingChars = 0;
    m_bWakeLater = false;
    m_bWakeNow = false;
    return queue;
}
