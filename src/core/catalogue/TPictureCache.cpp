#include "catalogue/TPictureCache.h"

#include <algorithm>

TPictureCache::TPictureCache(qint64 budgetBytes) : FBudget(std::max<qint64>(0, budgetBytes)) {}

qint64 TPictureCache::BudgetFor(int settingMB, qint64 physicalBytes)
{
    if (settingMB > 0)
        return qint64(settingMB) << 20;
    return std::clamp(physicalBytes / 128, MinimumBudget, MaximumBudget);
}

std::list<TPictureCache::TEntry>::iterator TPictureCache::Locate(const TKey &key)
{
    return std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry &e) { return e.Key == key; });
}

bool TPictureCache::Contains(const QString &path, QSize area) const
{
    const TKey key{path, area};
    return std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry &e) { return e.Key == key; });
}

QImage TPictureCache::Find(const QString &path, QSize area)
{
    const auto it = Locate({path, area});
    if (it == FEntries.end())
        return {};
    FEntries.splice(FEntries.begin(), FEntries, it);
    return it->Picture;
}

void TPictureCache::Insert(const QString &path, QSize area, const QImage &picture)
{
    const TKey key{path, area};
    if (const auto it = Locate(key); it != FEntries.end()) {
        FUsed -= it->Picture.sizeInBytes();
        FEntries.erase(it);
    }
    FEntries.push_front({key, picture});
    FUsed += picture.sizeInBytes();
    Trim();
}

void TPictureCache::Pin(TPin pin, const QString &path, QSize area)
{
    FPins[size_t(pin)] = TKey{path, area};
    Trim();
}

bool TPictureCache::Pinned(const TKey &key) const
{
    return std::any_of(FPins.begin(), FPins.end(), [&](const auto &pin) { return pin && *pin == key; });
}

void TPictureCache::Trim()
{
    // From the least recently used end; the pinned ones are stepped over.
    for (auto it = FEntries.end(); FUsed > FBudget && it != FEntries.begin();) {
        --it;
        if (Pinned(it->Key))
            continue;
        FUsed -= it->Picture.sizeInBytes();
        it = FEntries.erase(it);
    }
}
