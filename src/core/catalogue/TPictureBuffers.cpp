/*
 * Lends malloc'ed pixel memory to QImages and gets it back through their cleanup function. Image
 * looks for a spare block of the exact byte count before allocating, and GiveBack puts the block
 * of a finished image among the spares. The lock covers only the spare list and the counter, so
 * malloc and free run outside it.
 */
#include "catalogue/TPictureBuffers.h"

#include <algorithm>
#include <cstdlib>

struct TPictureBuffers::TLoan {
    std::shared_ptr<TPictureBuffers> Owner;
    qsizetype Bytes;
    void *Data;
};

std::shared_ptr<TPictureBuffers> TPictureBuffers::Make()
{
    return std::shared_ptr<TPictureBuffers>(new TPictureBuffers());
}

TPictureBuffers::~TPictureBuffers()
{
    // Each loan holds a shared_ptr to this object, so no image is out by now.
    for (const TSpare &spare : FSpare)
        std::free(spare.Data);
}

QImage TPictureBuffers::Image(QSize size)
{
    if (size.isEmpty())
        return {};
    // Four bytes a pixel: 1600 x 900 takes 5,760,000 bytes. Spares are matched on that total
    // alone, so 900 x 1600 can reuse the block.
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    void *data = nullptr;
    {
        const QMutexLocker lock(&FLock);
        const auto it =
            std::find_if(FSpare.begin(), FSpare.end(), [&](const TSpare &s) { return s.Bytes == bytes; });
        if (it != FSpare.end()) {
            data = it->Data;
            FSpare.erase(it);
        }
    }
    if (data == nullptr) {
        data = std::malloc(size_t(bytes));
        if (data == nullptr)
            return {};
        const QMutexLocker lock(&FLock);
        ++FMade;
    }
    auto *loan = new TLoan{shared_from_this(), bytes, data};
    return QImage(static_cast<uchar *>(data), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
                  &TPictureBuffers::GiveBack, loan);
}

void TPictureBuffers::GiveBack(void *loan)
{
    // Declared before the locker so that it is destroyed after the unlock: it may hold the last
    // reference to the buffers, mutex included.
    const std::unique_ptr<TLoan> back(static_cast<TLoan *>(loan));
    TPictureBuffers &buffers = *back->Owner;
    void *oldest = nullptr;
    {
        const QMutexLocker lock(&buffers.FLock);
        if (buffers.FSpare.size() >= size_t(MaxSpare)) {
            oldest = buffers.FSpare.front().Data;
            buffers.FSpare.erase(buffers.FSpare.begin());
        }
        buffers.FSpare.push_back({back->Bytes, back->Data});
    }
    std::free(oldest);
}

int TPictureBuffers::Made() const
{
    const QMutexLocker lock(&FLock);
    return FMade;
}

int TPictureBuffers::Spare() const
{
    const QMutexLocker lock(&FLock);
    return int(FSpare.size());
}
