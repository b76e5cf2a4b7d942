/*
 * Draws the demo pictures with QPainter and has gst-launch-1.0 make the test clip. EnsureVideo()
 * first looks for a clip already in the folder, and only then lets Encode() try the recipes in
 * order until one works. Encode() writes under a temporary name and renames at the end, so an
 * encoder that fails halfway leaves nothing under the final name that a later start would reuse.
 */
#include "DemoMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <csignal>
#include <pthread.h>
#include <stdexcept>

namespace DemoMedia {

// The text colour depends on lightness(), halfway between the largest and smallest channel on a
// scale of 0 to 255. Amber (249, 168, 37) gives 143, which is not above 150, so its text is white.
void WritePicture(const QString &path, const QColor &colour, const QString &title, const QString &subtitle)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(colour);
    {
        // The inner block ends the painter before save() reads the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Dark text on light colours, white on dark ones, so the title always reads.
        painter.setPen(colour.lightness() > 150 ? QColor(20, 20, 20) : QColor(Qt::white));
        QFont big(QStringLiteral("DejaVu Sans"));
        // Sizes in pixels keep the text in proportion to the fixed 1920 x 1080 image, whatever the
        // screen's DPI.
        big.setPixelSize(220);
        big.setBold(true);
        painter.setFont(big);
        painter.drawText(QRect(0, 200, 1920, 420), Qt::AlignCenter, title);
        QFont small(QStringLiteral("DejaVu Sans"));
        small.setPixelSize(72);
        painter.setFont(small);
        painter.drawText(QRect(0, 640, 1920, 160), Qt::AlignCenter, subtitle);
    }
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

namespace {

struct Recipe {
    const char *fileName;
    QStringList encoder;
};

bool Encode(const QString &gst, const QString &folder, const Recipe &recipe, std::ostream &log)
{
    const QString part = QString::fromLatin1(recipe.fileName) + QStringLiteral(".part");
    // The pipeline runs inside the media folder and names its output relatively, so the folder's
    // path never passes through the pipeline parser.
    QStringList args{QStringLiteral("-q"),
                     QStringLiteral("videotestsrc"),
                     QStringLiteral("num-buffers=150"),
                     QStringLiteral("pattern=smpte"),
                     QStringLiteral("horizontal-speed=4"),
                     QStringLiteral("!"),
                     QStringLiteral("video/x-raw,width=640,height=360,framerate=25/1"),
                     QStringLiteral("!")};
    args << recipe.encoder << QStringLiteral("!") << QStringLiteral("filesink")
         << QStringLiteral("location=") + part;
    QProcess process;
    process.setWorkingDirectory(folder);
    // Error output joins standard output, so readAll() below can put the encoder's own message in
    // the log.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server blocks its stop signals in every thread; the encoder should still stop on them.
    process.setChildProcessModifier([] {
        // This runs in the child between fork and exec, so only async-signal-safe calls belong
        // here. The signal mask survives exec, which is why it has to be cleared at this point.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
    });
    process.start(gst, args);
    // Blocks for up to 10 s while the program starts, then up to 60 s for 150 frames at 25 per
    // second, a clip of 6 s. A failed start skips the second wait.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(60000);
    if (!finished)
        process.kill();
    QDir dir(folder);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        QFileInfo(dir.filePath(part)).size() == 0) {
        log << "video: " << recipe.fileName << " failed: " << process.readAll().trimmed().toStdString()
            << std::endl;
        dir.remove(part);
        return false;
    }
    // QDir::rename() does not replace an existing file, so an empty leftover under the final name
    // has to go first.
    dir.remove(QString::fromLatin1(recipe.fileName));
    return dir.rename(part, QString::fromLatin1(recipe.fileName));
}

} // namespace

std::optional<QString> EnsureVideo(const QString &folder, std::ostream &log)
{
    const Recipe recipes[] = {
        {"demo-clip.webm",
         {QStringLiteral("vp8enc"), QStringLiteral("deadline=1"), QStringLiteral("target-bitrate=400000"),
          QStringLiteral("!"), QStringLiteral("webmmux")}},
        {"demo-clip.ogv", {QStringLiteral("theoraenc"), QStringLiteral("!"), QStringLiteral("oggmux")}},
    };
    // Both names are checked before GStreamer is looked for, so an existing clip is used even
    // without the tools. A missing file has size 0 and is passed over like an empty one.
    for (const Recipe &recipe : recipes)
        if (QFileInfo(QDir(folder).filePath(QString::fromLatin1(recipe.fileName))).size() > 0)
            return QString::fromLatin1(recipe.fileName);
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty()) {
        log << "video: gst-launch-1.0 not found (package gstreamer1.0-tools); no video in the playlist"
            << std::endl;
        return std::nullopt;
    }
    for (const Recipe &recipe : recipes)
        if (Encode(gst, folder, recipe, log))
            return QString::fromLatin1(recipe.fileName);
    log << "video: no encoder worked; no video in the playlist" << std::endl;
    return std::nullopt;
}

} // namespace DemoMedia
