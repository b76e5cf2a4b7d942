/*
 * Holds the playlists in the order they were first added and deals out their elements in a
 * two-level round robin: FCurrentElement picks the playlist, then that playlist's own cursor picks
 * the element. A merge calls ResetUsed, then FindMedia or Add for each row, then ClearNotUsed.
 * FListIndex finds a playlist by ID through a plain pointer to an object that Data owns, so the
 * two must change together.
 */
#include "catalogue/TMediaLists.h"

#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <algorithm>

TMediaLists::TMediaLists()
{
    TLogging::Send(QStringLiteral("Creating TMediaLists ") +
                   QString::number(reinterpret_cast<quintptr>(this)));
}

TMediaLists::~TMediaLists()
{
    TLogging::Send(QStringLiteral("Destroying TMediaLists ") +
                   QString::number(reinterpret_cast<quintptr>(this)));
    // Popping from the back fixes the order of destruction, last playlist first, which a vector's
    // own destructor does not promise.
    while (!Data.empty())
        Data.pop_back();
}

void TMediaLists::Add(const QString &ID, TElementPtr AElement)
{
    // Refused before a playlist is made for it, so no empty playlist is left behind.
    if (!AElement)
        throw EOrvError(QStringLiteral("TMediaLists.Add without an element"));
    TMediaList *list = MediaListByID(ID);
    if (!list) {
        auto created = std::make_unique<TMediaList>(ID);
        list = created.get();
        // The pointer stays good when Data grows: only the unique_ptr moves, not the playlist.
        FListIndex.insert(ID, list);
        Data.push_back(std::move(created));
    }
    list->Add(std::move(AElement));
}

TMediaList *TMediaLists::MediaListByID(const QString &ID) const
{
    return FListIndex.value(ID, nullptr);
}

TMediaLists::TElementPtr TMediaLists::FindMedia(const QString &PlaylistID, const QString &MediaID,
                                                const QString &Order) const
{
    const TMediaList *list = MediaListByID(PlaylistID);
    return list ? list->FindByMediaIDAndOrder(MediaID, Order) : nullptr;
}

TMediaLists::TElementPtr TMediaLists::GetNextElement()
{
    qint64 total = 0;
    for (const auto &list : Data)
        total += static_cast<qint64>(list->List().size());
    if (total <= 0)
        return nullptr;
    // Playlists take equal turns whatever their length. With A holding a1 and a2, B holding b1 and
    // all cursors at 0, four calls give b1, a2, b1, a1.
    ++FCurrentElement;
    if (FCurrentElement > static_cast<qint64>(Data.size()) - 1 || FCurrentElement < 0)
        FCurrentElement = 0;
    return Data[static_cast<size_t>(FCurrentElement)]->GetNextElement();
}

std::vector<TMediaLists::TElementPtr> TMediaLists::UpcomingElements(qsizetype count) const
{
    // The cursors GetNextElement would move, on copies, by the same rules.
    std::vector<TElementPtr> upcoming;
    qint64 total = 0;
    for (const auto &list : Data)
        total += static_cast<qint64>(list->List().size());
    if (total <= 0)
        return upcoming;
    qint64 current = FCurrentElement;
    std::vector<qint64> cursors;
    for (const auto &list : Data)
        cursors.push_back(list->CurrentElement());
    const qint64 lastList = static_cast<qint64>(Data.size()) - 1;
    for (qsizetype i = 0; i < count; ++i) {
        if (++current > lastList || current < 0)
            current = 0;
        const std::vector<TElementPtr> &elements = Data[static_cast<size_t>(current)]->List();
        qint64 &cursor = cursors[static_cast<size_t>(current)];
        if (++cursor > static_cast<qint64>(elements.size()) - 1 || cursor < 0)
            cursor = 0;
        // An empty playlist still uses up its turn, as a null entry, so positions match the coming
        // GetNextElement calls.
        upcoming.push_back(elements.empty() ? nullptr : elements[static_cast<size_t>(cursor)]);
    }
    return upcoming;
}

void TMediaLists::SetCurrentElement(qint32 value)
{
    const auto last = static_cast<qint64>(Data.size()) - 1;
    // An empty catalogue makes last -1, so every value stores 0.
    FCurrentElement = (value > last || value < 0) ? 0 : value;
}

bool TMediaLists::SetCursorTo(const TMediaElement &element)
{
    for (size_t list = 0; list < Data.size(); ++list) {
        // Held until the cursor is set, so the position found still fits the list.
        QMutexLocker lock(&Data[list]->Lock());
        const std::vector<TElementPtr> &elements = Data[list]->List();
        const auto found = std::find_if(elements.begin(), elements.end(),
                                        [&](const TElementPtr &e) { return e.get() == &element; });
        if (found == elements.end())
            continue;
        // GetNextElement advances before it reads, so the next call goes on from this element.
        FCurrentElement = static_cast<qint32>(list);
        Data[list]->SetCurrentElement(static_cast<qint32>(found - elements.begin()));
        return true;
    }
    return false;
}

// Rewinds the playlists' own cursors only; FCurrentElement stays, so the turn among playlists
// carries on.
void TMediaLists::ResetCurrent()
{
    for (const auto &list : Data)
        list->ResetCurrent();
}

void TMediaLists::ResetUsed()
{
    for (const auto &list : Data)
        list->ResetUsed();
}

void TMediaLists::ClearNotUsed()
{
    // Walking backwards, an erase shifts only playlists already visited.
    for (auto i = static_cast<qint64>(Data.size()) - 1; i >= 0; --i) {
        auto &list = Data[static_cast<size_t>(i)];
        list->ClearNotUsed();
        if (list->List().empty()) {
            // Must come before the erase, which destroys the playlist whose ID is read here.
            FListIndex.remove(list->ID());
            Data.erase(Data.begin() + i);
        }
    }
}

QString TMediaLists::GetQueueStatus()
{
    QString text;
    for (const auto &list : Data)
        text += list->GetQueueStatus();
    return text;
}

// The reference is to a member that the next call refills.
const QStringList &TMediaLists::GetQueueStatusList()
{
    FQueueStatusList.clear();
    for (const auto &list : Data)
        FQueueStatusList.append(list->GetQueueStatusList());
    return FQueueStatusList;
}
