#pragma once

// What the X screen of the benchmark shows, grabbed with ImageMagick's `import`, and the X
// server's own process, whose CPU is reported beside the players' (it copies every frame they draw).
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

namespace Screen {

// The pid in the lock file of the display in $DISPLAY (":99" -> /tmp/.X99-lock); 0 when unknown.
inline qint64 XvfbPid()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.indexOf(':');
    if (colon < 0)
        return 0;
    const QByteArray number = display.mid(colon + 1).split('.').first();
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(number)));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

// True when at least a quarter of `area` of the screen is not black.
inline bool ShowsSomething(const QRect &area)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("screen.png"));
    if (QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
        return false;
    const QImage image = QImage(shot).copy(area);
    if (image.isNull())
        return false;
    qint64 lit = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            lit += qGray(image.pixel(x, y)) > 16 ? 1 : 0;
    return lit * 4 >= qint64(image.width() / 8) * (image.height() / 8);
}

// The player's place that the benchmark's layout page gives it.
inline bool PlayerShowsPicture()
{
    return ShowsSomething(QRect(160, 120, 1600, 900));
}

inline bool SomethingShown()
{
    return ShowsSomething(QRect(0, 0, 1920, 1080));
}

} // namespace Screen
