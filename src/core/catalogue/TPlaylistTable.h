#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// A cell of the playlist table: null when the item lacks the key or sends JSON null.
using TPlaylistCell = std::optional<QString>;

// The table "Playlist": the rows of the latest playlist response, one per element of its "media"
// array, in array order, one cell per column. Numbers arrive as their decimal text, booleans as
// "true"/"false", nested objects and arrays as compact JSON text. Values are kept whole: the
// declared widths of the columns are descriptive only, nothing is cut.
//
// "downloaded" and "locallocation" are declared calculated columns with nothing calculated into
// them, so they are always null. "mediadags" is filled from the item key of that name; the merge
// never reads it.
class TPlaylistTable final {
public:
    enum TColumn {
        colMediaVersion,
        colMediaID,
        colUrl,
        colDuration,
        colDescription,
        colType,
        colVolume,
        colStartDate,
        colStartTime,
        colEndDate,
        colEndTime,
        colDays,
        colDisplayTags,
        colMediaDags,
        colOrder,
        colPlaylistID,
        colPlaylistVersion,
        colPlaylistDescription,
        colMediaTags,
        colDownloaded,
        colLocalLocation,
        ColumnCount
    };
    using TRow = std::array<TPlaylistCell, ColumnCount>;

    // The column names in declared order; ColumnNames()[col] is the item key of column col.
    static const QStringList &ColumnNames();
    // The index of a column by its exact name, or -1.
    static int ColumnIndex(const QString &name);

    // The rows of a playlist document. Throws EOrvError when the document is not a JSON object
    // with a "media" array: such an answer (an error object, say) must not reach the merge, which
    // would read it as an empty playlist and remove everything. An element of "media" that is not
    // an object gives a row of null cells.
    static TPlaylistTable FromJson(const QJsonDocument &document);
    // As above from the response body; a body that is not JSON throws EOrvError too.
    static TPlaylistTable FromJson(const QByteArray &body);

    int RowCount() const { return static_cast<int>(FRows.size()); }
    const TRow &Row(int index) const { return FRows.at(static_cast<size_t>(index)); }
    const TPlaylistCell &Cell(int row, TColumn column) const { return Row(row)[column]; }
    // A cell as text: a null cell reads as the empty text.
    QString Text(int row, TColumn column) const { return Cell(row, column).value_or(QString()); }
    const std::vector<TRow> &Rows() const { return FRows; }
    void AppendRow(TRow row) { FRows.push_back(std::move(row)); }
    void Clear() { FRows.clear(); }

private:
    std::vector<TRow> FRows;
};
