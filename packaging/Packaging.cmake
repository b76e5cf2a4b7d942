# Install rules and the Debian packages (CPack, generator DEB), included by the top-level
# CMakeLists.txt when the windows are built. Two components, one package each:
#   player  orvanta-player: the program, the user service, the desktop entry
#   demo    orvanta-demo-server: the bundled demo content server
# `cmake --build build --target package` (or scripts/package) writes both .deb files.
#
# The program is bin/orvanta-player under /usr, a folder only root may write: run from there, it
# keeps each account's settings in ~/.config/orvanta-player (see config/SettingsPlace.h), seeded
# from ORV_SETTINGS_SEED (/etc/orvanta-player/playerconfig.ini) when an installer put one there.

install(TARGETS orvanta-player RUNTIME DESTINATION bin COMPONENT player)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta-player.service DESTINATION lib/systemd/user COMPONENT player)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta-player.desktop DESTINATION share/applications COMPONENT player)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/operating.md
        DESTINATION share/doc/orvanta-player COMPONENT player)
install(TARGETS orvanta-demo-server RUNTIME DESTINATION bin COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/tools/demo-server/README.md DESTINATION share/doc/orvanta-demo-server
        COMPONENT demo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta-player)
set(CPACK_PACKAGE_VENDOR "Orvanta")
set(CPACK_PACKAGE_CONTACT "Orvanta Player maintainers <player@orvanta.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build tree; the package would be many times larger with it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL player demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the executables link, as dpkg-shlibdeps finds them (needs dpkg-dev and file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (cmake/aarch64-linux-gnu.cmake names the Debian architecture) makes packages of its
# target's architecture; dpkg-shlibdeps takes the architecture whose libraries and objdump it uses
# from the environment, which this file sets in the packaging process.
if(ORV_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ORV_DEBIAN_ARCH})
  file(WRITE ${PROJECT_BINARY_DIR}/CPackTargetArchitecture.cmake "set(ENV{DEB_HOST_ARCH} ${ORV_DEBIAN_ARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackTargetArchitecture.cmake)
endif()

set(CPACK_DEBIAN_PLAYER_PACKAGE_NAME orvanta-player)
# The first line of a description is the package's summary; CPack indents the rest.
set(CPACK_DEBIAN_PLAYER_DESCRIPTION "Digital-signage display client
Plays a content server's playlists (pictures, videos, web pages) on a borderless window, reports
what it played, runs as a self-healing systemd user service and writes metrics for the node
exporter's textfile collector.")
# Loaded at run time, so no library link names them: the X11 and Wayland platform plugins (without
# the Wayland one a Wayland-only kiosk shows nothing at all), the web engine's helper process, and
# GStreamer's base elements (playbin, the converters), without which Qt's media player crashes when
# it is made, at the program's start.
set(CPACK_DEBIAN_PLAYER_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6webenginecore6-bin, gstreamer1.0-plugins-base")
# Video playback (off unless PlayVideos is set; the "bad" set decodes AV1), the rarer picture
# formats.
set(CPACK_DEBIAN_PLAYER_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PLAYER_PACKAGE_SUGGESTS "prometheus-node-exporter, orvanta-demo-server")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME orvanta-demo-server)
set(CPACK_DEBIAN_DEMO_DESCRIPTION "Demo content server for Orvanta Player
Serves sample playlists, media and layout pages on 127.0.0.1 and stores the uploads it receives,
for trying the player on one machine.")
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION video)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The demo's video clip is made with the GStreamer tools; without them the playlist has no video.
set(CPACK_DEBIAN_DEMO_PACKAGE_RECOMMENDS "gstreamer1.0-tools, gstreamer1.0-plugins-good")

include(CPack)
