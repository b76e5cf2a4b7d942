#pragma once

// Starting the real program as an installation runs it: a copy of the executable in
// <root>/player beside its playerconfig.ini, media under <root>/xdg/Orvanta, state under
// <root>/state, the content server given through ORV_CONTENT_SERVER_URL.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include "support/StopProcess.h"

namespace PlayerRun {

inline QProcessEnvironment Environment(const QString &root, const QString &serverUrl)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), serverUrl);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(root).filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), QDir(root).filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

inline QString MediaFolder(const QString &root)
{
    return QDir(root).filePath(QStringLiteral("xdg/Orvanta"));
}

// Lays out `root` for the player: the executable, its settings and a media folder holding copies
// of `cached` (every file the playlist names, so nothing is downloaded). False with `error` set
// when a step fails.
inline bool Prepare(const QString &root, const QString &program, const QString &settings,
                    const QStringList &cached, QString &error)
{
    const QDir folder(root);
    const QString copy = folder.filePath(QStringLiteral("player/orvanta-player"));
    if (!folder.mkpath(QStringLiteral("player")) || !folder.mkpath(QStringLiteral("xdg/Orvanta")) ||
        !folder.mkpath(QStringLiteral("state")) || !QFile::copy(program, copy)) {
        error = QStringLiteral("cannot copy %1 into %2").arg(program, root);
        return false;
    }
    QFile ini(folder.filePath(QStringLiteral("player/playerconfig.ini")));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(settings.toUtf8()) < 0) {
        error = QStringLiteral("cannot write %1").arg(ini.fileName());
        return false;
    }
    for (const QString &file : cached) {
        const QString target = QDir(MediaFolder(root)).filePath(QFileInfo(file).fileName());
        if (!QFile::exists(target) && !QFile::copy(file, target)) {
            error = QStringLiteral("cannot copy %1 into the media folder").arg(file);
            return false;
        }
    }
    return true;
}

inline void Start(QProcess &player, const QString &root, const QString &serverUrl)
{
    player.setProcessEnvironment(Environment(root, serverUrl));
    player.setProgram(QDir(root).filePath(QStringLiteral("player/orvanta-player")));
    player.setWorkingDirectory(QDir(root).filePath(QStringLiteral("player")));
    player.setStandardOutputFile(QProcess::nullDevice());
    player.setStandardErrorFile(QProcess::nullDevice());
    player.start();
}

// Waits until the event log holds its first PLAYING record; false when `timeoutMs` pass first or
// the program ends. Looked at every 10 ms, so the figure is good to about that much.
inline bool WaitForPlaying(QProcess &player, const QString &root, int timeoutMs)
{
    const QString log = QDir(MediaFolder(root)).filePath(QStringLiteral("playerevent.log"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && player.state() != QProcess::NotRunning) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            if (text.startsWith("PLAYING,") || text.contains("\nPLAYING,"))
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}

} // namespace PlayerRun
