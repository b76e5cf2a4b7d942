/*
 * Keeps pictures in a list ordered by use, with a running total of their bytes. Find moves a hit
 * to the front, Insert adds there, and both Insert and Pin end in Trim, which drops entries from
 * the back until the total fits. Matches decides for lookups and pins alike whether the stamps
 * have to agree.
 */
#include "catalogue/TPictureCache.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

TPictureCache::TPictureCache(qint64 budgetBytes) : FBudget(std::max<qint64>(0, budgetBytes))
{
}

qint64 TPictureCache::BudgetFor(int settingMB, qint64 physicalBytes)
{
    if (settingMB > 0)
        return qint64(settingMB) << 20;
    // Between 2 and 3 GiB of memory the share itself counts: 2.5 GiB gives 20 MiB. 8 GiB would
    // give 64 MiB and is held to 24.
    return std::clamp(physicalBytes / 128, MinimumBudget, MaximumBudget);
}

TPictureCache::TFileStamp TPictureCache::TFileStamp::Of(const QString &path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO | STATX_SIZE | STATX_BTIME,
                &status) != 0)
        return {};
    const qint64 born = (status.stx_mask & STATX_BTIME) != 0
                            ? qint64(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec
                            : 0;
    return {status.stx_ino, qint64(status.stx_size), born};
}

bool TPictureCache::Matches(const TKey &kept, const TKey &key)
{
    // The arguments are not interchangeable: an empty stamp is a wildcard only in `key`, so an
    // entry kept without one is not found by a stamped key.
    return kept.Path == key.Path && kept.Area == key.Area &&
           (kept.Stamp == key.Stamp || key.Stamp == TFileStamp{});
}

std::list<TPictureCache::TEntry>::iterator TPictureCache::Locate(const TKey &key)
{
    return std::find_if(FEntries.begin(), FEntries.end(),
                        [&](const TEntry &e) { return Matches(e.Key, key); });
}

bool TPictureCache::Contains(const TKey &key) const
{
    return std::any_of(FEntries.begin(), FEntries.end(),
                       [&](const TEntry &e) { return Matches(e.Key, key); });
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
    // The stamp is left out on purpose, so that a path and area never have two entries and a
    // replaced file's old picture goes at once.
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
    return std::any_of(FPins.begin(), FPins.end(),
                       [&](const auto &pin) { return pin && Matches(key, *pin); });
}

void TPictureCache::Trim()
{
    // From the least recently used end; the pinned ones are stepped over.
    for (auto it = FEntries.end(); FUsed > FBudget && it != FEntries.begin();) {
        // Step back first, since end() holds no entry. Erase returns the entry after the dropped
        // one, so the next step back reaches the one before it.
        --it;
        if (Pinned(it->Key))
            continue;
        FUsed -= it->Picture.sizeInBytes();
        it = FEntries.erase(it);
    }
}
