#pragma once
// What the build engine tells the user interface. The application implements it: a direct call when
// the engine already runs on the UI thread, a call that blocks until the UI thread has handled it when
// the engine runs on a reader thread. Log text does not come this way: it goes through CLog's sink.

class IBuildNotify {
  public:
    virtual ~IBuildNotify() = default;

    // A build was accepted; sent once, on the UI thread, from inside BuildManager::StartBuild.
    virtual void OnBuildStarted() = 0;
    // A module record was written; refresh the grid from the records. Any thread; no lock is held.
    virtual void OnModuleChanged() = 0;

    // The two end notices: exactly one of them per build (a start refused before OnBuildStarted gets
    // OnBuildStopped too). Nothing of that build follows them: no record, no command, no log line.
    // Stopped or refused (sent on the UI thread, from StartBuild or StopBuild).
    virtual void OnBuildStopped() = 0;
    // The build ran to its end or to its first failure; bSucceeded is true only when every step that
    // ran succeeded. Any thread.
    virtual void OnBuildFinished(bool bSucceeded) = 0;

    // UI thread only: handle the calls that other threads are blocked on (these notifications and the
    // log sink's). StopBuild calls it while it waits for the runner's reader threads, so a reader that
    // is blocked on the UI thread can finish. Must not start or stop a build.
    virtual void ProcessPendingCalls() = 0;
};
