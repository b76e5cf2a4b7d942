#pragma once

#include "catalogue/TPlaylistTable.h"

#include <QAbstractTableModel>

// The file manager's grid over the playlist table: one row per table row, the grid's columns in
// the order the operator knows them, headed by the column names. Read-only. Holds its own copy of
// the table (the rows are implicitly shared strings, so a copy is cheap), so it never looks at a
// table that the media module is replacing.
class TPlaylistTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlaylistTableModel)

public:
    explicit TPlaylistTableModel(QObject *parent = nullptr);

    // The grid's columns are, in order: "playlistid", "mediaid", "description", "days",
    // "startdate", "starttime", "enddate", "endtime", "mediadags", "mediatags", "downloaded",
    // "locallocation". A section's width in characters, or 0 where the grid keeps its default.
    static int GridColumnWidth(int section);

    const TPlaylistTable &Table() const { return FTable; }
    void SetTable(const TPlaylistTable &table);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TPlaylistTable FTable;
};
