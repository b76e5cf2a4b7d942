/*
 * Presents a playlist table to Qt views as a read-only model. The Grid array ties each view
 * section to a table column and a width, and cells, headers, column count and widths are all
 * looked up through it, so they stay in step. SetTable swaps the content inside a model reset,
 * which makes attached views read everything again.
 */
#include "windows/TPlaylistTableModel.h"

#include <array>

namespace {

struct TGridColumn {
    TPlaylistTable::TColumn Column;
    int Width; // characters; 0: the grid's default
};

// The position here is the section number in the view, so moving an entry moves its column. The 12
// must follow the number of entries: too high a number would leave zero-filled columns at the end.
constexpr std::array<TGridColumn, 12> Grid{{
    {TPlaylistTable::colPlaylistID, 0},
    {TPlaylistTable::colMediaID, 20},
    {TPlaylistTable::colDescription, 30},
    {TPlaylistTable::colDays, 10},
    {TPlaylistTable::colStartDate, 10},
    {TPlaylistTable::colStartTime, 10},
    {TPlaylistTable::colEndDate, 10},
    {TPlaylistTable::colEndTime, 10},
    {TPlaylistTable::colMediaDags, 20},
    {TPlaylistTable::colMediaTags, 20},
    {TPlaylistTable::colDownloaded, 0},
    {TPlaylistTable::colLocalLocation, 0},
}};

} // namespace

TPlaylistTableModel::TPlaylistTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

int TPlaylistTableModel::GridColumnWidth(int section)
{
    return section >= 0 && section < static_cast<int>(Grid.size()) ? Grid[static_cast<size_t>(section)].Width
                                                                   : 0;
}

void TPlaylistTableModel::SetTable(const TPlaylistTable &table)
{
    beginResetModel();
    FTable = table;
    endResetModel();
}

int TPlaylistTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children; without the 0 for a valid parent, views that walk trees would find
    // rows nested under cells.
    return parent.isValid() ? 0 : FTable.RowCount();
}

int TPlaylistTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Grid.size());
}

QVariant TPlaylistTableModel::data(const QModelIndex &index, int role) const
{
    // checkIndex also refuses indexes of another model or out of range, so the Grid lookup below
    // stays within 0 to 11.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return FTable.Text(index.row(), Grid[static_cast<size_t>(index.column())].Column);
}

QVariant TPlaylistTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(Grid.size()))
        return TPlaylistTable::ColumnNames().at(Grid[static_cast<size_t>(section)].Column);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TPlaylistTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
