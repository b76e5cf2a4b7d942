# Cross build for 64-bit ARM (Raspberry Pi 4 and 5, other arm64 boards) on a Debian machine with
# the arm64 architecture added (`dpkg --add-architecture arm64`): Debian's cross compilers, the
# arm64 -dev packages that multiarch installs beside the native ones under /usr, and the host's
# own Qt tools (moc, rcc). scripts/bootstrap arm64 installs all of it; scripts/package arm64 and
# scripts/test use this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch keeps both architectures under one root, /usr: CMake looks in lib/aarch64-linux-gnu
# for libraries and package files, and pkg-config reads only the arm64 .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's build tools run on this machine: the amd64 ones of qt6-base-dev-tools.
set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools are")
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH OUTPUT_VARIABLE ORV_BUILD_MULTIARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${ORV_BUILD_MULTIARCH}/cmake CACHE PATH "The host Qt's CMake files")

# The package's architecture and the emulator that runs the tests here (qemu-user-static; -L /
# finds the arm64 loader and libraries multiarch installed).
set(ORV_DEBIAN_ARCH arm64)
find_program(ORV_QEMU qemu-aarch64-static)
if(ORV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORV_QEMU} -L /)
endif()
