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

// Never split a CR LF pair between two inserts.
std::size_t SafeSplitPoint(const std::wstring& strText, std::size_t nAt) {
    if (nAt == 0 || nAt >= strText.size()) {
        return nAt;
    }
    return strText[nAt - 1] == L'\r' && strText[nAt] == L'\n' ? nAt + 1 : nAt;
}

void InsertWide(QTextCursor& cursor, const wchar_t* pText, std::size_t nCount, const QTextCharFormat& fmt) {
    cursor.insertText(QString::fromWCharArray(pText, static_cast<qsizetype>(nCount)), fmt);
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
    connect(&m_timerFlush, &QTimer::timeout, this, [this] { FlushSome(kFlushBudgetChars); });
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

void CCmdCtl_Rp::AppendText(const wchar_t* pText, std::size_t nCount) {
    Enqueue(pText, nCount, m_fmtDefault);
}

void CCmdCtl_Rp::AppendText(std::wstring&& strText) {
    Enqueue(strText.data(), strText.size(), m_fmtDefault, &strText);
}

void CCmdCtl_Rp::AppendStyledText(const wchar_t* pText, std::size_t nCount, int nStyle) {
    if (pText == nullptr || nCount == 0) {
        return;
    }
    Enqueue(pText, nCount, FormatForStyle(nStyle));
}

void CCmdCtl_Rp::AppendStyledText(std::wstring&& strText, int nStyle) {
    if (strText.empty()) {
        return;
    }
    Enqueue(strText.data(), strText.size(), FormatForStyle(nStyle), &strText);
}

void CCmdCtl_Rp::Enqueue(const wchar_t* pText, std::size_t nCount, const QTextCharFormat& fmt,
                         std::wstring* pOwned) {
    if (pText == nullptr || nCount == 0) {
        return;
    }
    nCount = std::min(nCount, kMaxAppendChars);
    PushPiece(pText, nCount, fmt, pOwned);
    DropQueuedOverflow();
    m_bArrived = true;
    if (!m_timerFlush.isActive()) {
        ScheduleFlush(kFlushDelayMs);
    }
}

void CCmdCtl_Rp::PushPiece(const wchar_t* pText, std::size_t nCount, const QTextCharFormat& fmt,
                           std::wstring* pOwned) {
    m_fmtLast = fmt;
    if (m_bHeldCR) {
        m_bHeldCR = false;
        if (pText[0] != L'\n') {
            QueuePiece(L"\n", 1, m_fmtHeldCR);
        }
    }
    if (pText[nCount - 1] == L'\r') {
        --nCount;
        m_bHeldCR = true;
        m_fmtHeldCR = fmt;
    }
    if (nCount > 0) {
        QueuePiece(pText, nCount, fmt, pOwned);
    }
}

// Small pieces of one format are joined, so a flush makes few inserts; large ones stay apart, so
// dropping the oldest text in a flood moves little memory.
void CCmdCtl_Rp::QueuePiece(const wchar_t* pText, std::size_t nCount, const QTextCharFormat& fmt,
                            std::wstring* pOwned) {
    m_nQueuedChars += nCount;
    if (!m_queuePieces.empty() && m_queuePieces.back().strText.size() < kMergeChars &&
        m_queuePieces.back().fmt == fmt) {
        m_queuePieces.back().strText.append(pText, nCount);
        return;
    }
    if (pOwned == nullptr) {
        m_queuePieces.push_back(Piece{std::wstring(pText, nCount), fmt});
        return;
    }
    // The owned text starts with these characters; what is cut off (a held CR, an overlong end) goes.
    pOwned->resize(nCount);
    m_queuePieces.push_back(Piece{std::move(*pOwned), fmt});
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
            InsertWide(cursor, piece.strText.data(), nSize, piece.fmt);
            nBudget -= nSize;
            m_nQueuedChars -= nSize;
            m_queuePieces.pop_front();
            continue;
        }
        const std::size_t nTake = SafeSplitPoint(piece.strText, nBudget);
        InsertWide(cursor, piece.strText.data(), nTake, piece.fmt);
        piece.strText.erase(0, nTake);
        m_nQueuedChars -= nTake;
        nBudget = 0;
    }
    cursor.endEditBlock();
    TrimDocument();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!m_queuePieces.empty()) {
        ScheduleFlush(bStillComing ? kFlushDelayMs : 0);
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
    m_bHeldCR = false;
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
