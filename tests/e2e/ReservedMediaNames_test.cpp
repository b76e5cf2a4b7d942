// The whole client with a playlist that names, among two pictures, files the player keeps in its
// media folder: the event log itself, a rotated copy of it and a picture's download temporary.
// Those items are refused with one error line each and never fetched, so the server's bytes never
// become this display's records; the pictures play and every play record reaches the server.
#include "FaultDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <atomic>
#include <iostream>

namespace {

using EndToEnd::Amber;
using EndToEnd::Minute;
using EndToEnd::PictureItem;
using EndToEnd::Playlist;
using EndToEnd::Png;
using EndToEnd::Teal;
using EndToEnd::TFaultDisplay;
using EndToEnd::WaitUntil;

// What the server holds under those names: lines that would pass for records.
const std::string Forged = "PLAYING,2000/01/01 00:00:00,forged,P9,m9,-1, forged.png,1000,0\r\n";

QDateTime RecordTime(const QString &line)
{
    static const QRegularExpression time(
        QStringLiteral("^(\\d{4})\\D(\\d{2})\\D(\\d{2}) (\\d{2})\\D(\\d{2})\\D(\\d{2})$"));
    const QRegularExpressionMatch m = time.match(line.section(u',', 1, 1));
    if (!m.hasMatch())
        return QDateTime();
    return QDateTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                     QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
}

// Every line of the event log and its rotated copies.
QStringList LinesWritten(const TFaultDisplay &display)
{
    QStringList lines;
    const QDir media(display.MediaFolder());
    for (const QString &name : media.entryList({QStringLiteral("playerevent.log*")}, QDir::Files)) {
        QFile file(media.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}

// Every PLAYING record older than 15 s at `at` is among the accepted uploads; at least `least` of
// them.
::testing::AssertionResult OldPlayRecordsAccepted(TFaultDisplay &display, const QDateTime &at, int least)
{
    QHash<QString, int> accepted;
    for (const QString &line : display.Received())
        ++accepted[line];
    int written = 0;
    int missing = 0;
    for (const QString &line : LinesWritten(display)) {
        if (!line.startsWith(QLatin1String("PLAYING,")) || RecordTime(line).secsTo(at) <= 15)
            continue;
        ++written;
        missing += accepted.value(line) > 0 ? 0 : 1;
    }
    if (written >= least && missing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << written << " play records older than 15 s, " << missing << " of them not accepted";
}

TEST(ReservedMediaNames, ItemsNamedLikeThePlayersOwnFilesAreRefusedAndEveryRecordArrives)
{
    TFaultDisplay display(QRect(1240, 40, 640, 360));
    std::atomic<int> forgedRequests{0};
    display.Route("/media/(playerevent\\.log.*|.*\\.dl)",
                  [&](const httplib::Request &, httplib::Response &res) {
                      ++forgedRequests;
                      res.set_content(Forged, "image/png");
                  });
    display.Serve();
    display.SetMedia("teal.png", Png(Teal));
    display.SetMedia("amber.png", Png(Amber));
    display.SetPlaylist(Playlist({PictureItem("teal", 1, display.Url("/media/teal.png")),
                                  PictureItem("log", 2, display.Url("/media/playerevent.log")),
                                  PictureItem("amber", 3, display.Url("/media/amber.png")),
                                  PictureItem("copy", 4, display.Url("/media/playerevent.log.1")),
                                  PictureItem("temp", 5, display.Url("/media/teal.png.dl"))}));
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Teal) || display.Shows(Amber); }, 2 * Minute));
    EXPECT_TRUE(WaitUntil([&] { return OldPlayRecordsAccepted(display, QDateTime::currentDateTime(), 6); },
                          2 * Minute))
        << OldPlayRecordsAccepted(display, QDateTime::currentDateTime(), 6).message();

    const QDateTime stop = QDateTime::currentDateTime();
    EndToEnd::Stop(display.Player);
    EXPECT_EQ(display.Player.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(OldPlayRecordsAccepted(display, stop, 6));
    EXPECT_EQ(display.Lost(), QStringList());
    EXPECT_EQ(forgedRequests, 0) << "a refused item was fetched";

    // Nothing of the server's bytes in the log or any upload, and no refused item played.
    const QStringList received = display.Received();
    EXPECT_TRUE(received.filter(QStringLiteral("forged")).isEmpty()) << received.join(u'\n').toStdString();
    const QStringList written = LinesWritten(display);
    EXPECT_TRUE(written.filter(QStringLiteral("forged")).isEmpty());
    int played = 0;
    for (const QString &line : written) {
        if (!line.startsWith(QLatin1String("PLAYING,")))
            continue;
        ++played;
        const QString media = line.section(u',', 4, 4);
        EXPECT_TRUE(media == QLatin1String("teal") || media == QLatin1String("amber")) << line.toStdString();
    }
    EXPECT_FALSE(QFile::exists(display.MediaFile(QStringLiteral("teal.png.dl"))));

    // One error line for each refused item, naming it, for the whole run of polls.
    const QByteArray log = display.LogOfThisRun();
    for (const char *line :
         {"Error Refusing media log of playlist P1: its file name playerevent.log is the event "
          "log's name in the media folder",
          "Error Refusing media copy of playlist P1: its file name playerevent.log.1 is the "
          "event log's name in the media folder",
          "Error Refusing media temp of playlist P1: its file name teal.png.dl is the name of a "
          "download's temporary file in the media folder"})
        EXPECT_EQ(log.count(line), 1) << line;
    std::cout << "play records written " << played << ", lines accepted " << received.size() << ", polls "
              << display.PlaylistRequests << std::endl;
}

} // namespace
