#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

// Pixel memory for prepared pictures, taken back when the last QImage drawn into it is gone and
// handed out again for the next picture of the same size. A fresh buffer costs a page fault for
// every 4 KiB the decoder or the scaler first writes (about 3,000 for a 1600 x 900 picture and its
// reduced decode), and its release a round of TLB shootdowns; a picture every few seconds in a
// window of one size needs the same two buffers over and over.
//
// At most MaxSpare buffers wait to be used again; the oldest goes back to the system when
// another comes back. Made only through Make: every image made here holds the buffers alive until
// it is gone, so an image may outlive whoever made it. Safe to use from any thread.
class TPictureBuffers final : public std::enable_shared_from_this<TPictureBuffers> {
public:
    static constexpr int MaxSpare = 2;

    static std::shared_ptr<TPictureBuffers> Make();
    ~TPictureBuffers();
    TPictureBuffers(const TPictureBuffers &) = delete;
    TPictureBuffers &operator=(const TPictureBuffers &) = delete;

    // An uninitialised RGB32 image of `size` over a spare buffer of its size, else a new one. A
    // null image when the memory cannot be had.
    QImage Image(QSize size);

    // How many buffers were taken from the system so far, and how many wait now.
    int Made() const;
    int Spare() const;

private:
    struct TSpare {
        qsizetype Bytes;
        void *Data;
    };
    struct TLoan; // what an image carries back to its buffers

    TPictureBuffers() = default;
    static void GiveBack(void *loan);

    mutable QMutex FLock;
    std::vector<TSpare> FSpare; // oldest first
    int FMade = 0;
};
