#pragma once

// The media of the footprint benchmark, made the way real content is encoded: ten 1920x1080 JPEG
// pictures, each a different frame with grain (so decoding has real work), and a 20 s 1080p
// H.264 clip at 30 frames per second, without sound so that both players draw the same thing; for
// the 4K scenario alone, a 10-bit HEVC clip.
#include <QDir>
#include <QFile>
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

// The two names of the 4K clip in the playlist of the 4K scenario: one file under two names, so
// that the player switches from one video to another, as it does with two different videos.
inline QStringList Clip4KNames()
{
    return {QStringLiteral("clip2160p10-a.mp4"), QStringLiteral("clip2160p10-b.mp4")};
}

// Makes a 10 s 3840x2160 30 fps 10-bit HEVC clip under both Clip4KNames in `folder` (made only
// for that scenario: encoding it takes minutes, so ORV_FOOTPRINT_CLIP4K may name one made before).
// The "ultrafast" preset keeps that bearable on a shared machine; both players decode the same
// file. False with `error` set when ffmpeg fails or has no HEVC encoder.
inline bool MakeClip4K(const QString &folder, QString &error)
{
    const QStringList names = Clip4KNames();
    const QDir dir(folder);
    if (dir.exists(names.at(0)) && dir.exists(names.at(1)))
        return true;
    const QString made = qEnvironmentVariable("ORV_FOOTPRINT_CLIP4K");
    if (!made.isEmpty()) {
        if (QFile::copy(made, dir.filePath(names.at(0))) && QFile::copy(made, dir.filePath(names.at(1))))
            return true;
        error = QStringLiteral("cannot copy %1").arg(made);
        return false;
    }
    QProcess probe;
    probe.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    if (!probe.waitForFinished(30000) || !probe.readAllStandardOutput().contains("libx265")) {
        error = QStringLiteral("ffmpeg has no libx265 encoder");
        return false;
    }
    const QStringList quiet{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    if (!RunTool(QStringLiteral("ffmpeg"),
                 quiet + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("testsrc2=size=3840x2160:rate=30"), QStringLiteral("-t"),
                                     QStringLiteral("10"), QStringLiteral("-c:v"), QStringLiteral("libx265"),
                                     QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                     QStringLiteral("-x265-params"), QStringLiteral("log-level=error"),
                                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p10le"),
                                     QStringLiteral("-movflags"), QStringLiteral("+faststart"), names.at(0)},
                 folder, error))
        return false;
    if (!QFile::copy(dir.filePath(names.at(0)), dir.filePath(names.at(1)))) {
        error = QStringLiteral("cannot copy the 4K clip");
        return false;
    }
    return true;
}

} // namespace FootprintMedia
