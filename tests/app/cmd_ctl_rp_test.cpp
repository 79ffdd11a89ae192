/*
 * Exercises CCmdCtl_Rp, which queues appended UTF-16 text and moves it into its QTextDocument on
 * Flush or later on its own. Each append type maps to a background colour and point size, with
 * blue, non-bold Arial for all. An unknown type keeps the format at the end of the text. The tests
 * also fix the per-call character cap, CR LF merging, front trimming and flood skipping under
 * SetDocumentLimits, ClearText, the Clear menu and a read-only keyboard.
 */
#include "app/cmd_ctl_rp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <string>
#include <vector>

#include "app/output_wnd.h"
#include "app/qt_print.h"
#include "platform/ascii_runs.h"

namespace {

// ASCII digits as UTF-16 units.
std::u16string Utf16(const std::string& strAscii) {
    // Each char becomes one code unit by its value, which matches UTF-16 only for ASCII such as
    // the digits from std::to_string.
    return std::u16string(strAscii.begin(), strAscii.end());
}

struct TextRun {
    QString strText;
    QTextCharFormat fmt;
};

// Walks every block and fragment in document order. A fragment is a stretch of one character
// format, so the result shows where formats change. Paragraph breaks belong to no fragment's text.
std::vector<TextRun> Runs(const QTextDocument* pDoc) {
    std::vector<TextRun> vecRuns;
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            vecRuns.push_back(TextRun{it.fragment().text(), it.fragment().charFormat()});
        }
    }
    return vecRuns;
}

// The run that holds the text (texts in these tests are unique).
QTextCharFormat FormatOf(const QTextDocument* pDoc, const QString& strText) {
    // The first run containing the text wins. When none does, a non-fatal failure is recorded and
    // a default format is returned, so the comparisons that follow fail too.
    for (const TextRun& run : Runs(pDoc)) {
        if (run.strText.contains(strText)) {
            return run.fmt;
        }
    }
    ADD_FAILURE() << "text not found: " << strText.toStdString();
    return {};
}

// nType 0 means plain AppendText. clrBack and dPoints are the background and point size expected
// for that type.
struct StyleCase {
    int nType;
    QColor clrBack;
    double dPoints;
};

// Lets gtest print a case as its type number in failure messages.
void PrintTo(const StyleCase& c, std::ostream* pOut) {
    *pOut << "type " << c.nType;
}

class ConsoleStyleTest : public ::testing::TestWithParam<StyleCase> {};

// Colours are given per component: a red/blue swap of the stored colours would show here.
TEST_P(ConsoleStyleTest, TypeGetsItsColoursAndSize) {
    const StyleCase& c = GetParam();
    CCmdCtl_Rp console;
    // With type 0 both appends share one format and may form one fragment, which FormatOf still
    // finds through the "piece" substring.
    console.AppendText(u"before ");
    if (c.nType == 0) {
        console.AppendText(u"piece");
    } else {
        console.AppendStyledText(u"piece", c.nType);
    }
    // Appends only queue text; without Flush the document would still be empty.
    console.Flush();

    const QTextCharFormat fmt = FormatOf(console.document(), QStringLiteral("piece"));
    EXPECT_EQ(fmt.background().color(), c.clrBack);
    // Foreground, family and weight are the same for every type; only background and size vary.
    EXPECT_EQ(fmt.foreground().color(), QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(fmt.fontPointSize(), c.dPoints);
    EXPECT_EQ(fmt.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_FALSE(fmt.fontWeight() > QFont::Normal);
}

// Plain text gets (230,230,255) at 11.7 points, while types 1, 2 and 3 get green, red and yellow
// at 12.6.
INSTANTIATE_TEST_SUITE_P(Types, ConsoleStyleTest,
                         ::testing::Values(StyleCase{0, QColor(230, 230, 255), 11.7},
                                           StyleCase{1, QColor(0, 255, 65), 12.6},
                                           StyleCase{2, QColor(255, 0, 0), 12.6},
                                           StyleCase{3, QColor(255, 255, 0), 12.6}));

TEST(ConsoleTest, PlainTextAfterStyledTextTakesTheDefaultFormat) {
    CCmdCtl_Rp console;
    console.AppendStyledText(u"failed\r\n", 2);
    console.AppendText(u"plain");
    console.AppendStyledText(u"ok", 1);
    console.AppendStyledText(u"unknown", 7);  // no entries: keeps the format at the end of the text
    console.Flush();

    EXPECT_EQ(FormatOf(console.document(), QStringLiteral("plain")).background().color(),
              QColor(230, 230, 255));
    // Type 7 has no entry, so it carries on the format at the end of the text, which is type 1's
    // green from "ok".
    EXPECT_EQ(FormatOf(console.document(), QStringLiteral("unknown")).background().color(),
              QColor(0, 255, 65));
    // The CR LF became one paragraph break, which toPlainText shows as a single line feed.
    EXPECT_EQ(console.toPlainText(), QStringLiteral("failed\nplainokunknown"));
}

TEST(ConsoleTest, MarkupIsShownAsTyped) {
    const std::u16string strText = u"<b>x</b> &amp; <a href=\"y\">z</a><br><img src=q>";
    CCmdCtl_Rp console;
    console.AppendText(std::u16string(strText));
    console.AppendStyledText(std::u16string(strText), 2);
    console.Flush();

    const QString strShown = QString::fromStdU16String(strText);
    // Both paths show the exact characters typed: no tag is consumed and "&amp;" stays five
    // characters.
    EXPECT_EQ(console.toPlainText(), strShown + strShown);
    for (const TextRun& run : Runs(console.document())) {
        EXPECT_FALSE(run.fmt.isAnchor());
        EXPECT_FALSE(run.fmt.isImageFormat());
        EXPECT_FALSE(run.fmt.fontWeight() > QFont::Normal);
    }
}

TEST(ConsoleTest, OneCallShowsAtMost10240Characters) {
    struct Case {
        std::size_t nLength;
        int nShown;
    };
    // The cases straddle the cap: 10239 and 10240 characters show whole, while 10241 and 30000 are
    // cut to their first 10240.
    for (const Case& c : {Case{10239, 10239}, Case{10240, 10240}, Case{10241, 10240}, Case{30000, 10240}}) {
        std::u16string strText;
        for (std::size_t i = 0; i < c.nLength; ++i) {
            // Letters cycle from a to z, so a cut at the wrong offset yields different text.
            strText += static_cast<char16_t>(u'a' + i % 26);
        }
        // Both the plain path (0) and a styled one (2) are capped.
        for (int nType : {0, 2}) {
            CCmdCtl_Rp console;
            console.AppendStyledText(std::u16string(strText), nType);
            console.Flush();
            EXPECT_EQ(console.toPlainText(), QString::fromStdU16String(strText.substr(0, c.nShown)))
                << c.nLength << " characters, type " << nType;
        }
    }
}

// A character beyond the basic plane is one character: it counts once and is never cut in two.
TEST(ConsoleTest, CharacterBeyondTheBasicPlaneIsKeptWhole) {
    // The expected text is cut by wchar_t elements, so each element here must be one whole code
    // point.
    const std::wstring strSmile = L"\U0001F600";
    std::wstring strText;
    // A smile sits at every even index and "a" at every odd one. In UTF-16 each smile takes two
    // units, so a cap counted in units would stop early or split a pair.
    for (std::size_t i = 0; i < CCmdCtl_Rp::kMaxAppendChars + 5; ++i) {
        strText += i % 2 == 0 ? strSmile : L"a";
    }
    CCmdCtl_Rp console;
    std::u16string strUnits;
    platform::AppendUtf16(strText, strUnits);
    console.AppendText(std::move(strUnits));
    console.Flush();
    EXPECT_EQ(console.toPlainText(), QString::fromStdWString(strText.substr(0, CCmdCtl_Rp::kMaxAppendChars)));
}

TEST(ConsoleTest, EmptyTextChangesNothing) {
    CCmdCtl_Rp console;
    console.AppendText(u"");
    console.AppendStyledText(u"", 1);
    // Empty text queues nothing, for both the plain and the styled call.
    EXPECT_FALSE(console.HasPendingText());
    console.Flush();
    EXPECT_TRUE(console.toPlainText().isEmpty());
}

// A CR LF is one line break, also where the pieces of one flush meet; the log never splits one.
TEST(ConsoleTest, LineEnds) {
    struct Case {
        std::vector<std::u16string> vecPieces;
        QString strShown;
    };
    // The cases put CR LF inside one piece, at the end of a piece, as its own piece, and after a
    // lone LF, where the LF and the CR LF stay two breaks.
    const std::vector<Case> vecCases = {
        {{u"a\r\nb"}, QStringLiteral("a\nb")},
        {{u"a\r\n", u"b"}, QStringLiteral("a\nb")},
        {{u"a", u"\r\n", u"b"}, QStringLiteral("a\nb")},
        {{u"a\n", u"\r\n", u"b"}, QStringLiteral("a\n\nb")},
    };
    for (const Case& c : vecCases) {
        CCmdCtl_Rp console;
        for (const std::u16string& strPiece : c.vecPieces) {
            console.AppendText(std::u16string(strPiece));
        }
        console.Flush();
        EXPECT_EQ(console.toPlainText(), c.strShown);
    }
}

TEST(ConsoleTest, AppendsAreBatchedAndKeepTheirOrder) {
    CCmdCtl_Rp console;
    QSignalSpy spyChanges(console.document(), &QTextDocument::contentsChange);
    QString strExpected;
    for (int i = 0; i < 2000; ++i) {
        console.AppendStyledText(u"line " + Utf16(std::to_string(i)) + u"\r\n", i % 4);
        strExpected += QStringLiteral("line %1\n").arg(i);
    }
    EXPECT_TRUE(console.document()->isEmpty()) << "appends must not touch the document one by one";

    // No Flush here: the console drains its queue by itself once the event loop runs, which
    // qWaitFor does for up to 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.HasPendingText(); }, 5000));
    EXPECT_EQ(console.toPlainText(), strExpected);
    // 2000 appends arriving as at most three contentsChange signals shows they were written in
    // batches.
    EXPECT_LE(spyChanges.count(), 3);
}

TEST(ConsoleTest, DocumentStaysBounded) {
    CCmdCtl_Rp console;
    // Judged by the checks below, the first limit bounds blocks (100) and the second bounds
    // characters (5000).
    console.SetDocumentLimits(100, 5000);
    for (int i = 0; i < 20000; ++i) {
        console.AppendText(u"gcc -c module_" + Utf16(std::to_string(i)) + u".c\n");
        if (i % 100 == 0) {
            console.Flush();  // the window keeps up: nothing is skipped, only trimmed
        }
    }
    for (int i = 0; i < 100; ++i) {
        console.AppendText(u"no line end ");  // a single ever-growing line is bounded too
    }
    console.Flush();
    EXPECT_LE(console.document()->blockCount(), 100);
    EXPECT_LE(console.document()->characterCount(), 5000);
    const QString strShown = console.toPlainText();
    EXPECT_TRUE(strShown.startsWith(QStringLiteral("gcc -c module_"))) << "trimmed at a line start";
    // The newest two lines and the unterminated tail sit together, so trimming removed text only
    // from the front.
    EXPECT_TRUE(strShown.contains(QStringLiteral("module_19998.c\ngcc -c module_19999.c\nno line end ")));
    EXPECT_TRUE(strShown.endsWith(QStringLiteral("no line end ")));
}

// More text than the window can take between two flushes: the console skips to the newest text and
// shows it without a hole.
TEST(ConsoleTest, FloodSkipsToAContiguousTail) {
    CCmdCtl_Rp console;
    // The 1000 lines come to 8890 characters (10 of 7, 90 of 8 and 900 of 9), more than the 4000
    // allowed, so they cannot all be shown.
    console.SetDocumentLimits(1000, 4000);
    console.AppendText(u"shown before the flood\n");
    console.Flush();
    QString strStream;
    for (int i = 0; i < 1000; ++i) {
        const std::u16string strLine = u"line " + Utf16(std::to_string(i)) + u"\n";
        console.AppendStyledText(std::u16string(strLine), 1 + i % 3);
        strStream += QString::fromStdU16String(strLine);
    }
    console.Flush();
    const QString strShown = console.toPlainText();
    EXPECT_FALSE(strShown.contains(QStringLiteral("shown before")));
    EXPECT_TRUE(strShown.endsWith(QStringLiteral("line 998\nline 999\n")));
    EXPECT_TRUE(strStream.endsWith(strShown)) << "the document is one piece of the newest output";
    EXPECT_EQ(FormatOf(console.document(), QStringLiteral("line 999")).background().color(),
              QColor(0, 255, 65));
}

TEST(ConsoleTest, ClearDropsQueuedTextAndStartsAtTheTop) {
    CCmdCtl_Rp console;
    console.AppendText(u"shown\n");
    console.Flush();
    // This text is queued, not yet flushed, and has a non-default style that ClearText must drop.
    console.AppendStyledText(u"queued\r", 2);
    console.ClearText();
    console.AppendText(u"next");
    console.Flush();
    EXPECT_EQ(console.toPlainText(), QStringLiteral("next"));
    // The default background shows that no style from the dropped queue carries over.
    EXPECT_EQ(FormatOf(console.document(), QStringLiteral("next")).background().color(),
              QColor(230, 230, 255));
}

TEST(ConsoleTest, ContextMenuClearsTheConsole) {
    CCmdCtl_Rp console;
    console.AppendText(u"text");
    console.Flush();
    // The caller owns the returned menu, which holds exactly one action.
    std::unique_ptr<QMenu> pMenu = console.CreateContextMenu();
    ASSERT_EQ(pMenu->actions().size(), 1);
    EXPECT_EQ(pMenu->actions().front()->text(), QStringLiteral("Clear"));
    pMenu->actions().front()->trigger();
    EXPECT_TRUE(console.document()->isEmpty());
}

TEST(ConsoleTest, CtrlCCopiesAndTypingChangesNothing) {
    COutputWnd pane;
    // The console lives inside the output pane, so key handling is tested as the pane sets it up.
    CCmdCtl_Rp* pConsole = pane.GetConsole();
    ASSERT_NE(pConsole, nullptr);
    pConsole->AppendText(u"copy me");
    pConsole->Flush();
    pConsole->selectAll();
    // Emptied first, so the check below proves that Ctrl+C did the copy.
    QApplication::clipboard()->clear();

    QTest::keyClick(pConsole, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me"));

    // With all text still selected, typing, deleting or pasting would replace it in an editable
    // control.
    QTest::keyClicks(pConsole, QStringLiteral("xyz"));
    QTest::keyClick(pConsole, Qt::Key_Backspace);
    QTest::keyClick(pConsole, Qt::Key_Delete);
    QTest::keyClick(pConsole, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pConsole->toPlainText(), QStringLiteral("copy me"));
}

TEST(ConsoleTest, UserSelectionSurvivesAStyledAppend) {
    CCmdCtl_Rp console;
    console.AppendText(u"first line\n");
    console.Flush();
    QTextCursor selection(console.document());
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    // The user's selection covers "first", characters 0 to 5.
    console.setTextCursor(selection);

    console.AppendStyledText(u"stopped", 3);
    console.Flush();

    // The append neither moved the selection nor restyled it: "first" keeps the plain background.
    EXPECT_EQ(console.textCursor().selectedText(), QStringLiteral("first"));
    EXPECT_EQ(FormatOf(console.document(), QStringLiteral("first")).background().color(),
              QColor(230, 230, 255));
    EXPECT_TRUE(console.toPlainText().endsWith(QStringLiteral("stopped")));
    EXPECT_EQ(FormatOf(console.document(), QStringLiteral("stopped")).background().color(),
              QColor(255, 255, 0));
}

}  // namespace
