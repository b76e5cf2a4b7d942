/*
 * Keeps media elements in order, with a cursor that walks them in a loop. GetNextElement steps the
 * cursor, and GetCurrentElement wraps it to the start once it has passed the end. To prune the
 * list, ResetUsed clears the marks, the elements to keep are marked as used, and ClearNotUsed
 * drops the rest.
 */
#include "media/TMediaList.h"

#include "logging/TLogging.h"
#include "platform/EOrvError.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>

TMediaList::TMediaList()
{
    TLogging::Send(QStringLiteral("Creating TMediaList ")
                   + QString::number(reinterpret_cast<quintptr>(this)));
}

TMediaList::~TMediaList()
{
    TLogging::Send(QStringLiteral("Destroying TMediaList ")
                   + QString::number(reinterpret_cast<quintptr>(this)));
    // Releases from last to first, as ClearNotUsed does; the vector's own destructor promises no
    // order.
    while (!Data.empty())
        Data.pop_back();
}

void TMediaList::Add(TElementPtr AElement)
{
    // The other methods dereference elements without a test, so null must be kept out here.
    if (!AElement)
        throw EOrvError(QStringLiteral("TMediaList.Add without an element"));
    Data.push_back(std::move(AElement));
}

TMediaList::TElementPtr TMediaList::FindByMediaIDAndOrder(const QString &MediaID,
                                                          const QString &Order) const
{
    // With duplicates the first match in list order wins.
    for (const TElementPtr &element : Data) {
        if (element->MediaID() == MediaID && element->Order() == Order)
            return element;
    }
    return nullptr;
}

TMediaList::TElementPtr TMediaList::GetCurrentElement()
{
    // Signed on purpose: an empty list gives -1, which even a cursor of 0 exceeds.
    const auto last = static_cast<qint64>(Data.size()) - 1;
    // A negative cursor cannot come from SetCurrentElement; the test keeps the index read safe
    // whatever happens.
    if (FCurrentElement > last || FCurrentElement < 0) {
        TLogging::Send(QStringLiteral("Current Index At End Resetting"));
        FCurrentElement = 0;
    }
    // After the reset this holds only for an empty list, 0 being greater than -1.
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
    // May step past the end; GetCurrentElement puts that right. With three elements, cursor 2
    // becomes 3, is reset to 0, and the first element is returned.
    ++FCurrentElement;
    QMutexLocker lock(&FLock);
    return GetCurrentElement();
}

void TMediaList::SetCurrentElement(qint32 value)
{
    const auto last = static_cast<qint64>(Data.size()) - 1;
    // Out-of-range values select the first element: with three elements, both 3 and -1 give 0.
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
    const auto firstDropped = std::stable_partition(Data.begin(), Data.end(),
                                                    [](const TElementPtr &e) { return e->Used(); });
    std::move(firstDropped, Data.end(), std::back_inserter(dropped));
    // The cursor keeps its number; if it now lies past the end, the next GetCurrentElement wraps
    // it.
    Data.erase(firstDropped, Data.end());
    while (!dropped.empty())
        dropped.pop_back();
}

QString TMediaList::GetQueueStatus()
{
    QString text;
    QMutexLocker lock(&FLock);
    for (const TElementPtr &element : Data) {
        if (!text.isEmpty())
            text += u';';
        text += element->StatusString();
    }
    return text;
}

// The reference is to a member refilled on each call, so a caller that wants to keep a list has to
// copy it.
const QStringList &TMediaList::GetQueueStatusList()
{
    FQueueStatusList.clear();
    QMutexLocker lock(&FLock);
    for (const TElementPtr &element : Data)
        FQueueStatusList.append(element->StatusString());
    return FQueueStatusList;
}
