// What turning a video frame costs the video view's one-pass conversion.
//
// A phone's portrait clip is stored landscape and tagged as turned a quarter; VideoFrameImage
// converts, scales and turns it in one pass, writing each converted line down a column of the
// picture shown. Each scenario draws a synthetic 1920x1080 YUV420P frame (as the decoder hands it
// out) many times, turned and then upright into the same number of pixels, so the difference is the
// turn alone:
//   column      tagged 90 degrees, into the 506x900 column a 1600x900 window shows it as
//   portrait    tagged 90 degrees, into a whole 1080x1920 portrait screen
//   mirrored    untagged but mirrored, into 1600x900 (lines written right to left)
// Goal: a turned or mirrored frame costs at most 1.5 times the same frame drawn upright.
// Run: QT_QPA_PLATFORM=offscreen build/bench/videoframe_bench [--table]
#include "BenchTable.h"

#include "player/VideoFrameImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 7;
constexpr int FramesPerRound = 40;

QVideoFrame Frame(QVideoFrame::RotationAngle rotation, bool mirrored)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(1920, 1080), QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < frame.planeCount(); ++plane) {
            const int lines = plane == 0 ? 1080 : 540;
            for (int y = 0; y < lines; ++y)
                for (int x = 0; x < frame.bytesPerLine(plane); ++x)
                    frame.bits(plane)[y * frame.bytesPerLine(plane) + x] =
                        uchar((x * 7 + y * 3 + plane * 50) & 0xff);
        }
        frame.unmap();
    }
    frame.setRotationAngle(rotation);
    frame.setMirrored(mirrored);
    return frame;
}

struct TFigure {
    double Median = 0, Low = 0, High = 0; // ms per frame
};

TFigure Measure(const char *name, const QVideoFrame &frame, QSize shown)
{
    QImage image(shown, QImage::Format_RGB32);
    std::vector<double> rounds;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < FramesPerRound; ++i) {
            if (!VideoFrameImage::Draw(frame, image)) {
                std::fprintf(stderr, "%s: frame not drawn\n", name);
                return {};
            }
        }
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6 / FramesPerRound);
    }
    std::sort(rounds.begin(), rounds.end());
    const TFigure f{rounds[rounds.size() / 2], rounds.front(), rounds.back()};
    std::printf("%-9s %4dx%-4d  %.2f ms/frame (%.2f to %.2f over %d rounds)\n", name, shown.width(),
                shown.height(), f.Median, f.Low, f.High, Rounds);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    const QVideoFrame upright = Frame(QVideoFrame::Rotation0, false);
    const QVideoFrame turned = Frame(QVideoFrame::Rotation90, false);
    struct TPair {
        const char *Name;
        QVideoFrame Frame;
        QSize Shown;
    };
    const TPair pairs[] = {{"column", turned, {506, 900}},
                           {"portrait", turned, {1080, 1920}},
                           {"mirrored", Frame(QVideoFrame::Rotation0, true), {1600, 900}}};
    bool met = true;
    for (const TPair &pair : pairs) {
        const TFigure changed = Measure(pair.Name, pair.Frame, pair.Shown);
        const bool quarter = pair.Frame.rotationAngle() == QVideoFrame::Rotation90;
        const TFigure plain = Measure("  upright", upright, quarter ? pair.Shown.transposed() : pair.Shown);
        const double ratio = changed.Median / plain.Median;
        std::printf("  ratio %.2f\n", ratio);
        met = met && ratio <= 1.5;
        if (table)
            BenchTable::Compared(
                std::string("video frame ") + pair.Name, BenchTable::Format("%.2f ms", changed.Median),
                BenchTable::Format("%.2f ms upright", plain.Median), ratio, "<= 1.50", ratio <= 1.5);
    }
    return met ? 0 : 1;
}
