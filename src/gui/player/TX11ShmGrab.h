#pragma once

#include <QImage>
#include <QRect>

#include <memory>

struct xcb_connection_t;

// Reads a rectangle of the X screen into one shared-memory segment that is kept from one grab to
// the next (the X server's MIT-SHM extension). Qt's own window grab asks for the pixels over the
// X socket, reads them into a fresh buffer and converts them into another: at a full-screen
// player every two seconds that is megabytes of new pages each time, which on a virtual machine
// with costly page faults was most of the player's CPU while it showed still pictures.
//
// Only the common layout is taken: 24-bit colour in 32-bit pixels, least significant byte
// first, which is Format_RGB32 as it lies. Open gives nothing for anything else (another window
// system, a server without MIT-SHM, a remote display, another pixel layout), and the caller
// grabs the way Qt does.
//
// One owner (the screen sampler); user-interface thread only, on the application's connection.
class TX11ShmGrab final {
public:
    // Null when the application is not on X11 or the server cannot share memory with it.
    static std::unique_ptr<TX11ShmGrab> Open();
    ~TX11ShmGrab();
    TX11ShmGrab(const TX11ShmGrab &) = delete;
    TX11ShmGrab &operator=(const TX11ShmGrab &) = delete;

    // Where the pixels are read: from the root window, what the screen shows there whatever lies on
    // top; or from the window itself, for an X server whose root shows nothing (XWayland, where
    // the compositor draws the screen).
    enum class TSource { Root, Window };

    // The part `part` (in the window's pixels; empty for all of it) of the native window `window`,
    // clipped to the window and the screen; null when nothing of it is on the screen or the server
    // refuses. The image lies in the segment and is valid until the next Grab: copy what must be
    // kept.
    QImage Grab(unsigned window, QRect part = {}, TSource source = TSource::Root);

private:
    explicit TX11ShmGrab(xcb_connection_t *connection);
    // A segment of at least `bytes`; false (and no segment) when none can be had.
    bool Reserve(qsizetype bytes);
    void Release();

    xcb_connection_t *FConnection; // the application's; outlives the grab
    unsigned FSegment = 0;         // the server's name for the attached segment; 0 for none
    uchar *FData = nullptr;
    qsizetype FSize = 0;
};
