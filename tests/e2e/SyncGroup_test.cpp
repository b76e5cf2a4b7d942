// Two displays of one sync group, each the real program on its own screen of one Xvfb with its own
// wrong clocks (libfaketime: seconds apart, up to 100 ppm fast or slow), play coded pictures and
// a coded clip; grabs of both screens back to back judge from outside how far apart they switch
// and how far apart their frames are, with a bound loose enough for a busy machine. Each display
// must still report its own PLAYING records for what it showed. The same two displays without a
// group, started a second apart as displays in a shop are, stay that second apart: the bound
// tells a group from none.
#include "EndToEnd.h"
#include "sync/SyncAnalysis.h"
#include "sync/SyncWall.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

constexpr double BoundMs = 100;
constexpr int Pictures = 3;
constexpr int ClipSeconds = 8;

class SyncGroupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FContent = new QTemporaryDir;
        FContentError = TSyncWall::MakeContent(FContent->path(), Pictures, ClipSeconds);
    }
    static void TearDownTestSuite()
    {
        delete FContent;
        FContent = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(FContentError.isEmpty()) << FContentError.toStdString();
        ASSERT_TRUE(QFile::exists(TSyncWall::FakeTimeLibrary()))
            << "libfaketime is missing: run scripts/bootstrap";
    }

    // Plays the wall for two rounds of the playlist after the displays had `settleMs` to find each
    // other; the rounds grabbed after that, or none when the wall did not come up.
    static std::vector<TSyncWall::TRound> Play(TSyncWall &wall, int settleMs)
    {
        if (const QString error = wall.Start(); !error.isEmpty()) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        if (!wall.WaitUntilAllShow(2 * 60000)) {
            ADD_FAILURE() << "the displays did not both show a coded item";
            return {};
        }
        QTest::qWait(settleMs);
        const auto from = TSyncWall::Clock::now();
        QTest::qWait(2 * (Pictures * 2 + ClipSeconds) * 1000);
        for (int k = 0; k < wall.Displays(); ++k)
            EXPECT_TRUE(wall.Running(k)) << "display " << k + 1 << " ended";
        wall.StopGrabbing();
        EXPECT_TRUE(wall.GrabError().isEmpty()) << wall.GrabError().toStdString();
        std::vector<TSyncWall::TRound> rounds;
        for (const auto &round : wall.Rounds())
            if (round.At >= from)
                rounds.push_back(round);
        return rounds;
    }

    static inline QTemporaryDir *FContent = nullptr;
    static inline QString FContentError;
};

QString Describe(const std::vector<double> &values)
{
    return SyncAnalysis::Spread(values).Text();
}

TEST_F(SyncGroupTest, TwoDisplaysSwitchTogetherAndEachReportsWhatItShowed)
{
    TSyncWall wall(
        FContent->path(), QStringLiteral(ORV_PLAYER_BINARY), QStringLiteral(ORV_SYNC_CLOCK_SHIM),
        {.Displays = 2, .Group = true, .Pictures = Pictures, .ClipSeconds = ClipSeconds, .StaggerMs = 1000});
    // The second display starts a second late and plays by itself until it hears the leader; it
    // falls in at an item boundary, so the judging starts a whole playlist later.
    const auto rounds = Play(wall, (Pictures * 2 + ClipSeconds) * 1000);
    ASSERT_FALSE(rounds.empty());
    const SyncAnalysis::TResult result = SyncAnalysis::Analyse(rounds, 2);
    const std::vector<double> switches = result.Offsets();
    SCOPED_TRACE(("switches " + Describe(switches) + "; clip frames in one round " +
                  Describe(result.ClipRoundMs) + "; first sight of a frame " + Describe(result.ClipOnsetMs))
                     .toStdString());
    ASSERT_GE(switches.size(), std::size_t(2 * Pictures));
    EXPECT_FALSE(result.Offsets(SyncAnalysis::TSwitch::PictureToClip).empty());
    EXPECT_FALSE(result.Offsets(SyncAnalysis::TSwitch::ClipToPicture).empty());
    for (const SyncAnalysis::TSwitch &s : result.Switches)
        EXPECT_LE(s.OffsetMs, BoundMs)
            << "display " << s.Last + 1 << " showed switch " << int(s.Way) << " last";
    ASSERT_GT(result.ClipRoundMs.size(), std::size_t(1000));
    EXPECT_LE(SyncAnalysis::Spread(result.ClipRoundMs).Max, BoundMs);

    // What each screen showed, by file name, from the grabs.
    std::vector<std::set<QString>> shown(2);
    for (const auto &round : rounds)
        for (int k = 0; k < 2; ++k) {
            const BlockCode::TCode code = round.Codes[std::size_t(k)];
            if (code.Kind == BlockCode::TKind::Picture)
                shown[std::size_t(k)].insert(QStringLiteral("p%1.png").arg(code.Number));
            else if (code.Kind == BlockCode::TKind::Clip)
                shown[std::size_t(k)].insert(QStringLiteral("clip.mp4"));
        }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(shown[std::size_t(k)].size(), std::size_t(Pictures + 1));
        const QString id = QStringLiteral("wall%1").arg(k + 1);
        const auto reported = [&] {
            const QStringList records = wall.Records(k);
            return std::all_of(
                shown[std::size_t(k)].begin(), shown[std::size_t(k)].end(), [&](const QString &file) {
                    return std::any_of(records.begin(), records.end(), [&](const QString &line) {
                        return line.startsWith(QStringLiteral("PLAYING,")) &&
                               line.contains(u',' + id + u',') && line.contains(file);
                    });
                });
        };
        EXPECT_TRUE(EndToEnd::WaitUntil(reported, 30000))
            << "display " << id.toStdString() << " did not report PLAYING for everything it showed";
    }
}

TEST_F(SyncGroupTest, WithoutAGroupTheSameDisplaysStayApart)
{
    TSyncWall wall(
        FContent->path(), QStringLiteral(ORV_PLAYER_BINARY), QStringLiteral(ORV_SYNC_CLOCK_SHIM),
        {.Displays = 2, .Group = false, .Pictures = Pictures, .ClipSeconds = ClipSeconds, .StaggerMs = 1000});
    const auto rounds = Play(wall, 2000);
    ASSERT_FALSE(rounds.empty());
    const SyncAnalysis::TResult result = SyncAnalysis::Analyse(rounds, 2);
    const std::vector<double> switches = result.Offsets();
    SCOPED_TRACE(("switches " + Describe(switches)).toStdString());
    ASSERT_GE(switches.size(), std::size_t(2 * Pictures));
    EXPECT_GT(SyncAnalysis::Spread(switches).Median, BoundMs);
}

} // namespace
