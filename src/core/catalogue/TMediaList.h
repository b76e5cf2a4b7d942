#pragma once

#include "catalogue/TMediaElement.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// One playlist: its elements in the order they were added, and its own round-robin cursor.
//
// Ownership: the playlist shares ownership of its elements (std::shared_ptr). Removing an element
// drops the playlist's reference; the element itself goes when its last holder lets go, so a
// player that still shows a dropped element keeps a complete object (TMediaElement.h).
//
// Lookups by MediaID and Order go through an index that maps each identity to its first position,
// so a merge of n rows is not n scans. It answers exactly as the scan from index 0 would: Add
// keeps the first position of a repeated identity, a sweep rebuilds it, and a listed element's
// identity cannot change (TMediaElement::SetMediaID).
class TMediaList final {
public:
    using TElementPtr = std::shared_ptr<TMediaElement>;

    // The ID is fixed for the playlist's life: the catalogue indexes its playlists by it.
    explicit TMediaList(const QString &ID = QString());
    // Drops the elements from the last to the first.
    ~TMediaList();
    TMediaList(const TMediaList &) = delete;
    TMediaList &operator=(const TMediaList &) = delete;
    TMediaList(TMediaList &&) = delete;
    TMediaList &operator=(TMediaList &&) = delete;

    // Appends the element; a null pointer is refused with EOrvError.
    void Add(TElementPtr AElement);
    // The first element, from index 0 on, whose MediaID and Order equal the arguments exactly.
    TElementPtr FindByMediaIDAndOrder(const QString &MediaID, const QString &Order) const;
    // Reads the element under the cursor, resetting a cursor that lies past the end; null for an
    // empty playlist. Throws when the element's FileName fails (its log line needs it).
    TElementPtr GetCurrentElement();
    // Advances the cursor, then reads under the playlist's lock.
    TElementPtr GetNextElement();
    // A value outside the indices stores 0.
    void SetCurrentElement(qint32 value);
    void ResetCurrent() { FCurrentElement = 0; }
    void ResetUsed();
    // Drops every element whose Used is false, walking from the last to the first.
    void ClearNotUsed();
    // The elements' status strings joined by ";". May load pictures and throw (Exists).
    QString GetQueueStatus();
    // One status string per element, in the playlist's own list: valid until the next call.
    const QStringList &GetQueueStatusList();

    const std::vector<TElementPtr> &List() const { return Data; }
    qint32 CurrentElement() const { return FCurrentElement; }
    QRecursiveMutex &Lock() const { return FLock; }
    const QString &ID() const { return FID; }

private:
    using TIdentity = std::pair<QString, QString>;
    void RebuildIndex() const;

    std::vector<TElementPtr> Data;
    qint32 FCurrentElement = 0;
    mutable QRecursiveMutex FLock;
    const QString FID;
    QStringList FQueueStatusList;
    // First position of each (MediaID, Order); rebuilt on the next lookup after a sweep.
    mutable QHash<TIdentity, qsizetype> FIndex;
    mutable bool FIndexValid = false;
};
