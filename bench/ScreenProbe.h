#pragma once

#include <xcb/xcb.h>

#include <QRgb>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Watches one pixel of the screen from a thread and an X connection of its own, as a camera on the
// screen would: what the X server holds, not what a widget was handed. Every change of the pixel's
// class (as `classify` names it) is recorded with the steady-clock time it was first seen; the
// pixel is read about every `everyMs` milliseconds.
class ScreenProbe {
public:
    using Clock = std::chrono::steady_clock;
    struct Change {
        Clock::time_point At;
        int Class;
    };

    ScreenProbe(int x, int y, std::function<int(QRgb)> classify, int everyMs = 1)
        : FX(x), FY(y), FClassify(std::move(classify)), FEvery(everyMs)
    {
        FConnection = xcb_connect(nullptr, nullptr);
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FThread = std::thread([this] { Watch(); });
    }
    ~ScreenProbe()
    {
        FStop = true;
        FThread.join();
        xcb_disconnect(FConnection);
    }
    ScreenProbe(const ScreenProbe &) = delete;
    ScreenProbe &operator=(const ScreenProbe &) = delete;

    bool Ok() const { return xcb_connection_has_error(FConnection) == 0; }
    std::vector<Change> Changes()
    {
        std::lock_guard lock(FMutex);
        return FChanges;
    }
    // Called on the probe's thread at every change: lets a waiter be woken.
    void OnChange(std::function<void(const Change &)> callback)
    {
        std::lock_guard lock(FMutex);
        FCallback = std::move(callback);
    }

private:
    void Watch()
    {
        int last = -1;
        while (!FStop) {
            const auto cookie = xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, qint16(FX),
                                              qint16(FY), 1, 1, ~0u);
            xcb_get_image_reply_t *reply = xcb_get_image_reply(FConnection, cookie, nullptr);
            const auto seen = Clock::now();
            if (reply) {
                const uint8_t *bgrx = xcb_get_image_data(reply);
                const int cls = FClassify(qRgb(bgrx[2], bgrx[1], bgrx[0]));
                free(reply);
                if (cls != last) {
                    last = cls;
                    std::lock_guard lock(FMutex);
                    FChanges.push_back({seen, cls});
                    if (FCallback)
                        FCallback(FChanges.back());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(FEvery));
        }
    }

    int FX;
    int FY;
    std::function<int(QRgb)> FClassify;
    int FEvery;
    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = 0;
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::vector<Change> FChanges;
    std::function<void(const Change &)> FCallback;
    std::thread FThread;
};
