#include "player/TX11ShmGrab.h"

#include <QGuiApplication>
#include <QSysInfo>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace {

// xcb hands out replies and errors in malloc'ed memory.
template <typename T> struct TFreed {
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using TReply = std::unique_ptr<T, TFreed<T>>;

// Whether the server stores 24-bit colour in 32-bit pixels in this machine's byte order, which is
// how Format_RGB32 holds them (lowest byte first on x86-64 and on arm64 as Linux runs it).
bool RGB32Layout(const xcb_setup_t *setup)
{
    const uint8_t hostOrder =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != hostOrder)
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
        if (it.data->depth == 24)
            return it.data->bits_per_pixel == 32;
    return false;
}

// The screen whose root window is `root`.
const xcb_screen_t *ScreenOf(const xcb_setup_t *setup, xcb_window_t root)
{
    for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it))
        if (it.data->root == root)
            return it.data;
    return nullptr;
}

// Whether the screen's own colours are red, green and blue in the bytes Format_RGB32 reads them
// from (a display driver may set up another order, or a colour map).
bool RGBMasks(const xcb_screen_t *screen)
{
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem > 0; xcb_depth_next(&depth)) {
        if (depth.data->depth != 24)
            continue;
        for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                       v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    }
    return false;
}

} // namespace

std::unique_ptr<TX11ShmGrab> TX11ShmGrab::Open()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present || !RGB32Layout(xcb_get_setup(connection)))
        return {};
    std::unique_ptr<TX11ShmGrab> grab(new TX11ShmGrab(connection));
    // A server on another machine cannot see this one's memory: find out now, not at every grab.
    if (!grab->Reserve(4096))
        return {};
    return grab;
}

TX11ShmGrab::TX11ShmGrab(xcb_connection_t *connection) : FConnection(connection)
{
}

TX11ShmGrab::~TX11ShmGrab()
{
    Release();
}

QImage TX11ShmGrab::Grab(unsigned window, QRect part, TSource source)
{
    const TReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr));
    if (!geometry)
        return {};
    const xcb_window_t root = geometry->root;
    const xcb_screen_t *screen = ScreenOf(xcb_get_setup(FConnection), root);
    const TReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        FConnection, xcb_translate_coordinates(FConnection, window, root, 0, 0), nullptr));
    if (!screen || screen->root_depth != 24 || !RGBMasks(screen) || !place)
        return {};
    const QRect whole(0, 0, geometry->width, geometry->height);
    const QRect onScreen = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)
                               .translated(-place->dst_x, -place->dst_y);
    // In the window's coordinates: the part, within the window, within the screen.
    const QRect area = (part.isEmpty() ? whole : part) & whole & onScreen;
    if (area.isEmpty() || !Reserve(qsizetype(area.width()) * area.height() * 4))
        return {};
    const bool fromRoot = source == TSource::Root;
    const xcb_drawable_t drawable = fromRoot ? root : window;
    const QPoint at = fromRoot ? area.topLeft() + QPoint(place->dst_x, place->dst_y) : area.topLeft();
    xcb_generic_error_t *error = nullptr;
    const TReply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
        FConnection,
        xcb_shm_get_image(FConnection, drawable, qint16(at.x()), qint16(at.y()), quint16(area.width()),
                          quint16(area.height()), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP, FSegment, 0),
        &error));
    std::free(error);
    if (!image)
        return {};
    return QImage(FData, area.width(), area.height(), qsizetype(area.width()) * 4, QImage::Format_RGB32);
}

bool TX11ShmGrab::Reserve(qsizetype bytes)
{
    if (FSegment != 0 && FSize >= bytes)
        return true;
    Release();
    const int id = shmget(IPC_PRIVATE, size_t(bytes), IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(FConnection);
    xcb_generic_error_t *error =
        xcb_request_check(FConnection, xcb_shm_attach_checked(FConnection, segment, quint32(id), 0));
    // Marked for removal at once: the kernel frees it when the server and this process have let
    // go, even if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(data);
        return false;
    }
    FSegment = segment;
    FData = static_cast<uchar *>(data);
    FSize = bytes;
    return true;
}

void TX11ShmGrab::Release()
{
    if (FSegment == 0)
        return;
    xcb_shm_detach(FConnection, FSegment);
    xcb_flush(FConnection);
    shmdt(FData);
    FSegment = 0;
    FData = nullptr;
    FSize = 0;
}
