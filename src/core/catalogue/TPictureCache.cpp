#include "catalogue/TPictureCache.h"

#include <QFileInfo>

#include <algorithm>

TPictureCache::TPictureCache(qint64 budgetBytes) : FBudget(std::max<qint64>(0, budgetBytes)) {}

qint64 TPictureCache::BudgetFor(int settingMB, qint64 physicalBytes)
{
    if (settingMB > 0)
        return qint64(settingMB) << 20;
    return std::clamp(physicalBytes / 128, MinimumBudget, MaximumBudget);
}

TPictureCache::TFileStamp TPictureCache::TFileStamp::Of(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? TFileStamp{info.lastModified().toMSecsSinceEpoch(), info.size()} : TFileStamp{};
}

std::list<TPictureCache::TEntry>::iterator TPictureCache::Locate(const TKey &key)
{
    return std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry &e) { return e.Key == key; });
}

bool TPictureCache::Contains(const TKey &key) const
{
    return std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry &e) { return e.Key == key; });
}

QImage TPictureCache::Find(const TKey &key)
{
    const auto it = Locate(key);
    if (it == FEntries.end())
        return {};
    FEntries.splice(FEntries.begin(), FEntries, it);
    return it->Picture;
}

void TPictureCache::Insert(const TKey &key, const QImage &picture)
{
    const auto sameFile = [&](const TEntry &e) { return e.Key.Path == key.Path && e.Key.Area == key.Area; };
    if (const auto it = std::find_if(FEntries.begin(), FEntries.end(), sameFile); it != FEntries.end()) {
        FUsed -= it->Picture.sizeInBytes();
        FEntries.erase(it);
    }
    FEntries.push_front({key, picture});
    FUsed += picture.sizeInBytes();
    Trim();
}

void TPictureCache::Pin(TPin pin, const TKey &key)
{
    FPins[size_t(pin)] = key;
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
