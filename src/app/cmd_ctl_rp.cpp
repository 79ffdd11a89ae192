#include "app/cmd_ctl_rp.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "app/color_ref.h"
#include "platform/ascii_runs.h"

namespace {

// Characters written into the document per timer tick (about 15 ms of work); the rest waits for the
// next tick so the event loop keeps running during a flood.
constexpr std::size_t kFlushBudgetChars = 256 * 1024;
// More queued than one flush writes means the window cannot keep up: only the newest quarter is
// kept. So the end of a flood is shown within one flush, too.
constexpr std::size_t kMaxQueuedChars = kFlushBudgetChars;
constexpr std::size_t kMergeChars = 1024;

constexpr double TwipsToPoints(int nTwips) {
    return nTwips / 20.0;
}

// Never split a CR LF pair or a surrogate pair between two inserts.
std::size_t SafeSplitPoint(const std::u16string& strText, std::size_t nAt) {
    if (nAt == 0 || nAt >= strText.size()) {
        return nAt;
    }
    const bool bCrLf = strText[nAt - 1] == u'\r' && strText[nAt] == u'\n';
    const bool bPair = platform::IsSurrogatePairAt(strText, nAt - 1);
    return bCrLf || bPair ? nAt + 1 : nAt;
}

void InsertUtf16(QTextCursor& cursor, const char16_t* pText, std::size_t nCount, const QTextCharFormat& fmt) {
    cursor.insertText(QString::fromUtf16(pText, static_cast<qsizetype>(nCount)), fmt);
}

}  // namespace

CCmdCtl_Rp::CCmdCtl_Rp(QWidget* pParent) : QPlainTextEdit(pParent) {
    setObjectName(QStringLiteral("IDC_CONSOLE"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ApplyDefaultFormat();

    SetStyle(MakeColorRef(0, 255, 65), 1);
    SetStyle(MakeColorRef(255, 0, 0), 2);
    SetStyle(MakeColorRef(255, 255, 0), 3);

    m_timerFlush.setSingleShot(true);
    connect(&m_timerFlush, &QTimer::timeout, this, [this] { OnFlushTimer(); });
}

CCmdCtl_Rp::~CCmdCtl_Rp() = default;

void CCmdCtl_Rp::ApplyDefaultFormat() {
    const QColor clrText = QColorFromColorRef(kStyleTextColor);
    const QColor clrBack = QColorFromColorRef(kDefaultBackColor);

    m_fmtDefault = QTextCharFormat();
    m_fmtDefault.setFontFamilies({QStringLiteral("Arial")});
    m_fmtDefault.setFontPointSize(TwipsToPoints(kDefaultHeightTwips));
    m_fmtDefault.setFontWeight(QFont::Normal);
    m_fmtDefault.setForeground(clrText);
    m_fmtDefault.setBackground(clrBack);
    m_fmtLast = m_fmtDefault;

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(TwipsToPoints(kDefaultHeightTwips));
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, clrBack);
    pal.setColor(QPalette::Text, clrText);
    setPalette(pal);
}

void CCmdCtl_Rp::SetStyle(COLORREF crBackColor, int nStyle) {
    m_mapTextColor[nStyle] = kStyleTextColor;
    m_mapBackColor[nStyle] = crBackColor;
    m_mapHeight[nStyle] = kStyleHeightTwips;
}

QTextCharFormat CCmdCtl_Rp::FormatForStyle(int nStyle) const {
    // A style changes colours and size only; the face is that of the text it follows.
    QTextCharFormat fmt = m_fmtLast;
    if (const auto it = m_mapTextColor.find(nStyle); it != m_mapTextColor.end()) {
        fmt.setForeground(QColorFromColorRef(it->second));
    }
    if (const auto it = m_mapBackColor.find(nStyle); it != m_mapBackColor.end()) {
        fmt.setBackground(QColorFromColorRef(it->second));
    }
    if (const auto it = m_mapHeight.find(nStyle); it != m_mapHeight.end()) {
        fmt.setFontPointSize(TwipsToPoints(it->second));
    }
    return fmt;
}

void CCmdCtl_Rp::AppendText(std::u16string&& strText) {
    Enqueue(std::move(strText), m_fmtDefault);
}

void CCmdCtl_Rp::AppendStyledText(std::u16string&& strText, int nStyle) {
    if (strText.empty()) {
        return;
    }
    Enqueue(std::move(strText), FormatForStyle(nStyle));
}

void CCmdCtl_Rp::Enqueue(std::u16string&& strText, const QTextCharFormat& fmt) {
    if (strText.empty()) {
        return;
    }
    if (strText.size() > kMaxAppendChars) {
        strText.resize(platform::Utf16UnitsOfChars(strText, kMaxAppendChars));
    }
    m_fmtLast = fmt;
    QueuePiece(std::move(strText), fmt);
    DropQueuedOverflow();
    m_bArrived = true;
    m_clockArrived.start();
    if (!m_timerFlush.isActive()) {
        m_clockWaiting.start();
        ScheduleFlush(kQuietMs);
    }
}

// Small pieces of one format are joined, so a flush makes few inserts; large ones stay apart, so
// dropping the oldest text in a flood moves little memory.
void CCmdCtl_Rp::QueuePiece(std::u16string&& strText, const QTextCharFormat& fmt) {
    m_nQueuedChars += strText.size();
    if (!m_queuePieces.empty() && m_queuePieces.back().strText.size() < kMergeChars &&
        m_queuePieces.back().fmt == fmt) {
        m_queuePieces.back().strText += strText;
        return;
    }
    m_queuePieces.push_back(Piece{std::move(strText), fmt});
}

std::size_t CCmdCtl_Rp::QueueLimit() const {
    return std::min(kMaxQueuedChars, static_cast<std::size_t>(m_nMaxChars));
}

// Dropping the oldest queued text leaves a hole between the document and the queue, so the document
// is emptied at the next flush and shows the newest text alone.
void CCmdCtl_Rp::DropQueuedOverflow() {
    if (m_nQueuedChars <= QueueLimit()) {
        return;
    }
    const std::size_t nKeep = QueueLimit() / 4;
    while (m_nQueuedChars > nKeep && !m_queuePieces.empty()) {
        Piece& front = m_queuePieces.front();
        const std::size_t nExcess = m_nQueuedChars - nKeep;
        const std::size_t nSize = front.strText.size();
        if (nSize <= nExcess) {
            m_nQueuedChars -= nSize;
            m_queuePieces.pop_front();
            continue;
        }
        const std::size_t nCut = SafeSplitPoint(front.strText, nExcess);
        front.strText.erase(0, nCut);
        m_nQueuedChars -= nCut;
    }
    m_bSkipped = true;
}

void CCmdCtl_Rp::ScheduleFlush(int nDelayMs) {
    m_timerFlush.start(nDelayMs);
}

// While text keeps coming the flush waits, up to kFlushDelayMs in all.
void CCmdCtl_Rp::OnFlushTimer() {
    const qint64 nWaited = m_clockWaiting.elapsed();
    if (m_clockArrived.elapsed() < kQuietMs && nWaited < kFlushDelayMs) {
        ScheduleFlush(static_cast<int>(std::min<qint64>(kQuietMs, kFlushDelayMs - nWaited)));
        return;
    }
    FlushSome(kFlushBudgetChars);
}

void CCmdCtl_Rp::Flush() {
    m_timerFlush.stop();
    while (!m_queuePieces.empty()) {
        FlushSome(kFlushBudgetChars);
    }
    m_timerFlush.stop();
}

void CCmdCtl_Rp::FlushSome(std::size_t nBudget) {
    if (m_queuePieces.empty()) {
        return;
    }
    const bool bStillComing = m_bArrived;
    m_bArrived = false;
    if (m_bSkipped) {
        m_bSkipped = false;
        document()->clear();
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    while (!m_queuePieces.empty() && nBudget > 0) {
        Piece& piece = m_queuePieces.front();
        const std::size_t nSize = piece.strText.size();
        if (nSize <= nBudget) {
            InsertUtf16(cursor, piece.strText.data(), nSize, piece.fmt);
            nBudget -= nSize;
            m_nQueuedChars -= nSize;
            m_queuePieces.pop_front();
            continue;
        }
        const std::size_t nTake = SafeSplitPoint(piece.strText, nBudget);
        InsertUtf16(cursor, piece.strText.data(), nTake, piece.fmt);
        piece.strText.erase(0, nTake);
        m_nQueuedChars -= nTake;
        nBudget = 0;
    }
    cursor.endEditBlock();
    TrimDocument();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!m_queuePieces.empty()) {
        m_clockWaiting.start();
        ScheduleFlush(bStillComing ? kQuietMs : 0);
    }
}

// Drops the oldest lines in one edit, down to three quarters of both limits, so trimming costs
// little however much text passes through.
void CCmdCtl_Rp::TrimDocument() {
    QTextDocument* pDoc = document();
    const int nChars = pDoc->characterCount();
    const int nBlocks = pDoc->blockCount();
    if (nChars <= m_nMaxChars && nBlocks <= m_nMaxBlocks) {
        return;
    }
    int nCut = 0;
    if (nBlocks > m_nMaxBlocks * 3 / 4) {
        nCut = pDoc->findBlockByNumber(nBlocks - m_nMaxBlocks * 3 / 4).position();
    }
    if (nChars - nCut > m_nMaxChars * 3 / 4) {
        nCut = nChars - m_nMaxChars * 3 / 4;
        const QTextBlock block = pDoc->findBlock(nCut);
        if (block.isValid() && block.position() + block.length() < nChars) {
            nCut = block.position() + block.length();
        }
    }
    QTextCursor cursor(pDoc);
    cursor.setPosition(0);
    cursor.setPosition(std::min(nCut, nChars - 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void CCmdCtl_Rp::SetDocumentLimits(int nMaxBlocks, int nMaxChars) {
    m_nMaxBlocks = std::max(nMaxBlocks, 1);
    m_nMaxChars = std::max(nMaxChars, 4);
    DropQueuedOverflow();
    TrimDocument();
}

void CCmdCtl_Rp::ClearText() {
    m_timerFlush.stop();
    m_queuePieces.clear();
    m_nQueuedChars = 0;
    m_bSkipped = false;
    m_fmtLast = m_fmtDefault;
    clear();
}

std::unique_ptr<QMenu> CCmdCtl_Rp::CreateContextMenu() {
    auto pMenu = std::make_unique<QMenu>(this);
    QAction* pClear = pMenu->addAction(QStringLiteral("Clear"));
    pClear->setData(kConsoleClearCommand);
    connect(pClear, &QAction::triggered, this, &CCmdCtl_Rp::ClearText);
    return pMenu;
}

void CCmdCtl_Rp::contextMenuEvent(QContextMenuEvent* pEvent) {
    std::unique_ptr<QMenu> pMenu = CreateContextMenu();
    pMenu->exec(pEvent->globalPos());
    pEvent->accept();
}

// The console copies its selection itself, so a window-wide Ctrl+C shortcut never takes the key.
bool CCmdCtl_Rp::event(QEvent* pEvent) {
    if (pEvent->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(pEvent)->matches(QKeySequence::Copy)) {
        pEvent->accept();
        return true;
    }
    return QPlainTextEdit::event(pEvent);
}

void CCmdCtl_Rp::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->matches(QKeySequence::Copy)) {
        copy();
        pEvent->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(pEvent);
}
