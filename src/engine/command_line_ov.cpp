#include "engine/command_line_ov.h"

#include "core/env_config.h"
#include "core/log.h"
#include "engine/build_manager.h"
#include "engine/kill_build_processes.h"

CCommandLineOV::CCommandLineOV(BuildManager* pManager)
    : m_pManager(pManager), m_pDecoder(new platform::StreamDecoder()) {}

CCommandLineOV::~CCommandLineOV() {
    // The reader threads call OnOutput, which uses the members below.
    StopAndWait();
    delete m_pDecoder;
}

int CCommandLineOV::StartCommand(const std::wstring& strCommand, const std::wstring& strDir) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strTail.clear();
        m_strFlagCarry.clear();
        m_strFlag = platform::EncodeLocale(g_EnvConfig.m_strMakeNvFailFlag);
        m_bFailSeen = false;
        delete m_pDecoder;
        m_pDecoder = new platform::StreamDecoder();
    }
    return Start(strCommand, strDir, g_EnvConfig.GetChildEnvironment());
}

void CCommandLineOV::RequestStop() {
    Stop();
}

void CCommandLineOV::StopAndWaitIdle(const std::function<void()>& pump) {
    StopAndWait(pump);
}

bool CCommandLineOV::IsCommandRunning() const {
    return IsRunning();
}

std::wstring CCommandLineOV::GetTail() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strTail;
}

void CCommandLineOV::OnOutput(const _CMD_OUTPUT_STRU_* pOut, int /*nReserved*/) {
    if (pOut == nullptr) {
        return;
    }
    if (pOut->pData != nullptr && pOut->dwSize != 0) {
        // A zero byte is text like any other: the whole chunk counts.
        OnChunk(std::string(pOut->pData, pOut->dwSize));
    } else if (pOut->nType == CMD_OUTPUT_END) {
        OnEnd();
    }
}

bool CCommandLineOV::IsToolOutputToWindow() const {
    const BUILD_FSM_E eState = m_pManager->GetBuildFSM();
    return eState != BUIL_COMPILE_SDK && eState != BUIL_COMPRESS_SDK;
}

void CCommandLineOV::OnChunk(const std::string& strChunk) {
    bool bFail;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFailSeen) {
            return;  // the command is being ended; what it still prints is dropped
        }
        m_strTail += m_pDecoder->Feed(strChunk);
        if (m_strTail.size() > kTailChars) {
            m_strTail.erase(0, m_strTail.size() - kTailChars);
        }
        bFail = FindFailFlag(strChunk);
        m_bFailSeen = bFail;
    }
    const bool bToWindow = IsToolOutputToWindow();
    CLog::WriteToolOutput(strChunk, bToWindow);
    if (!bFail) {
        return;
    }
    CLog::EndToolOutput(bToWindow);
    // The tool tree is gone before the build's end notice: the group first, then leftovers.
    Stop();
    KillBuildProcesses();
    m_pManager->OnFailFlagFound();
}

// Called with m_mutex held. An empty failure text is found in every chunk.
bool CCommandLineOV::FindFailFlag(const std::string& strChunk) {
    const std::string& strFlag = m_strFlag;
    if (strFlag.empty()) {
        return true;
    }
    const std::string strText = m_strFlagCarry + strChunk;
    if (strText.find(strFlag) != std::string::npos) {
        return true;
    }
    // Fewer bytes than the flag: never a whole flag, so nothing is found twice.
    const std::size_t nKeep = strFlag.size() - 1;
    m_strFlagCarry = strText.size() > nKeep ? strText.substr(strText.size() - nKeep) : strText;
    return false;
}

void CCommandLineOV::OnEnd() {
    std::wstring strTail;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strTail += m_pDecoder->Flush();
        if (m_strTail.size() > kTailChars) {
            m_strTail.erase(0, m_strTail.size() - kTailChars);
        }
        strTail = m_strTail;
    }
    CLog::EndToolOutput(IsToolOutputToWindow());
    m_pManager->OnCommandFinished(strTail);
}
