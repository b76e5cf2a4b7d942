#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>
#include <vector>

struct wl_buffer;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct zwlr_screencopy_manager_v1;

// Reads a rectangle of a Wayland output through the compositor's screen copy (the wlroots
// protocol zwlr_screencopy_manager_v1, which cage, labwc, sway and wayfire offer) into one
// shared-memory buffer kept from one grab to the next; the buffer is made anew only when the
// compositor asks for another size or layout (the rectangle or the output's mode changed).
//
// It speaks on a connection of its own to the compositor (WAYLAND_DISPLAY), not on Qt's: its
// waits for a frame then never hold up or reorder Qt's event handling. Every wait lasts at most
// FrameTimeout; a compositor that sends nothing by then gives a failed grab, not a hang.
//
// Only 32-bit pixels with the colour in the low 24 bits (XRGB8888/ARGB8888, which every wlroots
// renderer offers) are taken: that is Format_RGB32 as it lies.
//
// One owner (the screen sampler); user-interface thread only.
class TWaylandScreencopy final {
public:
    static constexpr int FrameTimeout = 1000;

    // Null when there is no Wayland compositor to speak to or it offers no screen copy.
    static std::unique_ptr<TWaylandScreencopy> Open();
    ~TWaylandScreencopy();
    TWaylandScreencopy(const TWaylandScreencopy &) = delete;
    TWaylandScreencopy &operator=(const TWaylandScreencopy &) = delete;

    // The part `part` (in the output's logical coordinates) of the output whose top left lies at
    // `output` in the compositor's space (the only output when none does), clipped to the output;
    // null when the compositor refuses or does not answer in time. The image lies in the shared
    // buffer and is valid until the next Grab: copy what must be kept.
    QImage Grab(QPoint output, QRect part);

private:
    friend struct TScreencopyListeners; // the protocol's callbacks, in the source file

    // An output and where it lies in the compositor's space, as the compositor last said.
    struct TOutput {
        wl_output *Output = nullptr;
        unsigned Name = 0; // the registry's, to know it when it goes
        QPoint Position;
    };

    explicit TWaylandScreencopy(wl_display *display);
    // All the compositor has said so far handled (within FrameTimeout); false when it did not answer.
    bool Sync();
    // Dispatches the connection's events until `done` or FrameTimeout; false on timeout or a
    // broken connection.
    bool WaitFor(const bool &done);
    // A buffer of exactly this layout; false (and none) when none can be had.
    bool Reserve(unsigned format, int width, int height, int stride);
    void Release();

    wl_display *FDisplay;
    wl_registry *FRegistry = nullptr;
    wl_shm *FShm = nullptr;
    zwlr_screencopy_manager_v1 *FManager = nullptr;
    std::vector<std::unique_ptr<TOutput>> FOutputs; // stable addresses: the listeners hold them
    wl_buffer *FBuffer = nullptr;
    uchar *FData = nullptr;
    qsizetype FSize = 0;
    unsigned FFormat = 0;
    int FWidth = 0, FHeight = 0, FStride = 0;
};
