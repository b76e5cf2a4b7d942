#pragma once

#include "BlockCode.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <QRect>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <vector>

// Grabs every screen of one X display back to back over one connection, each into a shared-memory
// image of its own (MIT-SHM: the server writes the pixels straight into this process's memory),
// and reads the block code of what each screen shows at the layout's rectangle.
class ScreenGrabber {
public:
    using Clock = std::chrono::steady_clock;

    // One round: when it began, how far apart the first and the last screen's grab were, and what
    // each screen showed.
    struct TRound {
        Clock::time_point At;
        std::chrono::microseconds Spread{0};
        std::vector<BlockCode::TCode> Codes;
    };

    // `display` as DISPLAY names it (":95"); `place`: the item's rectangle on every screen.
    ScreenGrabber(const QString &display, QRect place) : FPlace(place)
    {
        FConnection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(FConnection)) {
            FError = QStringLiteral("cannot connect to the X display %1").arg(display);
            return;
        }
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(FConnection, &xcb_shm_id);
        if (!shm || !shm->present) {
            FError = QStringLiteral("the X server has no MIT-SHM");
            return;
        }
        const std::size_t bytes = std::size_t(place.width()) * place.height() * 4;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(FConnection)); it.rem; xcb_screen_next(&it)) {
            TScreen screen;
            screen.Root = it.data->root;
            if (place.right() >= it.data->width_in_pixels || place.bottom() >= it.data->height_in_pixels) {
                FError = QStringLiteral("the rectangle does not fit on screen %1").arg(FScreens.size());
                return;
            }
            screen.Id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (screen.Id < 0) {
                FError = QStringLiteral("no shared memory for screen %1").arg(FScreens.size());
                return;
            }
            screen.Pixels = static_cast<uint8_t *>(shmat(screen.Id, nullptr, 0));
            // Marked for removal at once: it goes when both this process and the server let go.
            shmctl(screen.Id, IPC_RMID, nullptr);
            if (screen.Pixels == reinterpret_cast<uint8_t *>(-1)) {
                FError = QStringLiteral("cannot map the shared memory of screen %1").arg(FScreens.size());
                return;
            }
            screen.Segment = xcb_generate_id(FConnection);
            xcb_generic_error_t *error = xcb_request_check(
                FConnection, xcb_shm_attach_checked(FConnection, screen.Segment, screen.Id, 0));
            FScreens.push_back(screen);
            if (error) {
                free(error);
                FError = QStringLiteral("the X server cannot attach the shared memory");
                return;
            }
        }
    }
    ~ScreenGrabber()
    {
        for (const TScreen &screen : FScreens) {
            if (screen.Pixels != reinterpret_cast<uint8_t *>(-1))
                shmdt(screen.Pixels);
            if (screen.Segment && !xcb_connection_has_error(FConnection))
                xcb_shm_detach(FConnection, screen.Segment);
        }
        if (FConnection)
            xcb_disconnect(FConnection);
    }
    ScreenGrabber(const ScreenGrabber &) = delete;
    ScreenGrabber &operator=(const ScreenGrabber &) = delete;

    // Empty when every screen can be grabbed, else why not.
    QString Error() const { return FError; }
    int Screens() const { return int(FScreens.size()); }

    // Grabs every screen once, one after the other; false when the connection failed.
    bool Grab(TRound &round)
    {
        round.Codes.assign(FScreens.size(), {});
        round.At = Clock::now();
        Clock::time_point first;
        Clock::time_point last;
        for (std::size_t i = 0; i < FScreens.size(); ++i) {
            const TScreen &screen = FScreens[i];
            const auto cookie =
                xcb_shm_get_image(FConnection, screen.Root, int16_t(FPlace.left()), int16_t(FPlace.top()),
                                  uint16_t(FPlace.width()), uint16_t(FPlace.height()), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, screen.Segment, 0);
            xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(FConnection, cookie, nullptr);
            const auto now = Clock::now();
            (i == 0 ? first : last) = now;
            if (!reply)
                return false;
            free(reply);
            round.Codes[i] =
                BlockCode::Read(screen.Pixels, FPlace.width(), FPlace.height(), FPlace.width() * 4,
                                QRect(0, 0, FPlace.width(), FPlace.height()));
        }
        round.Spread = FScreens.size() > 1
                           ? std::chrono::duration_cast<std::chrono::microseconds>(last - first)
                           : std::chrono::microseconds(0);
        return true;
    }

private:
    struct TScreen {
        xcb_window_t Root = 0;
        int Id = -1;
        uint8_t *Pixels = reinterpret_cast<uint8_t *>(-1);
        xcb_shm_seg_t Segment = 0;
    };

    QRect FPlace;
    xcb_connection_t *FConnection = nullptr;
    std::vector<TScreen> FScreens;
    QString FError;
};
