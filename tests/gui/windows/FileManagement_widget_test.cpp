/*
 * Checks the playlist window by feeding it server answers and log messages and reading back its
 * grid, detail labels, message box and log lines. Creating the form makes the media module send a
 * request, which FakeContentServer holds until a test delivers the answer; the answer then fills
 * the grid, and the current row fills the details. Messages take a second path: they enter the
 * message list at once and reach the text box on a later turn of the event loop, so the box is
 * checked with QTRY_COMPARE and the list directly. The window's place travels through the shared
 * configuration object, from one form's destruction to the next one's creation.
 */
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "diagnostics/TMessageList.h"
#include "download/TCurlFetcher.h"
#include "monitoring/TErrorTally.h"
#include "support/FakeContentServer.h"
#include "support/LiveLogCapture.h"
#include "support/ManualClock.h"
#include "sync/TDataModuleMedia.h"
#include "windows/TFormFileManagement.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The configuration, fake server, fetcher and clock are declared before the media module built
// from them, so they exist when it is constructed and are still there when it is destroyed.
class FileManagementTest : public ::testing::Test {
protected:
    FileManagementTest()
    {
        // Set before any form exists, because creating a form already sends a playlist request.
        FConfig.SetConfigUrl(QStringLiteral("http://content.test/api/"));
        FConfig.SetPlayerID(QStringLiteral("00000000000000aa"));
    }

    std::unique_ptr<TFormFileManagement> MakeForm()
    {
        // Every form of a test gets the same configuration and media module, so a second form
        // finds the settings that the first one left behind.
        return std::make_unique<TFormFileManagement>(FConfig, FMedia);
    }

    // Lines of the diagnostic log that the window wrote.
    QStringList FormLog() const { return FLog.filter(QStringLiteral("FileManagementForm ")); }

    // The run's settings file as it will be written.
    QString IniText() const { return QString::fromLatin1(FConfig.SettingsFile().Content()); }

    // Reads the cells through the model's display role, so numbers and missing values are compared
    // as the text the grid shows.
    static QStringList GridRow(const QTableView &grid, int row)
    {
        QStringList cells;
        for (int column = 0; column < grid.model()->columnCount(); ++column)
            cells << grid.model()->index(row, column).data().toString();
        return cells;
    }

    QTemporaryDir FDir;
    TDataModuleConfig FConfig{FDir.path()};
    FakeContentServer FServer;
    ManualClock FClock;
    TCurlFetcher FFetcher;
    TDataModuleMedia FMedia{FConfig, FServer, FFetcher, FClock, FDir.filePath(QStringLiteral("media"))};
    LiveLogCapture FLive;
    // An alias, not a copy: FLog.clear() empties the capture itself, and lines logged later appear
    // here. It has to follow FLive, whose member it binds to.
    QStringList &FLog = FLive.Lines;
};

TEST_F(FileManagementTest, CreationSendsTheFirstPlaylistRequestAndPollsFromThenOn)
{
    ASSERT_TRUE(FServer.Requests.empty());
    const auto form = MakeForm();
    // The request list was empty a moment ago, so this one request comes from creating the form.
    ASSERT_EQ(FServer.Requests.size(), 1u);
    EXPECT_EQ(FServer.Requests[0].Resource, QStringLiteral("getPlaylistFlatJson.php"));
    EXPECT_TRUE(FMedia.TimerRefreshPlaylist().isActive());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("File Manager"));
    EXPECT_EQ(form->Messages().SkipList(),
              QStringList({QStringLiteral("Downloading"), QStringLiteral("All")}));
}

TEST_F(FileManagementTest, GridAndDetailRowsFollowThePlaylistResponseAndTheCurrentRow)
{
    const auto form = MakeForm();
    // Both files are present, so the completion starts no download.
    for (const char *name : {"a.jpg", "b.mp4"}) {
        // Empty files are enough here. Their names are the last parts of the two urls, and open()
        // creates a file but no folder, so the media folder must already exist.
        QFile file(FMedia.BasePath() + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The two items differ on purpose. The first sends duration and volume as strings, the second
    // as the numbers 20 and 50, and both must come out as text. The second also leaves out most
    // keys, which must give empty cells rather than values left from the first.
    const QByteArray body = R"({"media":[
        {"playlistid":"P1","mediaid":"M1","order":"1","mediaversion":"v1","url":"http://h/a.jpg",
         "duration":"10","volume":"0","type":"image/jpeg","description":"First item",
         "starttime":"08:00","endtime":"18:00","days":"1234567","displaytags":"lobby",
         "mediadags":"dag1","mediatags":"tag1","playlistversion":"pv1",
         "playlistdescription":"Lobby list"},
        {"playlistid":"P2","mediaid":"M2","order":"1","mediaversion":"v2","url":"http://h/b.mp4",
         "duration":20,"volume":50,"type":"video/mp4","description":"Second item",
         "downloaded":"true","locallocation":"/elsewhere/b.mp4"}
    ],"config":{}})";
    // The completion runs inside Deliver, so the grid can be checked right after it without
    // running the event loop.
    ASSERT_TRUE(FServer.Deliver(0, FakeContentServer::Response(200, QStringLiteral("OK"), body)));

    const QTableView &grid = *form->StringGrid2();
    QStringList headers;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        headers << grid.model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers,
              QStringList({"playlistid", "mediaid", "description", "days", "startdate", "starttime",
                           "enddate", "endtime", "mediadags", "mediatags", "downloaded", "locallocation"}));
    ASSERT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(GridRow(grid, 0), QStringList({"P1", "M1", "First item", "1234567", "", "08:00", "", "18:00",
                                             "dag1", "tag1", "", ""}));
    // Even an item that sends "downloaded" and "locallocation" leaves those columns empty.
    EXPECT_EQ(GridRow(grid, 1), QStringList({"P2", "M2", "Second item", "", "", "", "", "", "", "", "", ""}));

    QStringList captions;
    for (int row = 0; row < TFormFileManagement::DetailRowCount; ++row)
        captions << form->DetailCaption(row)->text();
    EXPECT_EQ(captions, QStringList({"Media ID", "Media Version", "Media Type", "Description", "Url",
                                     "Local Location", "Downloaded", "Duration", "Start Date", "Start Time",
                                     "End Date", "End Time", "Volume", "Media Tags", "DisplayTags", "Days",
                                     "Playlist ID", "Playlist Version", "Playlist Description"}));
    // Reads the labels anew on each call, so the same lambda serves the first row, the second row
    // and the cleared state.
    const auto details = [&] {
        QStringList texts;
        for (int row = 0; row < TFormFileManagement::DetailRowCount; ++row)
            texts << form->DetailLabel(row)->text();
        return texts;
    };
    // A new table makes its first row the current record.
    EXPECT_EQ(details(), QStringList({"M1", "v1", "image/jpeg", "First item", "http://h/a.jpg", "", "", "10",
                                      "", "08:00", "", "18:00", "0", "dag1", "lobby", "1234567", "P1", "pv1",
                                      "Lobby list"}));

    // Selecting a row also makes it current, and the details follow. Fields that M2 lacks, such as
    // the start time, must lose the 08:00 shown for M1.
    form->StringGrid2()->selectRow(1);
    EXPECT_EQ(details(), QStringList({"M2", "v2", "video/mp4", "Second item", "http://h/b.mp4", "", "", "20",
                                      "", "", "", "", "50", "", "", "", "P2", "", ""}));

    // The next answer replaces the table as a whole; an empty one clears grid and details.
    FMedia.downloadPlaylist();
    // The first request has been answered, so the module is free to send another; it gets index 1
    // in the fake server's list.
    ASSERT_EQ(FServer.Requests.size(), 2u);
    ASSERT_TRUE(
        FServer.Deliver(1, FakeContentServer::Response(200, QStringLiteral("OK"), R"({"media":[]})")));
    EXPECT_EQ(grid.model()->rowCount(), 0);
    // The expected list holds one empty string for each detail row, so a single label with old
    // text fails the comparison.
    EXPECT_EQ(details(), QStringList(TFormFileManagement::DetailRowCount, QString()));
}

TEST_F(FileManagementTest, GetPlaylistWhileARequestIsUnderWayLogsBothLinesAndSendsNothing)
{
    const auto form = MakeForm();
    ASSERT_EQ(FServer.Requests.size(), 1u); // the creation's request, still unanswered
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Drops what creation and showing logged, so that the comparison below sees only the lines
    // caused by the click.
    FLog.clear();

    QTest::mouseClick(form->Button1(), Qt::LeftButton);

    EXPECT_EQ(FServer.Requests.size(), 1u);
    EXPECT_EQ(form->Messages().Strings(), QStringList({"Getting playlist", "Done getting Playlist"}));
    EXPECT_EQ(FormLog(), QStringList({"FileManagementForm Getting playlist",
                                      "FileManagementForm Done getting Playlist"}));
    // The list above is already complete when the click returns, but the text box is filled later,
    // so this check has to keep trying while events run.
    QTRY_COMPARE(form->Memo1()->toPlainText(), QStringLiteral("Getting playlist\nDone getting Playlist"));

    // Once the answer is in, the button sends again, with the same two lines around it.
    FServer.Deliver(0, FakeContentServer::Response(200, QStringLiteral("OK"), R"({"media":[]})"));
    // The answer has ended the first request, so this click adds a second one, where the earlier
    // click left the count at 1.
    form->Button1()->click();
    EXPECT_EQ(FServer.Requests.size(), 2u);
}

TEST_F(FileManagementTest, ProgressLinesReplaceEachOtherInTheMessageBox)
{
    const auto form = MakeForm();
    // The media module's relay is what the file check and the download thread speak through.
    emit FMedia.LogMessage(QStringLiteral("Adding /media/a.mp4"));
    // Each line that starts with "Downloading" takes the place of the one before it: of 32768,
    // 65536 and 98304 only the last stays, while the "Adding" line is untouched.
    for (int bytes : {32768, 65536, 98304})
        emit FMedia.LogMessage(QStringLiteral("Downloading a.mp4 %1").arg(bytes));
    EXPECT_EQ(form->Messages().Strings(), QStringList({"Adding /media/a.mp4", "Downloading a.mp4 98304"}));
    QTRY_COMPARE(form->Memo1()->toPlainText(),
                 QStringLiteral("Adding /media/a.mp4\nDownloading a.mp4 98304"));

    // "All" is the other word in the skip list, so this line removes the progress line even though
    // the two begin differently.
    form->LogMessage(QStringLiteral("All files downloaded"));
    EXPECT_EQ(form->Messages().Strings(), QStringList({"Adding /media/a.mp4", "All files downloaded"}));

    // Letter case does not matter: "all" clears the earlier state line too.
    form->LogMessage(QStringLiteral("downloading b.mp4 10"));
    form->LogMessage(QStringLiteral("all done"));
    EXPECT_EQ(form->Messages().Strings(), QStringList({"Adding /media/a.mp4", "all done"}));
    QTRY_COMPARE(form->Memo1()->toPlainText(), QStringLiteral("Adding /media/a.mp4\nall done"));
    // The log keeps what the list drops: one "Adding" line, three progress lines, "All files
    // downloaded" and the two lower-case lines make 7. Index 1 is therefore the first progress
    // line, long gone from the box.
    EXPECT_EQ(FormLog().size(), 7);
    EXPECT_EQ(FormLog().at(1), QStringLiteral("FileManagementForm Downloading a.mp4 32768"));
}

// The download thread's failures come through the media module's relay marked as errors: the
// window logs them word for word, as download errors; the rest of the relay is information.
TEST_F(FileManagementTest, RelayedErrorsAreDownloadErrors)
{
    const auto form = MakeForm();
    const TErrorTally tally;
    emit FMedia.LogMessage(QStringLiteral("Adding /media/a.mp4"));
    emit FMedia.LogMessage(QStringLiteral("Error HTTP/1.1 404 Not Found"), TLogSeverity::error);
    emit FMedia.LogMessage(QStringLiteral("Response code not 200 203"), TLogSeverity::error);
    // Sent without a severity, so despite its first word it must not raise the tally: the count of
    // 2 comes from the two messages marked as errors, not from the wording.
    form->LogMessage(QStringLiteral("Error is only a word here"));
    EXPECT_EQ(tally.Errors(TErrorKind::download), 2);
    EXPECT_EQ(tally.Errors(TErrorKind::other), 0);
    // Only the last four lines are compared, which keeps the check independent of anything the
    // form logged earlier.
    EXPECT_EQ(FormLog().mid(FormLog().size() - 4),
              (QStringList{"FileManagementForm Adding /media/a.mp4",
                           "FileManagementForm Error HTTP/1.1 404 Not Found",
                           "FileManagementForm Response code not 200 203",
                           "FileManagementForm Error is only a word here"}));
}

TEST_F(FileManagementTest, MessageBoxIsRefreshedOncePerBurstNotPerMessage)
{
    const auto form = MakeForm();
    // The loop below never returns to the event loop, so all 1000 messages are in the list before
    // the box is refreshed. A refresh for each message would show up here as about 1000 changes
    // instead of at most 2.
    QSignalSpy refreshes(form->Memo1(), &QPlainTextEdit::textChanged);
    for (int bytes = 1; bytes <= 1000; ++bytes)
        form->LogMessage(QStringLiteral("Downloading clip.mp4 %1").arg(bytes));
    QTRY_COMPARE(form->Memo1()->toPlainText(), QStringLiteral("Downloading clip.mp4 1000"));
    EXPECT_LE(refreshes.count(), 2);
}

TEST_F(FileManagementTest, MessageListKeepsTheNewestLinesAndItsStateLine)
{
    const auto form = MakeForm();
    const qsizetype max = TFormFileManagement::MaxMessageLines;
    // Fills the list to just below its limit: max - 10 lines here and the state line after them
    // make max - 9. The 20 lines of the second loop would bring it to max + 11, so the limit is
    // crossed on the way.
    for (qsizetype i = 0; i < max - 10; ++i)
        form->LogMessage(QStringLiteral("Adding %1").arg(i));
    form->LogMessage(QStringLiteral("Downloading f.mp4 5"));
    // Lets the box catch up before the limit is reached, so the later comparison shows that text
    // already displayed is also cut.
    QTRY_COMPARE(form->Memo1()->toPlainText(), form->Messages().Text());
    for (qsizetype i = max - 10; i < max + 10; ++i) {
        form->LogMessage(QStringLiteral("Adding %1").arg(i));
        // Checked after each message, because the list may not exceed the limit even for a moment
        // between two messages.
        ASSERT_LE(form->Messages().Count(), max);
    }
    const QStringList &lines = form->Messages().Strings();
    // Strictly less: dropping one old line for each new one would end at exactly max, so the list
    // has to give up several lines at a time.
    EXPECT_LT(lines.size(), max);
    EXPECT_EQ(lines.last(), QStringLiteral("Adding %1").arg(max + 9));
    EXPECT_EQ(lines.count(QStringLiteral("Downloading f.mp4 5")), 1);
    QTRY_COMPARE(form->Memo1()->toPlainText(), form->Messages().Text());

    // The rebuilt list still knows its state line: the next one replaces it.
    form->LogMessage(QStringLiteral("All files downloaded"));
    EXPECT_EQ(form->Messages().Strings().count(QStringLiteral("Downloading f.mp4 5")), 0);
    EXPECT_EQ(form->Messages().Strings().last(), QStringLiteral("All files downloaded"));
    QTRY_COMPARE(form->Memo1()->toPlainText(), form->Messages().Text());
}

TEST_F(FileManagementTest, PlaceIsReadOnlyFromItsSectionAndWrittenAtTheEnd)
{
    {
        // The inner block destroys the form before the settings are read, because the place is
        // written on destruction.
        const auto form = MakeForm();
        EXPECT_EQ(form->size(), QSize(1021, 480)); // no section: the designed size
        form->move(30, 40);
        form->resize(800, 300);
    }
    const QString ini = IniText();
    EXPECT_TRUE(ini.contains(QStringLiteral("[FormFileManagement]")));
    for (const char *line : {"Left=30", "Top=40", "Width=800", "Height=300"})
        EXPECT_TRUE(ini.contains(QString::fromLatin1(line))) << line;

    const auto again = MakeForm();
    // Nothing is reloaded from disk here: the second form takes its place from the configuration
    // object that the first one wrote to.
    EXPECT_EQ(again->pos(), QPoint(30, 40));
    EXPECT_EQ(again->size(), QSize(800, 300));
}

} // namespace
