/*
 * Captures part of a screen over a private Wayland connection. Open connects and makes two round
 * trips to collect the globals and the outputs' positions. A grab then picks an output, asks for a
 * frame, waits for its buffer layout, reserves matching shared memory, requests the copy and waits
 * for the result. The callbacks run only while WaitFor dispatches, on the caller's thread, so
 * plain flags and stack variables can carry their answers without locking.
 */
#include "player/TWaylandScreencopy.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QElapsedTimer>

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

// The protocol's callbacks: they write into the grab (or into one frame's state) and do nothing
// else, so that every decision stays in the grab's own code.
struct TScreencopyListeners {
    // What the compositor said about one frame.
    struct TFrame {
        bool Described = false; // the buffer event came
        bool Done = false;      // ready or failed came
        bool Ready = false;
        unsigned Format = 0, Width = 0, Height = 0, Stride = 0;
        bool YInvert = false;
    };

    static void Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t version)
    {
        auto *grab = static_cast<TWaylandScreencopy *>(data);
        const std::string_view which(interface);
        if (which == wl_shm_interface.name && !grab->FShm) {
            grab->FShm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (which == zwlr_screencopy_manager_v1_interface.name && !grab->FManager) {
            grab->FManager = static_cast<zwlr_screencopy_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
        } else if (which == wl_output_interface.name) {
            auto output = std::make_unique<TWaylandScreencopy::TOutput>();
            output->Name = name;
            // Binding above the advertised version is a protocol error, hence the minimum: a
            // compositor offering 4 is bound at 2, one offering 1 at 1.
            output->Output = static_cast<wl_output *>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2U)));
            wl_output_add_listener(output->Output, &Output, output.get());
            grab->FOutputs.push_back(std::move(output));
        }
    }
    // The name may belong to any global; one that matches no output is ignored.
    static void GlobalRemove(void *data, wl_registry *, uint32_t name)
    {
        auto &outputs = static_cast<TWaylandScreencopy *>(data)->FOutputs;
        const auto gone = std::find_if(outputs.begin(), outputs.end(),
                                       [name](const auto &output) { return output->Name == name; });
        if (gone == outputs.end())
            return;
        // The proxy goes before its TOutput, so no later event can reach freed memory through the
        // listener.
        wl_output_destroy((*gone)->Output);
        outputs.erase(gone);
    }
    static constexpr wl_registry_listener Registry{Global, GlobalRemove};

    static void Geometry(void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                         const char *, const char *, int32_t)
    {
        static_cast<TWaylandScreencopy::TOutput *>(data)->Position = QPoint(x, y);
    }
    // These events are not needed, but libwayland aborts on an event whose listener entry is null,
    // so each has an empty handler.
    static void Mode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
    static void OutputDone(void *, wl_output *) {}
    static void Scale(void *, wl_output *, int32_t) {}
    static void Name(void *, wl_output *, const char *) {}
    static void Description(void *, wl_output *, const char *) {}
    static constexpr wl_output_listener Output{Geometry, Mode, OutputDone, Scale, Name, Description};

    static void Buffer(void *data, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width,
                       uint32_t height, uint32_t stride)
    {
        auto *frame = static_cast<TFrame *>(data);
        frame->Format = format;
        frame->Width = width;
        frame->Height = height;
        frame->Stride = stride;
        frame->Described = true;
    }
    static void Flags(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags)
    {
        static_cast<TFrame *>(data)->YInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    }
    static void Ready(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
    {
        auto *frame = static_cast<TFrame *>(data);
        frame->Ready = frame->Done = true;
    }
    // Ready stays false, so Done ends the wait while Grab still sees a failure.
    static void Failed(void *data, zwlr_screencopy_frame_v1 *) { static_cast<TFrame *>(data)->Done = true; }
    // The manager is bound at version 1 and its frames inherit that, so only these four events can
    // come. Binding a higher version would need handlers for the events it adds.
    static constexpr zwlr_screencopy_frame_v1_listener Frame{Buffer, Flags, Ready, Failed};

    static void Synced(void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }
    static constexpr wl_callback_listener Sync{Synced};
};

std::unique_ptr<TWaylandScreencopy> TWaylandScreencopy::Open()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return {};
    // From here the object owns the connection; each early return below disconnects through the
    // destructor.
    std::unique_ptr<TWaylandScreencopy> grab(new TWaylandScreencopy(display));
    // One round for the globals, one for what the outputs say about themselves.
    if (!grab->Sync() || !grab->Sync() || !grab->FShm || !grab->FManager || grab->FOutputs.empty())
        return {};
    return grab;
}

TWaylandScreencopy::TWaylandScreencopy(wl_display *display) : FDisplay(display)
{
    // This only queues the request. The globals arrive during the first Sync, whose dispatch binds
    // them.
    FRegistry = wl_display_get_registry(FDisplay);
    wl_registry_add_listener(FRegistry, &TScreencopyListeners::Registry, this);
}

TWaylandScreencopy::~TWaylandScreencopy()
{
    // The buffer and the other proxies must go while the connection still exists, so the
    // disconnect comes last.
    Release();
    for (const auto &output : FOutputs)
        wl_output_destroy(output->Output);
    if (FManager)
        zwlr_screencopy_manager_v1_destroy(FManager);
    if (FShm)
        wl_shm_destroy(FShm);
    wl_registry_destroy(FRegistry);
    wl_display_disconnect(FDisplay);
}

QImage TWaylandScreencopy::Grab(QPoint output, QRect part)
{
    // Whatever came since the last grab (outputs added, moved or gone) first.
    if (part.isEmpty() || !Sync())
        return {};
    const auto at = std::find_if(FOutputs.begin(), FOutputs.end(),
                                 [output](const auto &o) { return o->Position == output; });
    // With a single output a position mismatch is tolerated; with two or more, guessing could
    // capture the wrong screen, so the grab fails.
    if (at == FOutputs.end() && FOutputs.size() != 1)
        return {};
    wl_output *source = (at == FOutputs.end() ? FOutputs.front() : *at)->Output;

    TScreencopyListeners::TFrame state;
    // The 0 leaves the pointer out of the captured picture.
    zwlr_screencopy_frame_v1 *frame = zwlr_screencopy_manager_v1_capture_output_region(
        FManager, 0, source, part.x(), part.y(), part.width(), part.height());
    zwlr_screencopy_frame_v1_add_listener(frame, &TScreencopyListeners::Frame, &state);
    bool copied = false;
    // The order matters: the layout is known only once Described is set, and a frame that has
    // already failed must not be copied.
    if (WaitFor(state.Described) && !state.Done &&
        (state.Format == WL_SHM_FORMAT_XRGB8888 || state.Format == WL_SHM_FORMAT_ARGB8888) &&
        Reserve(state.Format, int(state.Width), int(state.Height), int(state.Stride))) {
        zwlr_screencopy_frame_v1_copy(frame, FBuffer);
        copied = WaitFor(state.Done) && state.Ready;
    }
    // Done on failure and timeout too: the listener points at the local state, which must not be
    // written after this method returns.
    zwlr_screencopy_frame_v1_destroy(frame);
    wl_display_flush(FDisplay);
    if (!copied)
        return {};
    const QImage image(FData, FWidth, FHeight, FStride, QImage::Format_RGB32);
    // Flipping makes a separate image; otherwise the result reads the shared buffer directly.
    return state.YInvert ? image.mirrored(false, true) : image;
}

// The compositor answers requests in order, so once the callback fires, the events caused by
// earlier requests have been dispatched as well.
bool TWaylandScreencopy::Sync()
{
    bool done = false;
    wl_callback *callback = wl_display_sync(FDisplay);
    wl_callback_add_listener(callback, &TScreencopyListeners::Sync, &done);
    const bool answered = WaitFor(done);
    wl_callback_destroy(callback);
    return answered;
}

bool TWaylandScreencopy::WaitFor(const bool &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done) {
        if (wl_display_dispatch_pending(FDisplay) < 0)
            return false;
        if (done)
            break;
        // prepare_read refuses while events are queued. They must be dispatched first, or poll
        // could sleep although the answer has already been read.
        while (wl_display_prepare_read(FDisplay) != 0)
            if (wl_display_dispatch_pending(FDisplay) < 0)
                return false;
        // EAGAIN means only that the socket is full; the unsent requests stay queued for the next
        // flush.
        if (wl_display_flush(FDisplay) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(FDisplay);
            return false;
        }
        // The limit covers the whole wait, not each event: after 400 ms, poll gets at most 600.
        const qint64 left = FrameTimeout - waited.elapsed();
        pollfd fd{wl_display_get_fd(FDisplay), POLLIN, 0};
        const int polled = left > 0 ? poll(&fd, 1, int(left)) : 0;
        if (polled <= 0) {
            // A successful prepare_read must be paired with a read or a cancel.
            wl_display_cancel_read(FDisplay);
            if (polled < 0 && errno == EINTR)
                continue;
            return false;
        }
        // Reading only queues the events; the dispatch at the top of the loop runs their
        // callbacks.
        if (wl_display_read_events(FDisplay) < 0)
            return false;
    }
    return true;
}

bool TWaylandScreencopy::Reserve(unsigned format, int width, int height, int stride)
{
    if (FBuffer && format == FFormat && width == FWidth && height == FHeight && stride == FStride)
        return true;
    Release();
    const qsizetype size = qsizetype(stride) * height;
    // Each pixel takes 4 bytes, so a width of 1920 needs a stride of at least 7680. The old buffer
    // is already released, so a refused layout leaves none.
    if (width <= 0 || height <= 0 || stride < width * 4)
        return false;
    const int fd = memfd_create("orvanta-screencopy", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // A new memfd is empty; without ftruncate, touching the mapping would raise SIGBUS.
    void *data = ftruncate(fd, off_t(size)) == 0
                     ? mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    if (data == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool *pool = wl_shm_create_pool(FShm, fd, int32_t(size));
    FBuffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory; the compositor has its own mapping by now.
    wl_shm_pool_destroy(pool);
    // libwayland duplicated the descriptor when the pool request was queued, and the mapping does
    // not need it either.
    close(fd);
    FData = static_cast<uchar *>(data);
    FSize = size;
    FFormat = format;
    FWidth = width;
    FHeight = height;
    FStride = stride;
    return true;
}

void TWaylandScreencopy::Release()
{
    // FBuffer alone tells whether a buffer exists; the old format and dimensions stay behind, but
    // Reserve ignores them while it is null.
    if (!FBuffer)
        return;
    wl_buffer_destroy(FBuffer);
    // Unflipped images from Grab point into this mapping and must not be used afterwards.
    munmap(FData, size_t(FSize));
    FBuffer = nullptr;
    FData = nullptr;
    FSize = 0;
}
