#pragma once
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/compile_module.h"

class QMenu;

// The read-only colour console of the Log pane. Text types: 0 normal, 1 success, 2 failure, 3 stopped.
// Appends are queued and written to the document on a short timer, so a flood of output costs one
// document edit per batch; the document keeps at most a bounded number of lines and characters. When
// text arrives faster than it can be shown, the console skips to the newest text: it then shows a
// contiguous tail of the output, never text with a hole in it.
class CCmdCtl_Rp : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kControlId = 1010;         // IDC_CONSOLE
    static constexpr int kConsoleClearCommand = 1;  // ID_CONSOLE_CLEAR
    static constexpr std::size_t kMaxAppendChars = 10240;
    static constexpr int kDefaultMaxBlocks = 50000;
    static constexpr int kDefaultMaxChars = 4000000;
    static constexpr int kFlushDelayMs = 50;
    // Queued text is shown once none has come for this long (at the latest kFlushDelayMs after it
    // began to wait): the last lines of a flood show at once, a flood is still drawn in few inserts.
    static constexpr int kQuietMs = 5;
    static constexpr COLORREF kDefaultBackColor = MakeColorRef(230, 230, 255);
    static constexpr COLORREF kStyleTextColor = MakeColorRef(0, 0, 255);
    static constexpr int kDefaultHeightTwips = 234;
    static constexpr int kStyleHeightTwips = 252;

    explicit CCmdCtl_Rp(QWidget* pParent = nullptr);
    ~CCmdCtl_Rp() override;

    // Text colour RGB(0,0,255), the given background and 252 twips for the style, replacing earlier ones.
    void SetStyle(COLORREF crBackColor, int nStyle);

    // At most kMaxAppendChars characters of one call are shown; the rest is dropped. Plain text takes
    // the default format, whatever piece came before it. The text (UTF-16 units) is taken over: a
    // flood's text is queued without another copy.
    void AppendText(std::u16string&& strText);
    // A style without entries (anything but 1, 2, 3) keeps the format of the text before it.
    void AppendStyledText(std::u16string&& strText, int nStyle);

    // Empties the console, including text queued but not yet shown.
    void ClearText();

    // Writes every queued piece into the document now (the timer does this by itself).
    void Flush();
    bool HasPendingText() const { return !m_queuePieces.empty(); }

    void SetDocumentLimits(int nMaxBlocks, int nMaxChars);

    QTextCharFormat DefaultFormat() const { return m_fmtDefault; }

    // The console's menu: the single item "Clear".
    std::unique_ptr<QMenu> CreateContextMenu();

  protected:
    bool event(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

  private:
    // Kept as UTF-16 until it is shown: text skipped in a flood is never converted again.
    struct Piece {
        std::u16string strText;
        QTextCharFormat fmt;
    };

    void ApplyDefaultFormat();
    QTextCharFormat FormatForStyle(int nStyle) const;
    void Enqueue(std::u16string&& strText, const QTextCharFormat& fmt);
    void QueuePiece(std::u16string&& strText, const QTextCharFormat& fmt);
    void DropQueuedOverflow();
    std::size_t QueueLimit() const;
    void FlushSome(std::size_t nBudget);
    void TrimDocument();
    void ScheduleFlush(int nDelayMs);
    void OnFlushTimer();

    std::unordered_map<int, COLORREF> m_mapBackColor;
    std::unordered_map<int, COLORREF> m_mapTextColor;
    std::unordered_map<int, int> m_mapHeight;

    QTextCharFormat m_fmtDefault;
    QTextCharFormat m_fmtLast;  // format of the last text appended: where an unknown style continues
    std::deque<Piece> m_queuePieces;
    std::size_t m_nQueuedChars = 0;
    int m_nMaxBlocks = kDefaultMaxBlocks;
    int m_nMaxChars = kDefaultMaxChars;
    // Queued text was dropped: what the document shows no longer joins what is queued.
    bool m_bSkipped = false;
    // Text came in since the flush before; when it stops, the rest of the queue is written at once.
    bool m_bArrived = false;
    QTimer m_timerFlush;
    QElapsedTimer m_clockWaiting;  // since the queue's text began to wait for the next flush
    QElapsedTimer m_clockArrived;  // since the latest text came in
};
