#include "catalogue/PlaylistMerge.h"

#include "catalogue/FeedConversion.h"
#include "diagnostics/TLogging.h"
#include "platform/MediaFolderNames.h"

#include <QMutexLocker>

#include <memory>

namespace {

using Col = TPlaylistTable::TColumn;

// A date or time cell converts only when it holds something. An empty string is treated as null
// too (the earlier value stays): servers send "" for "no date" as often as null, and failing the
// whole merge for it would block every item behind it.
template <typename Setter>
void setDateTime(const TPlaylistCell &cell, const TLocaleFormats &formats, Setter set)
{
    if (cell && !cell->isEmpty())
        set(FeedConversion::StrToDateTime(*cell, formats));
}

QString joinPath(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return folder;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

namespace PlaylistMerge {

void updateMediaRecord(const TPlaylistTable &table, int row, TMediaElement &element, const QString &basePath,
                       const TLocaleFormats &formats)
{
    const TPlaylistTable::TRow &cells = table.Row(row);
    const auto text = [&cells](Col column) { return cells[column].value_or(QString()); };

    element.SetMediaID(text(Col::colMediaID));
    element.SetVersion(text(Col::colMediaVersion));
    element.SetDuration(FeedConversion::StrToInt(text(Col::colDuration)));
    element.SetDescription(text(Col::colDescription));
    element.SetMediaType(text(Col::colType));
    element.SetVolume(FeedConversion::StrToInt(text(Col::colVolume)));
    setDateTime(cells[Col::colStartDate], formats, [&](double v) { element.SetStartDate(v); });
    setDateTime(cells[Col::colStartTime], formats, [&](double v) { element.SetStartTime(v); });
    setDateTime(cells[Col::colEndDate], formats, [&](double v) { element.SetEndDate(v); });
    setDateTime(cells[Col::colEndTime], formats, [&](double v) { element.SetEndTime(v); });
    element.SetDays(text(Col::colDays));
    element.SetDisplayTags(text(Col::colDisplayTags));
    element.SetMediaTags(text(Col::colMediaTags));
    element.SetOrder(text(Col::colOrder));
    element.SetUsed(true);
    element.SetPlaylistID(text(Col::colPlaylistID));
    element.SetPlaylistVersion(text(Col::colPlaylistVersion));
    element.SetPlaylistDescription(text(Col::colPlaylistDescription));
    element.SetUrl(FeedConversion::PercentDecodeUrl(text(Col::colUrl)));
    const QString name = element.FileName();
    const QString refusal = MediaFolderNames::Refusal(name);
    // Said once for each item that comes to carry such a name, not at every poll.
    if (!refusal.isEmpty() && refusal != element.Refusal())
        TLogging::LogE(
            QStringLiteral("Error Refusing media %1 of playlist %2: its file name %3 is %4 in the media "
                           "folder; it is neither downloaded nor played (%5)")
                .arg(element.MediaID(), element.PlaylistID(), name, refusal, element.Url()),
            TErrorKind::download);
    element.SetRefusal(refusal);
    element.SetLocalLocation(refusal.isEmpty() ? joinPath(basePath, name) : QString());
}

void updatePlaylist(const TPlaylistTable &table, TMediaLists &lists, const QString &basePath,
                    const TLocaleFormats &formats)
{
    QMutexLocker lock(&lists.Lock());
    lists.ResetUsed();
    for (int row = 0; row < table.RowCount(); ++row) {
        const QString playlistID = table.Text(row, Col::colPlaylistID);
        const QString order = table.Text(row, Col::colOrder);
        const QString mediaID = table.Text(row, Col::colMediaID);
        if (const auto found = lists.FindMedia(playlistID, mediaID, order)) {
            updateMediaRecord(table, row, *found, basePath, formats);
        } else {
            // Owned here until it is added: if the row fails, the element goes with this scope.
            auto created = std::make_shared<TMediaElement>();
            updateMediaRecord(table, row, *created, basePath, formats);
            lists.Add(playlistID, std::move(created));
        }
    }
    lists.ClearNotUsed();
}

} // namespace PlaylistMerge
