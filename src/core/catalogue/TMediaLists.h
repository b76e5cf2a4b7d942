#pragma once

#include "catalogue/TMediaList.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The catalogue: the playlists in the order their IDs first appeared, and the catalogue cursor
// that lets the playlists take turns.
//
// Ownership: the catalogue owns its playlists (std::unique_ptr, dropped from the last to the
// first); playlists share their elements with whoever else holds one (TMediaList.h).
//
// Locking: no operation here takes Lock itself. The merge, the download scan and the scheduler take
// it around their work; it is re-entrant because the scheduler can run nested in itself. When both
// are held, the catalogue lock comes before a playlist's lock.
class TMediaLists final {
public:
    using TElementPtr = TMediaList::TElementPtr;

    TMediaLists();
    ~TMediaLists();
    TMediaLists(const TMediaLists &) = delete;
    TMediaLists &operator=(const TMediaLists &) = delete;
    TMediaLists(TMediaLists &&) = delete;
    TMediaLists &operator=(TMediaLists &&) = delete;

    // Appends the element to the playlist with that ID, creating the playlist at the end of the
    // catalogue when there is none.
    void Add(const QString &ID, TElementPtr AElement);
    // The first playlist whose ID equals the argument exactly; null when none.
    TMediaList *MediaListByID(const QString &ID) const;
    TElementPtr FindMedia(const QString &PlaylistID, const QString &MediaID, const QString &Order) const;
    // Moves to the next playlist (wrapping) and takes its next element; null, with the cursor left
    // alone and nothing logged, when the catalogue holds no element.
    TElementPtr GetNextElement();
    // What the next `count` GetNextElement calls would return, in order (a null where one would
    // return null), without moving a cursor or logging: the player's look-ahead.
    std::vector<TElementPtr> UpcomingElements(qsizetype count) const;
    // A value outside the playlist indices stores 0.
    void SetCurrentElement(qint32 value);
    // Both cursors to `element`, as if GetNextElement had just returned it, so that the next call
    // takes what comes after it; false, with the cursors left alone, when no playlist holds it.
    // Takes the playlist's lock; the caller holds the catalogue's.
    bool SetCursorTo(const TMediaElement &element);
    // Every playlist's cursor to 0; the catalogue cursor stays.
    void ResetCurrent();
    void ResetUsed();
    // Sweeps every playlist, then drops the playlists left empty (from the last to the first).
    void ClearNotUsed();
    // The playlists' texts concatenated with nothing between them.
    QString GetQueueStatus();
    // All status strings of all playlists, in the catalogue's own list: valid until the next call.
    const QStringList &GetQueueStatusList();

    const std::vector<std::unique_ptr<TMediaList>> &List() const { return Data; }
    qint32 CurrentElement() const { return FCurrentElement; }
    QRecursiveMutex &Lock() const { return FLock; }

private:
    std::vector<std::unique_ptr<TMediaList>> Data;
    qint32 FCurrentElement = 0;
    mutable QRecursiveMutex FLock;
    QStringList FQueueStatusList;
    // The playlist of each ID, for MediaListByID. Exact because Add creates a playlist only for an
    // ID that has none and a playlist's ID never changes.
    QHash<QString, TMediaList *> FListIndex;
};
