#pragma once

#include <QProcess>

// SIGTERM, as a service manager ends a program; SIGKILL when that takes more than 20 s.
inline void StopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
