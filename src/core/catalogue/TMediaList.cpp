/*
 * Keeps one playlist's elements in order, finds them by identity and hands them out in rotation. A
 * merge runs ResetUsed, then updates or adds elements through FindByMediaIDAndOrder and Add, and
 * ends with ClearNotUsed. Adding and sweeping leave the playback cursor alone, so
 * GetCurrentElement checks it against the present size. FListings follows membership in Data, and
 * TMediaElement refuses identity changes while it is above zero.
 */
#include "catalogue/TMediaList.h"

#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>

TMediaList::TMediaList(const QString &ID) : FID(ID)
{
    TLogging::Send(QStringLiteral("Creating TMediaList ") +
                   QString::number(reinterpret_cast<quintptr>(this)));
}

TMediaList::~TMediaList()
{
    TLogging::Send(QStringLiteral("Destroying TMediaList ") +
                   QString::number(reinterpret_cast<quintptr>(this)));
    while (!Data.empty()) {
        --Data.back()->FListings;
        Data.pop_back();
    }
}

void TMediaList::Add(TElementPtr AElement)
{
    if (!AElement)
        throw EOrvError(QStringLiteral("TMediaList.Add without an element"));
    // A stale index is left alone, since the next lookup rebuilds it whole. In a valid one the
    // position is the size before the append, so a third element gets 2.
    if (FIndexValid) {
        TIdentity identity(AElement->MediaID(), AElement->Order());
        if (!FIndex.contains(identity))
            FIndex.insert(std::move(identity), static_cast<qsizetype>(Data.size()));
    }
    ++AElement->FListings;
    Data.push_back(std::move(AElement));
}

void TMediaList::RebuildIndex() const
{
    FIndex.clear();
    FIndex.reserve(static_cast<qsizetype>(Data.size()));
    // Inserting an equal key replaces its value, so walking backwards lets the lowest position
    // win: for identities X, Y, X, the entry for X is set to 2 and then to 0.
    for (auto i = static_cast<qsizetype>(Data.size()) - 1; i >= 0; --i) {
        const TMediaElement &element = *Data[static_cast<size_t>(i)];
        FIndex.insert(TIdentity(element.MediaID(), element.Order()), i); // the earliest stays
    }
    FIndexValid = true;
}

TMediaList::TElementPtr TMediaList::FindByMediaIDAndOrder(const QString &MediaID, const QString &Order) const
{
    if (!FIndexValid)
        RebuildIndex();
    const auto found = FIndex.constFind(TIdentity(MediaID, Order));
    return found == FIndex.constEnd() ? nullptr : Data[static_cast<size_t>(*found)];
}

TMediaList::TElementPtr TMediaList::GetCurrentElement()
{
    const auto last = static_cast<qint64>(Data.size()) - 1;
    // A negative cursor cannot come from SetCurrentElement; the test keeps the index read safe
    // whatever happens.
    if (FCurrentElement > last || FCurrentElement < 0) {
        TLogging::Send(QStringLiteral("Current Index At End Resetting"));
        FCurrentElement = 0;
    }
    // After the reset above this holds only for an empty playlist, where last is -1.
    if (FCurrentElement > last) {
        TLogging::Send(QStringLiteral("Empty media list returning nil"));
        return nullptr;
    }
    const TElementPtr &element = Data[static_cast<size_t>(FCurrentElement)];
    TLogging::Send(QString::asprintf("Returning element %d -> %s", FCurrentElement,
                                     qUtf8Printable(element->FileName())));
    return element;
}

TMediaList::TElementPtr TMediaList::GetNextElement()
{
    // Moving before reading means that a cursor at 0 yields index 1 first: three elements come out
    // as 1, 2, 0.
    ++FCurrentElement;
    QMutexLocker lock(&FLock);
    return GetCurrentElement();
}

void TMediaList::SetCurrentElement(qint32 value)
{
    const auto last = static_cast<qint64>(Data.size()) - 1;
    FCurrentElement = (value > last || value < 0) ? 0 : value;
}

void TMediaList::ResetUsed()
{
    for (const TElementPtr &element : Data)
        element->SetUsed(false);
}

void TMediaList::ClearNotUsed()
{
    // One pass that keeps the survivors in place (erasing one by one would be quadratic when a
    // feed drops a long playlist), then the dropped ones are let go from the last to the first.
    std::vector<TElementPtr> dropped;
    const auto firstDropped =
        std::stable_partition(Data.begin(), Data.end(), [](const TElementPtr &e) { return e->Used(); });
    std::move(firstDropped, Data.end(), std::back_inserter(dropped));
    Data.erase(firstDropped, Data.end());
    // Survivors may have moved to lower positions; when nothing was dropped, the index still
    // holds.
    if (!dropped.empty())
        FIndexValid = false;
    while (!dropped.empty()) {
        --dropped.back()->FListings;
        dropped.pop_back();
    }
}

QString TMediaList::GetQueueStatus()
{
    QString text;
    QMutexLocker lock(&FLock);
    for (const TElementPtr &element : Data) {
        // A status string ends in [D] or [P], so text is empty only before the first element.
        if (!text.isEmpty())
            text += u';';
        text += element->StatusString();
    }
    return text;
}

const QStringList &TMediaList::GetQueueStatusList()
{
    FQueueStatusList.clear();
    QMutexLocker lock(&FLock);
    for (const TElementPtr &element : Data)
        FQueueStatusList.append(element->StatusString());
    return FQueueStatusList;
}
