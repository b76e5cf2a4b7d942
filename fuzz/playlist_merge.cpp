// The playlist answer from the content server: its body through the playlist table into the merge
// into the catalogue, merged twice (the second time every row finds its element) and then with the
// first half of its rows (the rest is swept). After each merge the catalogue must be consistent;
// the date cells are also read with two more regional settings than the merge's own.
#include "FuzzSupport.h"

#include "catalogue/FeedConversion.h"
#include "catalogue/PlaylistMerge.h"
#include "platform/EOrvError.h"

#include <QSet>

#include <set>
#include <tuple>

namespace {

using FuzzSupport::Check;
using Col = TPlaylistTable::TColumn;

const QString kBase = QStringLiteral("/var/media/Orvanta");

struct TFormats {
    TLocaleFormats Us = TLocaleFormats::ForLocale(QStringLiteral("en_US"));
    TLocaleFormats German = TLocaleFormats::ForLocale(QStringLiteral("de_DE"));
    // Its short date format ends in the date separator ("yyyy. MM. dd.").
    TLocaleFormats Hungarian = TLocaleFormats::ForLocale(QStringLiteral("hu_HU"));
};

const TFormats &formats()
{
    static const TFormats all;
    return all;
}

using TIdentity = std::tuple<QString, QString, QString>;

TIdentity identity(const TPlaylistTable &table, int row)
{
    return {table.Text(row, Col::colPlaylistID), table.Text(row, Col::colMediaID),
            table.Text(row, Col::colOrder)};
}

// What holds after every merge, whole or stopped by a row: no empty playlist, each playlist found
// by its ID and holding only elements of that ID, every element listed once and its local file
// directly inside the media folder.
void checkCatalogue(const TMediaLists &lists)
{
    QSet<QString> ids;
    for (const auto &list : lists.List()) {
        Check(!list->List().empty(), "empty playlist kept", list->ID());
        Check(lists.MediaListByID(list->ID()) == list.get(), "playlist not found by its ID", list->ID());
        Check(!ids.contains(list->ID()), "two playlists with one ID", list->ID());
        ids.insert(list->ID());
        for (const auto &element : list->List()) {
            Check(element->PlaylistID() == list->ID(), "element in another ID's playlist",
                  element->PlaylistID());
            Check(list->FindByMediaIDAndOrder(element->MediaID(), element->Order()) == element,
                  "element not found by its identity, or listed twice", element->MediaID());
            const QString name = element->LocalLocation().mid(kBase.size());
            Check(element->LocalLocation().startsWith(kBase) &&
                      (name.isEmpty() || name.lastIndexOf(u'/') == 0),
                  "local file outside the media folder", element->LocalLocation());
        }
    }
}

// After a merge that went through: exactly one used element per distinct identity of the table.
void checkComplete(const TPlaylistTable &table, const TMediaLists &lists)
{
    std::set<TIdentity> identities;
    for (int row = 0; row < table.RowCount(); ++row) {
        identities.insert(identity(table, row));
        const auto [playlist, mediaID, order] = identity(table, row);
        Check(lists.FindMedia(playlist, mediaID, order) != nullptr, "row without its element", mediaID);
    }
    qsizetype elements = 0;
    for (const auto &list : lists.List()) {
        elements += static_cast<qsizetype>(list->List().size());
        for (const auto &element : list->List())
            Check(element->Used(), "unused element kept", element->MediaID());
    }
    Check(static_cast<size_t>(elements) == identities.size(),
          "element count differs from the table's identities");
}

void merge(const TPlaylistTable &table, TMediaLists &lists)
{
    try {
        PlaylistMerge::updatePlaylist(table, lists, kBase, formats().Us);
    } catch (const EOrvError &) {
        checkCatalogue(lists); // a row that cannot be written stops the merge by design
        return;
    }
    checkCatalogue(lists);
    checkComplete(table, lists);
}

// The date and time cells with the other regional settings; a text that is no date is fine.
void readDates(const TPlaylistTable &table)
{
    for (int row = 0; row < table.RowCount(); ++row)
        for (const Col column : {Col::colStartDate, Col::colStartTime, Col::colEndDate, Col::colEndTime})
            for (const TLocaleFormats *regional : {&formats().German, &formats().Hungarian})
                try {
                    FeedConversion::StrToDateTime(table.Text(row, column), *regional);
                } catch (const EOrvError &) {
                }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::SetUp();
    formats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TPlaylistTable table;
    try {
        table = TPlaylistTable::FromJson(
            QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    } catch (const EOrvError &) {
        return 0; // not a playlist document: refused before the merge by design
    }
    readDates(table);
    TMediaLists lists;
    merge(table, lists);
    merge(table, lists);
    TPlaylistTable firstHalf;
    for (int row = 0; row < table.RowCount() / 2; ++row)
        firstHalf.AppendRow(table.Row(row));
    merge(firstHalf, lists);
    return 0;
}
