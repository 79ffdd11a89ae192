/*
 * Tests CEditCommon, a line edit with switches for mouse input, context menu, read-only mode and
 * background colour, and CEditTimer, which builds on it to show elapsed time. When the field is
 * locked as the elapsed-time field, no keyboard, clipboard, mouse or drop route may change its
 * text, with the mouse switched on or off. Copying must still work. Pasting replaces the whole
 * text, and the mouse switch decides whether clicks, drags and right clicks have any effect. The
 * timer reads an injected clock in milliseconds and formats the time since Start as hours, minutes
 * and seconds. It refreshes itself until Stop.
 */
#include "app/edit_timer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/edit_common.h"
#include "app/qt_print.h"

namespace {

// Locks the field the way the form view locks its elapsed-time field.
void LockAsElapsedField(CEditCommon& edit) {
    // This matches the locked state used in production. The parameterised test switches the mouse
    // back on afterwards when its parameter asks for it.
    edit.EnableMouse(false);
    edit.EnableContextMenu(false);
    edit.SetReadOnlyMode(true);
    edit.SetBackColor(MakeColorRef(240, 240, 240));
}

// Sends a drag-enter before the drop, the same pair of events a real drag-and-drop delivers.
void Drop(CEditCommon& edit, const QString& strText) {
    QMimeData mime;
    mime.setText(strText);
    const QPointF pt(2, 2);
    QDragEnterEvent enter(pt.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    QDropEvent drop(pt, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &drop);
}

struct Attempt {
    const char* pszName;
    std::function<void(CEditCommon&)> change;
};

const std::vector<Attempt>& Attempts() {
    // Built once and reused. The list covers each route to a change: typing, Backspace and Delete,
    // paste shortcuts, cut, undo, the paste method, middle-click paste and a drop.
    static const std::vector<Attempt> vecAttempts = {
        {"typing", [](CEditCommon& e) { QTest::keyClicks(&e, QStringLiteral("9x")); }},
        {"backspace", [](CEditCommon& e) { QTest::keyClick(&e, Qt::Key_Backspace); }},
        {"delete",
         [](CEditCommon& e) {
             // With the cursor at 0, Delete has a character after it to remove.
             e.setCursorPosition(0);
             QTest::keyClick(&e, Qt::Key_Delete);
         }},
        {"ctrl+v", [](CEditCommon& e) { QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier); }},
        {"shift+insert", [](CEditCommon& e) { QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"ctrl+x",
         [](CEditCommon& e) {
             // Everything is selected so that a cut, if allowed, would empty the field.
             e.selectAll();
             QTest::keyClick(&e, Qt::Key_X, Qt::ControlModifier);
         }},
        {"ctrl+z", [](CEditCommon& e) { QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier); }},
        {"paste", [](CEditCommon& e) { e.OnPaste(); }},
        {"middle click", [](CEditCommon& e) { QTest::mouseClick(&e, Qt::MiddleButton, {}, QPoint(3, 3)); }},
        {"drop", [](CEditCommon& e) { Drop(e, QStringLiteral("dropped")); }},
    };
    return vecAttempts;
}

class EditReadOnlyTest : public ::testing::TestWithParam<bool> {};

// The field is read-only whether or not the mouse is switched off with it.
TEST_P(EditReadOnlyTest, NothingChangesTheLockedText) {
    const bool bMouseEnabled = GetParam();
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    // A selection clipboard exists only on some platforms. Filling it gives the middle-click
    // attempt text to paste.
    if (QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(QStringLiteral("sel"), QClipboard::Selection);
    }
    for (const Attempt& attempt : Attempts()) {
        // A fresh field per attempt keeps one attempt's effect from hiding another's.
        CEditTimer edit;
        LockAsElapsedField(edit);
        edit.EnableMouse(bMouseEnabled);
        edit.setText(QStringLiteral("01:02:03"));
        // With the cursor mid-text, typing and Backspace both have something to act on.
        edit.setCursorPosition(4);
        attempt.change(edit);
        EXPECT_EQ(edit.text(), QStringLiteral("01:02:03")) << attempt.pszName;
    }
}

INSTANTIATE_TEST_SUITE_P(Mouse, EditReadOnlyTest, ::testing::Bool());

TEST(EditCommonTest, ReadOnlyTextCanStillBeCopied) {
    CEditCommon edit;
    edit.SetReadOnlyMode(true);
    edit.setText(QStringLiteral("00:00:42"));
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("00:00:42"));
}

TEST(EditCommonTest, ReadOnlyContextMenuOffersNoChange) {
    CEditCommon edit;
    edit.SetReadOnlyMode(true);
    edit.setText(QStringLiteral("keep"));
    edit.selectAll();
    std::unique_ptr<QMenu> pMenu = edit.CreateContextMenu();
    ASSERT_NE(pMenu, nullptr);
    for (QAction* pAction : pMenu->actions()) {
        pAction->trigger();
    }
    EXPECT_EQ(edit.text(), QStringLiteral("keep"));
}

TEST(EditCommonTest, PasteReplacesTheWholeText) {
    CEditCommon edit;
    edit.setText(QStringLiteral("12345"));
    edit.setCursorPosition(2);
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));

    edit.setText(QStringLiteral("12345"));
    std::unique_ptr<QMenu> pMenu = edit.CreateContextMenu();
    ASSERT_NE(pMenu, nullptr);
    QAction* pPaste = pMenu->findChild<QAction*>(QStringLiteral("edit-paste"));
    ASSERT_NE(pPaste, nullptr);
    pPaste->trigger();
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));

    // With no text on the clipboard, OnPaste still replaces the text, so the field ends empty.
    QApplication::clipboard()->clear();
    edit.OnPaste();
    EXPECT_EQ(edit.text(), QString()) << "a clipboard without text empties the field";
}

TEST(EditCommonTest, MouseSwitchDecidesWhetherClicksArrive) {
    for (const bool bEnabled : {true, false}) {
        CEditCommon edit;
        edit.EnableMouse(bEnabled);
        edit.setText(QStringLiteral("hello world"));
        edit.setCursorPosition(0);
        // A double click at the centre selects a word and moves the cursor only when mouse input
        // arrives.
        QTest::mouseDClick(&edit, Qt::LeftButton, {}, QPoint(edit.width() / 2, edit.height() / 2));
        EXPECT_EQ(edit.hasSelectedText(), bEnabled);
        EXPECT_EQ(edit.cursorPosition() != 0, bEnabled);
    }
}

// The right button and a drag are mouse input too: switched off, neither opens the menu nor selects.
TEST(EditCommonTest, SwitchedOffMouseNeitherDragsNorOpensTheMenu) {
    for (const bool bEnabled : {true, false}) {
        CEditCommon edit;
        edit.EnableMouse(bEnabled);
        edit.setText(QStringLiteral("hello world"));
        edit.resize(200, 30);
        edit.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
        edit.setCursorPosition(0);

        const QPoint ptFrom(3, edit.height() / 2);
        const QPoint ptTo(edit.width() - 3, edit.height() / 2);
        QTest::mousePress(&edit, Qt::LeftButton, {}, ptFrom);
        // QTest::mouseMove carries no held button, so the move is built by hand with the left
        // button down to make it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(ptTo), QPointF(edit.mapToGlobal(ptTo)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &move);
        QTest::mouseRelease(&edit, Qt::LeftButton, {}, ptTo);
        EXPECT_EQ(edit.hasSelectedText(), bEnabled) << "drag, mouse " << bEnabled;

        bool bMenuShown = false;
        // Scheduled before the right click, since a menu opened by it may run its own loop. The
        // timer records that a popup appeared and closes it so the test can go on.
        QTimer::singleShot(50, &edit, [&] {
            if (QWidget* pPopup = QApplication::activePopupWidget()) {
                bMenuShown = true;
                pPopup->close();
            }
        });
        // What the platform sends for a right click.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, ptFrom, edit.mapToGlobal(ptFrom));
        QApplication::sendEvent(&edit, &rightClick);
        QTest::qWait(100);
        EXPECT_EQ(bMenuShown, bEnabled) << "right click, mouse " << bEnabled;
    }
}

TEST(EditCommonTest, SwitchedOffContextMenuIsNotOffered) {
    CEditCommon edit;
    edit.EnableContextMenu(false);
    EXPECT_EQ(edit.CreateContextMenu(), nullptr);
}

TEST(EditCommonTest, BackColourIsTakenPerComponent) {
    CEditCommon edit;
    // A fresh field has a white base colour.
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 255, 255));
    // The red, green and blue parts must each reach the palette unchanged.
    edit.SetBackColor(MakeColorRef(200, 10, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(200, 10, 0));
}

TEST(EditTimerTest, ShowsTheTimeSinceStart) {
    std::int64_t nNow = 5000;
    CEditTimer edit;
    // The clock is injected, so the shown time depends only on nNow and not on real time.
    edit.SetClock([&] { return nNow; });
    EXPECT_EQ(edit.text(), QStringLiteral("00:00:00"));

    struct Case {
        std::int64_t nElapsed;
        const char* pszShown;
    };
    edit.Start();
    // Milliseconds are floored to whole seconds, so 999 still shows 00:00:00. Hours do not wrap at
    // 24: 90187999 ms, which is 25 h 3 min 7 s plus 999 ms, shows 25:03:07. Hours also grow past
    // two digits, as 100:00:00 shows.
    for (const Case& c : {Case{0, "00:00:00"}, Case{999, "00:00:00"}, Case{1000, "00:00:01"},
                          Case{(25 * 3600 + 3 * 60 + 7) * 1000LL + 999, "25:03:07"},
                          Case{100 * 3600 * 1000LL, "100:00:00"}}) {
        nNow = 5000 + c.nElapsed;
        edit.UpdateElapsed();
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.pszShown)) << c.nElapsed;
    }
    edit.Reset();
    EXPECT_EQ(edit.text(), QStringLiteral("00:00:00"));
}

TEST(EditTimerTest, TimerRefreshesUntilStopped) {
    std::int64_t nNow = 0;
    CEditTimer edit;
    edit.SetClock([&] { return nNow; });
    edit.Start();
    EXPECT_TRUE(edit.IsRunning());
    nNow = 61000;
    // No UpdateElapsed call is made here, so the change must come from the field's own timer
    // within two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("00:01:01"); }, 2000));

    edit.Stop();
    EXPECT_FALSE(edit.IsRunning());
    nNow = 3600000;
    // Three timer periods give a timer that kept running time to overwrite the text.
    QTest::qWait(3 * CEditTimer::kTimerPeriodMs);
    EXPECT_EQ(edit.text(), QStringLiteral("00:01:01")) << "the last time stays after the stop";
}

}  // namespace
