#include "engine/command_line_ov.h"

#include "core/env_config.h"
#include "core/log.h"
#include "engine/build_manager.h"

CCommandLineOV::CCommandLineOV(BuildManager* pManager) : m_pManager(pManager) {}

CCommandLineOV::~CCommandLineOV() {
    // The reader threads call OnOutput, which uses the members of this class.
    StopAndWait();
}

int CCommandLineOV::StartCommand(const std::wstring& strCommand, const std::wstring& strDir) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strTailBytes.clear();
        m_strFlagCarry.clear();
        m_strFlag = platform::EncodeLocale(g_EnvConfig.m_strMakeNvFailFlag);
        m_bFailSeen = false;
    }
    CLog::StartToolOutput();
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

void CCommandLineOV::OnOutput(const _CMD_OUTPUT_STRU_* pOut, int /*nReserved*/) {
    if (pOut == nullptr) {
        return;
    }
    if (pOut->pData != nullptr && pOut->dwSize != 0) {
        OnChunk(*pOut);
    } else if (pOut->nType == CMD_OUTPUT_END) {
        OnEnd();
    }
}

bool CCommandLineOV::IsToolOutputToWindow() const {
    const BUILD_FSM_E eState = m_pManager->GetBuildFSM();
    return eState != BUIL_COMPILE_SDK && eState != BUIL_COMPRESS_SDK;
}

void CCommandLineOV::OnChunk(const _CMD_OUTPUT_STRU_& chunk) {
    // A zero byte is text like any other: the whole chunk counts.
    const std::string_view strChunk(chunk.pData, chunk.dwSize);
    std::size_t nFlagEnd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFailSeen) {
            return;  // the command is being ended; what it still prints is dropped
        }
        if (strChunk.size() >= kTailBytes) {
            m_strTailBytes.assign(strChunk.substr(strChunk.size() - kTailBytes));
        } else {
            m_strTailBytes += strChunk;
            if (m_strTailBytes.size() > kTailBytes) {
                m_strTailBytes.erase(0, m_strTailBytes.size() - kTailBytes);
            }
        }
        nFlagEnd = FindFailFlag(strChunk);
        m_bFailSeen = nFlagEnd != std::string_view::npos;
    }
    const bool bToWindow = IsToolOutputToWindow();
    CLog::WriteToolOutput(strChunk, bToWindow);
    if (nFlagEnd == std::string_view::npos) {
        return;
    }
    if (strChunk.find('\n', nFlagEnd) == std::string_view::npos) {
        std::string strRest = ReadOnToLineEnd(chunk, kFailLineRestBytes, kFailLineRestWait);
        // A CR whose LF did not come within the bound ends the line all the same.
        if ((strRest.empty() ? strChunk : std::string_view(strRest)).ends_with('\r')) {
            strRest += '\n';
        }
        CLog::WriteToolOutput(strRest, bToWindow);
    }
    CLog::EndToolOutput(bToWindow);
    // The manager marks the record, has this command's group stopped and the leftovers killed, then
    // ends the build; the stop here only makes sure the command reports nothing more.
    m_pManager->OnFailFlagFound();
    Stop();
}

// Called with m_mutex held. An empty failure text is found in every chunk.
std::size_t CCommandLineOV::FindFailFlag(std::string_view strChunk) {
    const std::string& strFlag = m_strFlag;
    if (strFlag.empty()) {
        return 0;
    }
    // Fewer bytes than the flag are carried over: never a whole flag, so nothing is found twice.
    const std::size_t nKeep = strFlag.size() - 1;
    std::string strSeam = m_strFlagCarry;
    strSeam.append(strChunk.substr(0, nKeep));
    if (const std::size_t nAt = strSeam.find(strFlag); nAt != std::string::npos) {
        return nAt + strFlag.size() - m_strFlagCarry.size();
    }
    if (const std::size_t nAt = strChunk.find(strFlag); nAt != std::string_view::npos) {
        return nAt + strFlag.size();
    }
    if (strChunk.size() >= nKeep) {
        m_strFlagCarry = strChunk.substr(strChunk.size() - nKeep);
    } else {
        m_strFlagCarry = strSeam.substr(strSeam.size() > nKeep ? strSeam.size() - nKeep : 0);
    }
    return std::string_view::npos;
}

void CCommandLineOV::OnEnd() {
    std::string strBytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        strBytes = m_strTailBytes;
    }
    platform::StreamDecoder decoder;
    std::wstring strTail = decoder.Feed(strBytes) + decoder.Flush();
    if (strTail.size() > kTailChars) {
        strTail.erase(0, strTail.size() - kTailChars);
    }
    CLog::EndToolOutput(IsToolOutputToWindow());
    m_pManager->OnCommandFinished(strTail);
}
