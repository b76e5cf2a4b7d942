#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <list>
#include <optional>

// Pictures ready to draw (decoded, upright and scaled to the area they are shown in), kept within a
// memory budget so that the client's memory follows the budget and not the size of the catalogue.
//
// A picture is kept per file, content and area: the same file in a window of another size is another
// picture, and so is a file that a download replaced under the same name (TFileStamp). When a new picture
// would take the cache over its budget, the least recently used ones go first. Two pictures are pinned and
// never dropped: the one on screen and the next one, so a budget smaller than two pictures still leaves
// playback its two; the cache is then over budget by what those two need.
//
// Only the thread that owns it uses it (the player's, through TPicturePreparer). The kept QImages
// share their pixels with whoever else holds a copy (the view on screen), so dropping one frees its
// memory only once the last copy is gone.
class TPictureCache final {
public:
    enum class TPin { Current, Next };

    // What tells two contents of one file apart. A new version of a media file is downloaded under
    // the same name, into a file of its own that then replaces the old one: another inode, born
    // later. The modification time cannot tell: showing a picture sets it (the file's used date).
    struct TFileStamp {
        quint64 Inode = 0;
        qint64 Size = 0;
        qint64 BornNs = 0; // 0 where the file system keeps no birth time
        bool operator==(const TFileStamp &) const = default;
        // The stamp of the file at `path` now; all zero when there is none.
        static TFileStamp Of(const QString &path);
    };
    struct TKey {
        QString Path;
        QSize Area;
        TFileStamp Stamp;
        bool operator==(const TKey &) const = default;
    };

    explicit TPictureCache(qint64 budgetBytes);
    TPictureCache(const TPictureCache &) = delete;
    TPictureCache &operator=(const TPictureCache &) = delete;

    // The budget in bytes: `settingMB` MiB when positive (the setting PictureMemoryMB), else a
    // hundred-and-twenty-eighth of the machine's memory, at least MinimumBudget and at most
    // MaximumBudget (MinimumBudget when the memory is not known). Small on purpose: the next picture
    // is prepared ahead anyway, so a larger cache only saves decoding pictures that come round
    // again, and all of it is memory the client holds on top of what it needs for two pictures
    // (about 160 MiB with the browser's processes; bench/pictures.md). At the floor the cache
    // holds the two pinned 1920 x 1080 pictures; at the ceiling one more.
    static constexpr qint64 MinimumBudget = qint64(16) << 20;
    static constexpr qint64 MaximumBudget = qint64(24) << 20;
    static qint64 BudgetFor(int settingMB, qint64 physicalBytes);

    qint64 Budget() const { return FBudget; }
    // The bytes of pixels kept.
    qint64 Used() const { return FUsed; }
    int Count() const { return int(FEntries.size()); }
    // A key without a stamp (the file has gone since) matches the picture kept for its file and area
    // whatever the stamp: the last content seen is the best there is.
    bool Contains(const TKey &key) const;

    // The picture kept under `key`, which is now the most recently used; a null QImage when none
    // is kept.
    QImage Find(const TKey &key);
    // Keeps the picture as the most recently used, in place of one kept for the same file and area
    // (whatever its stamp), then drops the least recently used unpinned pictures until the cache is
    // within its budget.
    void Insert(const TKey &key, const QImage &picture);
    // Marks `key` as the picture on screen or the next one, in place of the one so marked before
    // (which is then dropped like any other once the budget needs it). The picture need not be
    // kept yet.
    void Pin(TPin pin, const TKey &key);

private:
    struct TEntry {
        TKey Key;
        QImage Picture;
    };

    static bool Matches(const TKey &kept, const TKey &key);
    std::list<TEntry>::iterator Locate(const TKey &key);
    bool Pinned(const TKey &key) const;
    void Trim();

    qint64 FBudget;
    qint64 FUsed = 0;
    // Most recently used first. A handful to a few dozen pictures: a walk is cheaper than an index.
    std::list<TEntry> FEntries;
    std::array<std::optional<TKey>, 2> FPins;
};
