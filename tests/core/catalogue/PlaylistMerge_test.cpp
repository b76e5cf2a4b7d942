/*
 * Checks how a playlist document becomes a table and how that table is merged into a catalogue of
 * media lists. Small builders turn item descriptions into a JSON document,
 * TPlaylistTable::FromJson reads it into cells of text, and PlaylistMerge::updatePlaylist applies
 * the rows to a TMediaLists, which the tests inspect through FindMedia and layout. The fixture
 * keeps one catalogue for the length of a test, so successive merges show what is added, updated
 * in place, removed or left alone. Tests that count log lines start their LogCapture after any
 * setup merge, so that the setup stays out of the counts.
 */
#include "support/MediaTestSupport.h"

#include "catalogue/PlaylistMerge.h"
#include "monitoring/TErrorTally.h"
#include "platform/EOrvError.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace {

// Serves only for comparing paths as text; the test that needs a real file on disk uses a
// temporary folder instead.
const QString kBase = QStringLiteral("/var/media/Orvanta");

// Gives a row that merges without error, so a test names only the cells it cares about. The media
// ID doubles as the file name: item("A", "a", "1") has a URL that decodes to one ending in
// /files/a.jpg.
QJsonObject item(const QString &playlist, const QString &mediaID, const QString &order,
                 const QJsonObject &extra = {})
{
    QJsonObject o{{"playlistid", playlist},
                  {"mediaid", mediaID},
                  {"order", order},
                  {"duration", "10"},
                  {"volume", 50},
                  {"type", "image/jpeg"},
                  {"url", "https%3A%2F%2Fstore.example%2Ffiles%2F" + mediaID + ".jpg"}};
    // Inserting under an existing key replaces its value, so extra wins over the defaults:
    // {"duration", "7"} takes the place of "10". It can't take a key away; a test that needs one
    // absent removes it afterwards.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Goes through FromJson rather than filling a table by hand, so the merge tests see cells just as
// the parser makes them. An empty array gives a table without rows, which still counts as a
// playlist.
TPlaylistTable table(const QJsonArray &items)
{
    return TPlaylistTable::FromJson(QJsonDocument(QJsonObject{{"media", items}, {"config", QJsonObject{}}}));
}

// "playlist:mediaid/order" per element, playlists in catalogue order.
QStringList layout(const TMediaLists &lists)
{
    QStringList out;
    for (const auto &list : lists.List())
        for (const auto &e : list->List())
            out.append(list->ID() + ":" + e->MediaID() + "/" + e->Order());
    return out;
}

// The catalogue holds a date as days since 30 December 1899 and a time as a fraction of a day. For
// example, 31 January 2024 is 45322, and 18:30 is 18.5 / 24.
double days(int y, int m, int d)
{
    return QDate(1899, 12, 30).daysTo(QDate(y, m, d));
}

// GoogleTest builds a new fixture for each test, so the catalogue starts empty every time, while
// merges within one test build on each other.
class PlaylistMergeTest : public ::testing::Test {
protected:
    // Fixes the locale so the date and time texts don't depend on the machine: "1/31/2024" has to
    // be read month first, and "6:30 PM" with its afternoon mark.
    void SetUp() override { formats = TLocaleFormats::ForLocale("en_US"); }
    void merge(const QJsonArray &items)
    {
        PlaylistMerge::updatePlaylist(table(items), lists, kBase, formats);
    }

    TMediaLists lists;
    TLocaleFormats formats;
};

} // namespace

TEST(PlaylistTable, RowsCellsAndColumns)
{
    // The names must stand in the same order as the column constants, since a constant is used as
    // an index into them.
    const QStringList names = TPlaylistTable::ColumnNames();
    EXPECT_EQ(names.size(), TPlaylistTable::ColumnCount);
    EXPECT_EQ(names.first(), "mediaversion");
    EXPECT_EQ(names[TPlaylistTable::colMediaDags], "mediadags");
    EXPECT_EQ(names.last(), "locallocation");
    EXPECT_EQ(TPlaylistTable::ColumnIndex("playlistid"), TPlaylistTable::colPlaylistID);
    EXPECT_EQ(TPlaylistTable::ColumnIndex("nope"), -1);

    // The middle entry is a bare number, not an object. It must still take up a row, or "m2" would
    // move from index 2 to index 1.
    const QByteArray body = R"({"media":[
        {"mediaid":"m1","duration":10,"volume":-3.5,"description":null,"mediadags":"tag",
         "downloaded":true,"locallocation":"/x","days":[1,2],"order":"2","other":"ignored"},
        7,
        {"mediaid":"m2","url":"a+b"}],
      "config":{"anything":1}})";
    const TPlaylistTable t = TPlaylistTable::FromJson(body);
    ASSERT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colMediaID), QString("m1"));
    // Cells are text whatever JSON type came in: the number 10 becomes "10", and the array of days
    // becomes its compact JSON "[1,2]".
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colDuration), QString("10"));
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colVolume), QString("-3.5"));
    // A null value and a key that was not sent (type, below) both read as no value.
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colDescription), std::nullopt);
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colMediaDags), QString("tag"));
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colDays), QString("[1,2]"));
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colType), std::nullopt);
    // Calculated columns stay empty whatever the item sends.
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colDownloaded), std::nullopt);
    EXPECT_EQ(t.Cell(0, TPlaylistTable::colLocalLocation), std::nullopt);
    // Text turns a missing cell into an empty string, where Cell keeps the difference visible.
    EXPECT_EQ(t.Text(0, TPlaylistTable::colType), "");
    for (const auto &cell : t.Row(1))
        EXPECT_EQ(cell, std::nullopt);
    // The table stores the URL as sent; undoing the percent encoding is left to the merge.
    EXPECT_EQ(t.Text(2, TPlaylistTable::colUrl), "a+b");
}

TEST(PlaylistTable, DocumentsThatAreNotAPlaylist)
{
    // An empty list is a valid answer, while a missing or mistyped one must throw. The difference
    // matters because merging an empty table clears the catalogue, so a broken response must not
    // pass for an empty one.
    EXPECT_EQ(TPlaylistTable::FromJson(QByteArray(R"({"media":[]})")).RowCount(), 0);
    for (const char *body :
         {R"({"config":{}})", R"({"media":{}})", R"({"media":null})", "[]", "42", "<html>oops</html>", ""}) {
        EXPECT_THROW(TPlaylistTable::FromJson(QByteArray(body)), EOrvError) << body;
    }
}

TEST_F(PlaylistMergeTest, RowIsWrittenOntoANewElement)
{
    merge({item("P1", "m1", "3",
                {{"mediaversion", "2024-01-01 10:00"},
                 {"description", "Big+Sale today"},
                 {"type", "Video/MP4"},
                 {"volume", "-4"},
                 {"startdate", "1/31/2024"},
                 {"starttime", "08:00"},
                 {"enddate", "12/31/2024"},
                 {"endtime", "6:30 PM"},
                 {"days", "1111100"},
                 {"displaytags", "lobby"},
                 {"mediatags", "promo"},
                 {"playlistversion", "v7"},
                 {"playlistdescription", "Lobby"},
                 {"url", "https%3A%2F%2Fstore.example%2Ffiles%2F42%2F42_1600000000_poster.jpg"}})});
    const auto e = lists.FindMedia("P1", "m1", "3");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Version(), "2024-01-01 10:00");
    EXPECT_EQ(e->Duration(), 10);
    // The plus sign stays: the description is not URL-decoded, although the url cell of the same
    // row is.
    EXPECT_EQ(e->Description(), "Big+Sale today");
    EXPECT_EQ(e->MediaType(), "Video/MP4");
    // The type is matched without regard to case, while MediaType keeps the spelling that was
    // sent.
    EXPECT_EQ(e->PlayerType(), TPlayerType::ptVideo);
    EXPECT_EQ(e->Volume(), -4);
    EXPECT_DOUBLE_EQ(e->StartDate(), days(2024, 1, 31));
    EXPECT_DOUBLE_EQ(e->StartTime(), 8 / 24.0);
    EXPECT_DOUBLE_EQ(e->EndDate(), days(2024, 12, 31));
    EXPECT_DOUBLE_EQ(e->EndTime(), 18.5 / 24.0);
    EXPECT_EQ(e->Days(), "1111100");
    EXPECT_EQ(e->DisplayTags(), "lobby");
    EXPECT_EQ(e->MediaTags(), "promo");
    EXPECT_TRUE(e->Used());
    EXPECT_EQ(e->PlaylistID(), "P1");
    EXPECT_EQ(e->PlaylistVersion(), "v7");
    EXPECT_EQ(e->PlaylistDescription(), "Lobby");
    EXPECT_EQ(e->Url(), "https://store.example/files/42/42_1600000000_poster.jpg");
    // The local file takes the last segment of the decoded URL, placed directly in the base
    // folder; the "files/42" part is dropped.
    EXPECT_EQ(e->LocalLocation(), kBase + "/42_1600000000_poster.jpg");
}

TEST_F(PlaylistMergeTest, OrderOfPlaylistsAndElementsIsTheOrderOfFirstAppearance)
{
    merge({item("A", "a1", "1"), item("B", "b1", "1"), item("A", "a2", "2")});
    EXPECT_EQ(layout(lists), (QStringList{"A:a1/1", "A:a2/2", "B:b1/1"}));
    // Held across the next merge to prove that the element is the same object afterwards, not an
    // equal copy.
    const auto a1 = lists.FindMedia("A", "a1", "1");
    // A new array order changes nothing; a new item goes to the end of its playlist.
    merge({item("A", "a2", "2"), item("A", "a3", "3"), item("B", "b1", "1"), item("A", "a1", "1")});
    EXPECT_EQ(layout(lists), (QStringList{"A:a1/1", "A:a2/2", "A:a3/3", "B:b1/1"}));
    EXPECT_EQ(lists.FindMedia("A", "a1", "1"), a1); // updated in place
}

TEST_F(PlaylistMergeTest, IdentityIsPlaylistMediaAndOrder)
{
    // The same identity twice: one element with the later row's values.
    // The same media under two orders: two elements.
    merge({item("A", "m", "1", {{"duration", "5"}}), item("A", "m", "1", {{"duration", "7"}}),
           item("A", "m", "2"), item("A", "M", "1")});
    // Media IDs are compared with case, so "m" and "M" under the same order are two elements.
    EXPECT_EQ(layout(lists), (QStringList{"A:m/1", "A:m/2", "A:M/1"}));
    EXPECT_EQ(lists.FindMedia("A", "m", "1")->Duration(), 7);
}

TEST_F(PlaylistMergeTest, AnItemMovingToAnotherPlaylistIsANewElement)
{
    merge({item("A", "a1", "1"), item("A", "x", "2"), item("B", "b1", "1")});
    const auto x = lists.FindMedia("A", "x", "2");
    // The address identifies this element in the log, where its destruction would be reported as
    // "Destroying TMediaElement" and this number.
    const QString number = QString::number(reinterpret_cast<quintptr>(x.get()));
    LogCapture log;
    merge({item("A", "a1", "1"), item("B", "b1", "1"), item("C", "x", "2")});
    EXPECT_EQ(layout(lists), (QStringList{"A:a1/1", "B:b1/1", "C:x/2"}));
    EXPECT_NE(lists.FindMedia("C", "x", "2"), x);
    EXPECT_EQ(lists.FindMedia("A", "x", "2"), nullptr);
    // The shared pointer x keeps the old element alive, so the catalogue can drop it without
    // destroying it. A count above 1 would mean the catalogue still refers to it somewhere.
    EXPECT_EQ(x.use_count(), 1); // only this test still holds the old one
    EXPECT_FALSE(log.Lines.contains("Destroying TMediaElement " + number));
}

TEST_F(PlaylistMergeTest, EmptyArrayEmptiesTheCatalogueAndAnItemWithoutPlaylistHasTheEmptyID)
{
    merge({item("A", "a1", "1"), QJsonObject{{"mediaid", "loose"}, {"duration", 3}, {"volume", 0}}});
    EXPECT_EQ(layout(lists), (QStringList{"A:a1/1", ":loose/"}));
    EXPECT_EQ(lists.FindMedia("", "loose", "")->LocalLocation(), kBase); // no url, no file name
    LogCapture log;
    merge({});
    EXPECT_TRUE(lists.List().empty());
    // Two elements and two lists go: playlist "A" and the one with the empty ID, each holding one
    // element.
    EXPECT_EQ(log.Lines.filter("Destroying TMediaElement ").size(), 2);
    EXPECT_EQ(log.Lines.filter("Destroying TMediaList ").size(), 2);
}

TEST_F(PlaylistMergeTest, DatesThatStopComingKeepTheirEarlierValue)
{
    merge({item("A", "a", "1", {{"startdate", "1/31/2024"}, {"endtime", "10:00"}})});
    // A null and an empty text are both tried, since either may stand for a date that is no longer
    // sent.
    merge({item("A", "a", "1", {{"startdate", QJsonValue::Null}, {"endtime", ""}})});
    const auto e = lists.FindMedia("A", "a", "1");
    EXPECT_DOUBLE_EQ(e->StartDate(), days(2024, 1, 31));
    EXPECT_DOUBLE_EQ(e->EndTime(), 10 / 24.0);
    // An end date that never came stays at 0.
    EXPECT_EQ(e->EndDate(), 0.0);
}

TEST_F(PlaylistMergeTest, UrlsEndingInASlashOrWithOddBytes)
{
    merge({item("A", "page", "1", {{"type", "text/html"}, {"url", "https%3A%2F%2Fsite.example%2Fboard%2F"}}),
           item("A", "odd", "2", {{"url", "http://h/caf%E9%zz.jpg"}})});
    const auto page = lists.FindMedia("A", "page", "1");
    EXPECT_EQ(page->FileName(), "");
    EXPECT_EQ(page->LocalLocation(), kBase);
    EXPECT_FALSE(page->Exists());
    // %E9 alone is not valid UTF-8 and becomes the replacement character; %zz is not a hexadecimal
    // escape and stays as it is.
    EXPECT_EQ(lists.FindMedia("A", "odd", "2")->FileName(), QString("caf") + QChar(0xFFFD) + "%zz.jpg");

    TMediaLists other;
    // A base folder that already ends in a slash must not get a second one before the file name.
    PlaylistMerge::updatePlaylist(table({item("A", "a", "1")}), other, kBase + "/", formats);
    EXPECT_EQ(other.FindMedia("A", "a", "1")->LocalLocation(), kBase + "/a.jpg");
}

// An item whose file would take a name the player keeps in the media folder gets no local file
// (so it is neither fetched nor played, even with the event log right there), one counted error
// naming it, and does not hold up the other rows.
TEST_F(PlaylistMergeTest, AnItemNamedLikeAFileThePlayerKeepsIsRefusedOnce)
{
    // The event log really exists here, so Exists() returning false below comes from the refusal
    // and not from a missing file.
    QTemporaryDir base;
    QFile eventLog(base.filePath(QStringLiteral("playerevent.log")));
    ASSERT_TRUE(eventLog.open(QIODevice::WriteOnly));
    eventLog.write("PLAYING,...\r\n");
    eventLog.close();
    const QJsonArray items{
        item("A", "log", "1",
             {{"type", "video/mp4"}, {"url", "https%3A%2F%2Fcdn.example%2Fx%2Fplayerevent.log"}}),
        item("A", "pic", "2"),
        item("A", "copy", "3", {{"url", "https://cdn.example/playerevent.log.2"}}),
        item("B", "temp", "1", {{"url", "https://cdn.example/files/pic.jpg.dl"}}),
    };
    const TErrorTally tally;
    LogCapture log;
    PlaylistMerge::updatePlaylist(table(items), lists, base.path(), formats);
    // The same rows again: the refusals must not be reported a second time, so the log and the
    // tally below hold 3 errors, not 6.
    PlaylistMerge::updatePlaylist(table(items), lists, base.path(), formats);

    EXPECT_EQ(layout(lists), (QStringList{"A:log/1", "A:pic/2", "A:copy/3", "B:temp/1"}));
    for (const auto &[playlist, mediaID, order] :
         {std::array<const char *, 3>{"A", "log", "1"}, {"A", "copy", "3"}, {"B", "temp", "1"}}) {
        const auto e = lists.FindMedia(playlist, mediaID, order);
        ASSERT_NE(e, nullptr) << mediaID;
        EXPECT_FALSE(e->Refusal().isEmpty()) << mediaID;
        EXPECT_EQ(e->LocalLocation(), QString()) << mediaID;
        EXPECT_FALSE(e->Exists()) << mediaID;
    }
    EXPECT_EQ(lists.FindMedia("A", "pic", "2")->LocalLocation(), base.filePath(QStringLiteral("pic.jpg")));
    EXPECT_TRUE(lists.FindMedia("A", "pic", "2")->Refusal().isEmpty());
    const QStringList errors = log.Lines.filter(QStringLiteral("Error Refusing media "));
    ASSERT_EQ(errors.size(), 3) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors.first(),
              QStringLiteral("Error Refusing media log of playlist A: its file name playerevent.log "
                             "is the event log's name in the media folder; it is neither "
                             "downloaded nor played (https://cdn.example/x/playerevent.log)"));
    EXPECT_EQ(tally.Errors(TErrorKind::download), 3);
    // The same name under another case is the same file on a folder that folds case.
    TMediaLists other;
    // Merged into a catalogue of its own, so the element is new and is judged afresh.
    PlaylistMerge::updatePlaylist(table({item("A", "upper", "1", {{"url", "https://h/PlayerEvent.Log"}})}),
                                  other, base.path(), formats);
    EXPECT_FALSE(other.FindMedia("A", "upper", "1")->Refusal().isEmpty());
}

TEST_F(PlaylistMergeTest, ABadRowStopsTheMergeAndRemovesNothing)
{
    // Each row fails in a different cell. The two URLs look harmless as sent and turn bad only
    // when decoded: %7C is a pipe and %0A a line feed. The absent duration needs the lambda
    // because item can add or replace keys but not remove them.
    const struct {
        const char *what;
        QJsonObject bad;
    } cases[] = {
        {"absent duration",
         [] {
             QJsonObject o = item("B", "new", "1");
             o.remove("duration");
             return o;
         }()},
        {"empty duration", item("B", "new", "1", {{"duration", ""}})},
        {"text volume", item("B", "new", "1", {{"volume", "loud"}})},
        {"bad date", item("B", "new", "1", {{"enddate", "2024-13-45"}})},
        {"pipe in url", item("B", "new", "1", {{"url", "http%3A%2F%2Fh%2Fa%7Cb.jpg"}})},
        {"control in url", item("B", "new", "1", {{"url", "http://h/a%0Ab.jpg"}})},
    };
    for (const auto &c : cases) {
        // A fresh catalogue for each case, since a failed merge leaves its earlier rows behind.
        TMediaLists catalogue;
        PlaylistMerge::updatePlaylist(table({item("A", "old", "1"), item("A", "kept", "2")}), catalogue,
                                      kBase, formats);
        LogCapture log;
        EXPECT_THROW(
            PlaylistMerge::updatePlaylist(table({item("A", "kept", "2", {{"duration", "99"}}),
                                                 item("C", "fresh", "1"), c.bad, item("D", "behind", "1")}),
                                          catalogue, kBase, formats),
            EOrvError)
            << c.what;
        // Rows before the bad one applied (new element included), "old" not swept, nothing behind.
        EXPECT_EQ(layout(catalogue), (QStringList{"A:old/1", "A:kept/2", "C:fresh/1"})) << c.what;
        // The row ahead of the bad one was applied in full; a failed merge is not rolled back.
        EXPECT_EQ(catalogue.FindMedia("A", "kept", "2")->Duration(), 99) << c.what;
        // The element built for the bad row was discarded.
        EXPECT_EQ(log.Lines.filter("Creating TMediaElement ").size(), 2) << c.what;
        // Two elements were created, "fresh" and the one for the bad row, and one destroyed, which
        // leaves just "fresh" as an addition.
        EXPECT_EQ(log.Lines.filter("Destroying TMediaElement ").size(), 1) << c.what;
        // The exception must release the catalogue's lock on its way out, or the next user of the
        // catalogue would wait for it forever.
        EXPECT_TRUE(LockIsFree(catalogue.Lock())) << c.what;
    }
}

TEST_F(PlaylistMergeTest, AFailingRowKeepsWhatItWroteBeforeTheFailingStep)
{
    merge({item("A", "a", "1", {{"duration", "5"}, {"volume", "1"}, {"type", "image/png"}})});
    // Only the volume is bad. The new duration and type still arrive, so both are written before
    // the volume is converted, and the volume keeps its earlier 1. Changing the order of those
    // steps in the merge changes what this test sees.
    EXPECT_THROW(merge({item("A", "a", "1", {{"duration", "8"}, {"volume", "x"}, {"type", "video/mp4"}})}),
                 EOrvError);
    const auto e = lists.FindMedia("A", "a", "1");
    EXPECT_EQ(e->Duration(), 8);
    EXPECT_EQ(e->PlayerType(), TPlayerType::ptVideo);
    EXPECT_EQ(e->Volume(), 1);
    // The next good response is merged afresh.
    merge({item("A", "a", "1")});
    // Read through the pointer taken before this merge, so it also shows that the half-written
    // element was updated in place; 50 is the default volume from item.
    EXPECT_EQ(e->Volume(), 50);
}
