// Every process-wide object of the core and the engine, in order of construction; the run time
// destroys them in reverse, the log sink first (closing a step log still open). The status table is
// a constant table and needs no object; the drive cache of the process killer has no counterpart here.
#include "core/globals.h"

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"

const std::wstring g_strCCO = L"CCO";
const std::wstring g_strSTA = L"STA";
const std::wstring g_strNDM = L"NDM";

CEnvConfig g_EnvConfig;

_BUILD_STATE_STRU_ g_BuildState;

std::wstring g_strProductMenuTitle;
CMapArray<_MENU_ITEM_INFO_STRU_> g_ProductMenuItems;

std::wstring CLog::s_strCrLf = L"\r\n";
std::atomic<bool> CLog::s_bEchoOutput{true};
CLog g_Log;
