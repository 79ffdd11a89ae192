/*
 * Decides for each question whether a person can answer it. WantsBox checks the thread and whether
 * there is a visible window or an interactive run. CanShowBox also needs a platform that draws
 * somewhere visible. Ask uses the test fake, a modal box, or standard error plus the log with the
 * default answer.
 */
#include "app/app_prompt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include "core/log.h"
#include "platform/text_codec.h"

namespace {

QMessageBox::Icon ToBoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

bool HasAnswerableDisplay() {
    const QString strPlatform = QGuiApplication::platformName();
    // The offscreen and minimal platforms show nothing to a person, so a box there would wait
    // forever.
    return strPlatform != QLatin1String("offscreen") && strPlatform != QLatin1String("minimal");
}

bool IsUiThread() {
    const QCoreApplication* pApp = QCoreApplication::instance();
    return pApp != nullptr && QThread::currentThread() == pApp->thread();
}

}  // namespace

bool AppPrompt::WantsBox() const {
    // Off the UI thread Ask never builds widgets; it writes the text and takes the default answer.
    if (!IsUiThread()) {
        return false;
    }
    if (m_pWindow != nullptr && m_pWindow->isVisible()) {
        return true;
    }
    // An unset query is an empty std::function, which tests false, so a hidden window then counts
    // as a background run.
    return m_fnInteractive && m_fnInteractive();
}

bool AppPrompt::CanShowBox() const {
    return WantsBox() && HasAnswerableDisplay();
}

void AppPrompt::WriteUnattended(const std::wstring& strText) {
    // The text is sent as UTF-8 with a newline and flushed at once, so it reaches the terminal
    // even if the process ends soon after.
    const std::string strBytes = platform::EncodeUtf8(strText) + "\n";
    std::fwrite(strBytes.data(), 1, strBytes.size(), stderr);
    std::fflush(stderr);
    CLog::Write(strText, 2);
}

PromptAnswer AppPrompt::Ask(const std::wstring& strText, PromptButtons buttons, PromptIcon icon,
                            PromptAnswer defaultAnswer) {
    // The fake is consulted before the display check, so tests on an offscreen platform still get
    // its answers.
    if (WantsBox() && m_fnBox) {
        return m_fnBox(strText, buttons, defaultAnswer);
    }
    if (!CanShowBox()) {
        WriteUnattended(strText);
        return defaultAnswer;
    }
    // A hidden window would hide its box too.
    QWidget* pParent = m_pWindow != nullptr && m_pWindow->isVisible() ? m_pWindow.data() : nullptr;
    QMessageBox box(ToBoxIcon(icon), QStringLiteral("Orvanta"), QString::fromStdWString(strText),
                    QMessageBox::NoButton, pParent);
    if (buttons == PromptButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default other than Yes puts the focus on No.
        box.setDefaultButton(defaultAnswer == PromptAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
        // Escape or closing the box gives a result other than Yes, which counts as No.
        return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    // An OK box answers Ok whatever defaultAnswer was.
    return PromptAnswer::Ok;
}
