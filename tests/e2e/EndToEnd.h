#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <functional>

// What the whole-program tests share: polling for an outcome while this process's events run, and
// ending a program they started.
namespace EndToEnd {

constexpr int Minute = 60000;

inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(250);
    }
    return true;
}

// SIGTERM, as a service manager would send it; SIGKILL when that does not end it in 20 s.
inline void Stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace EndToEnd
