# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 -dev packages of multiarch (dpkg --add-architecture arm64). Tests run under qemu-aarch64:
# directly, or through binfmt_misc for the programs the tests start themselves.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Multiarch keeps arm64 libraries beside the machine's own, so the root stays /; the arm64
# pkg-config files come first and no amd64 one is found.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 CACHE STRING "")
# The Python module against Debian's arm64 Python headers (libpython3-dev:arm64), named for that
# interpreter; its tests need an arm64 interpreter with numpy, which cannot sit beside the
# machine's own, so a cross build leaves them out.
file(GLOB QV_ARM64_PYTHON_DIRS LIST_DIRECTORIES true /usr/include/aarch64-linux-gnu/python3.*)
if(QV_ARM64_PYTHON_DIRS)
    list(GET QV_ARM64_PYTHON_DIRS 0 QV_ARM64_PYTHON_DIR)
    get_filename_component(QV_ARM64_PYTHON ${QV_ARM64_PYTHON_DIR} NAME)  # python3.11
    string(REPLACE "python3." "" QV_ARM64_PYTHON_MINOR ${QV_ARM64_PYTHON})
    set(Python_INCLUDE_DIR /usr/include/${QV_ARM64_PYTHON} CACHE PATH "")
    set(PYTHON_MODULE_EXTENSION .cpython-3${QV_ARM64_PYTHON_MINOR}-aarch64-linux-gnu.so)
endif()
