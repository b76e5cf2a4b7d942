// Showing an already decoded 3840 x 2160 picture in a 1920 x 1080 player window: the view takes the
// picture, scales it to fit and paints it to the screen. Measured against one smooth QImage::scaled
// of the same picture to the same size. The whole showing of an element takes its picture ready
// from the player's picture cache, as a prepared next picture is. Run under Xvfb (see
// bench/player.md); --table adds the line for scripts/bench.
#include "BenchTable.h"
#include "catalogue/PictureDecoding.h"
#include "catalogue/TMediaElement.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TClock.h"
#include "player/TImageViewer.h"
#include "player/TPlayer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int runs = 60;

// A picture with detail everywhere, so smoothing has real work (a flat fill would flatter it).
QImage makePicture(int seed)
{
    QImage picture(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb((x * 7 + seed) & 0xff, (y * 5 + x / 3) & 0xff, ((x ^ y) + seed * 31) & 0xff);
    }
    return picture;
}

struct Figures {
    double median;
    double min;
};

// Runs every case once per round, in turn, so that a busy machine slows all of them alike.
std::vector<Figures> measure(const std::vector<std::function<void(int)>> &cases)
{
    for (const auto &once : cases)
        once(-1); // warm-up: first allocations, lazy set-up of the paint path
    std::vector<std::vector<double>> ms(cases.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t c = 0; c < cases.size(); ++c) {
            QElapsedTimer timer;
            timer.start();
            cases[c](i);
            ms[c].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::vector<Figures> figures;
    for (auto &m : ms) {
        std::sort(m.begin(), m.end());
        figures.push_back({m[m.size() / 2], m.front()});
    }
    return figures;
}

void print(const char *name, Figures f, Figures reference)
{
    std::printf("%-48s median %7.2f ms  min %7.2f ms  ratio median %.2f  min %.2f\n", name, f.median, f.min,
                f.median / reference.median, f.min / reference.min);
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    TLogging::SetUp();
    int rc = 0;
    {
        QApplication app(argc, argv);
        QTemporaryDir dir;
        const QString media = dir.filePath(QStringLiteral("Orvanta"));
        QDir().mkpath(media);
        TLogging::SetDoLog(false); // the figures are about pixels, not the log

        // Three decoded pictures, taken in turn, so every "new picture" case really gets a picture
        // other than the one on screen and has to scale it.
        std::vector<std::shared_ptr<TMediaElement>> elements;
        std::vector<QImage> pictures;
        for (int i = 0; i < 3; ++i) {
            const QString path = QDir(media).filePath(QStringLiteral("p%1.bmp").arg(i));
            makePicture(i).save(path, "BMP");
            auto element = std::make_shared<TMediaElement>();
            element->SetMediaType(QStringLiteral("image/bmp"));
            element->SetUrl(QStringLiteral("http://127.0.0.1/p%1.bmp").arg(i));
            element->SetLocalLocation(path);
            if (!element->Exists()) {
                std::fprintf(stderr, "cannot decode %s\n", qPrintable(path));
                return 1;
            }
            elements.push_back(element);
            pictures.push_back(PictureDecoding::Decode(path).Image);
        }

        TDataModuleConfig config(dir.path());
        TPlayer player(config, TSystemClock::Instance());
        player.setGeometry(0, 0, 1920, 1080);
        player.show();
        QDeadlineTimer deadline(10000);
        while (!(player.windowHandle() && player.windowHandle()->isExposed()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!player.windowHandle()->isExposed()) {
            std::fprintf(stderr, "the player window was not shown (run under xvfb-run)\n");
            return 1;
        }
        TImageViewer *viewer = player.ImageViewer();
        for (const auto &element : elements)
            player.ShowElement(element); // each fitted to the window once, as a prepared one is
        size_t taken = 0;
        const auto next = [&] { return taken++ % elements.size(); };
        const auto last = [&] { return (taken - 1) % elements.size(); };
        const std::vector<Figures> figures = measure({
            // The reference: one smooth scale of the same picture to the same size.
            [&](int i) {
                const QImage scaled = pictures[size_t(i + 1) % pictures.size()].scaled(
                    1920, 1080, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                if (scaled.isNull())
                    std::abort();
            },
            // The whole showing of a picture element kept ready: used date, copy, paint to the screen.
            [&](int) {
                player.ShowElement(elements[next()]);
                player.repaint();
            },
            // The view alone: copy, scale and paint.
            [&](int) {
                viewer->CopyFromBitmap(pictures[next()]);
                viewer->repaint();
            },
            // The same picture again: the scaled copy is kept, only the paint is left.
            [&](int) {
                viewer->CopyFromBitmap(pictures[last()]);
                viewer->repaint();
            },
        });
        const Figures &scale = figures[0];
        const Figures &show = figures[1];
        const Figures &view = figures[2];
        const Figures &again = figures[3];

        std::printf("3840x2160 picture, 1920x1080 window, %d runs each\n", runs);
        print("QImage::scaled smooth (reference)", scale, scale);
        print("TPlayer::ShowElement + paint (kept picture)", show, scale);
        print("TImageViewer copy + scale + paint (new picture)", view, scale);
        print("TImageViewer same picture again (paint only)", again, scale);
        rc = show.median <= 1.5 * scale.median ? 0 : 2;
        if (table)
            BenchTable::Compared("show a 3840x2160 picture in 1920x1080",
                                 BenchTable::Format("%.2f ms", show.median),
                                 BenchTable::Format("%.2f ms QImage::scaled", scale.median),
                                 show.median / scale.median, "<= 1.5", rc == 0);
        if (rc != 0)
            std::printf("goal missed: showing takes more than 1.5 x the plain scale\n");
    }
    TLogging::TearDown();
    return rc;
}
