#pragma once

// The media of the footprint benchmark, made the way real content is encoded: ten 1920x1080 JPEG
// pictures, each a different frame with grain (so decoding has real work), and a 20 s 1080p
// H.264 clip at 30 frames per second, without sound so that both players draw the same thing.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace FootprintMedia {

inline constexpr int PictureCount = 10;

inline QString PictureName(int i)
{
    return QStringLiteral("picture%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0'));
}

inline QString ClipName()
{
    return QStringLiteral("clip1080.mp4");
}

inline bool RunTool(const QString &program, const QStringList &args, const QString &folder, QString &error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

// Makes the pictures and the clip in `folder`; false with `error` set when a tool fails.
inline bool Make(const QString &folder, QString &error)
{
    const QStringList quiet{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    return RunTool(QStringLiteral("ffmpeg"),
                   quiet + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc2=size=1920x1080:rate=1"),
                                       QStringLiteral("-vf"), QStringLiteral("noise=alls=12:allf=t"),
                                       QStringLiteral("-frames:v"), QString::number(PictureCount),
                                       QStringLiteral("-q:v"), QStringLiteral("3"),
                                       QStringLiteral("-start_number"), QStringLiteral("1"),
                                       QStringLiteral("picture%02d.jpg")},
                   folder, error) &&
           RunTool(QStringLiteral("ffmpeg"),
                   quiet + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc2=size=1920x1080:rate=30"),
                                       QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("-c:v"),
                                       QStringLiteral("libx264"), QStringLiteral("-preset"),
                                       QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
                                       QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
                                       QStringLiteral("+faststart"), ClipName()},
                   folder, error);
}

} // namespace FootprintMedia
