#pragma once
// The build manager's view of its runner. The real one is CCommandLineOV; tests put a scripted fake
// in its place.
#include <functional>
#include <string>

class IBuildRunner {
  public:
    virtual ~IBuildRunner() = default;

    // Runs strCommand in strDir. 0: it runs, and exactly one BuildManager::OnCommandFinished or
    // BuildManager::OnFailFlagFound follows, on a thread of the runner, unless the command is stopped.
    // -1: nothing runs (a directory that cannot be entered included) and nothing will be reported.
    virtual int StartCommand(const std::wstring& strCommand, const std::wstring& strDir) = 0;

    // Asks the running command to stop (its process group ends) and returns at once. A stopped
    // command reports nothing.
    virtual void RequestStop() = 0;

    // RequestStop, then waits until every thread of the runner has ended, calling pump meanwhile.
    virtual void StopAndWaitIdle(const std::function<void()>& pump) = 0;

    virtual bool IsCommandRunning() const = 0;
};
