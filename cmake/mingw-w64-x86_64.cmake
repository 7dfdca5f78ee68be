# Cross-compiles the 64-bit Windows build with MinGW-w64 on Linux.
#
# The -posix compilers are required: the default win32 thread model has no
# std::mutex or std::call_once, which the plugin uses. Everything the
# compiler brings (libstdc++, libgcc, winpthreads) is linked statically, so
# the DLL imports nothing but DLLs that ship with Windows.
#
#   cmake -S . -B build-win/plugin -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVQ_MINGW_GLEW_DIR=/path/to/glew   (holding include/GL/glew.h and lib/libglew32.a)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VQ_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VQ_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VQ_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VQ_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${VQ_MINGW_TRIPLE}-gcc-ar-posix ${VQ_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${VQ_MINGW_TRIPLE}-gcc-ranlib-posix ${VQ_MINGW_TRIPLE}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${VQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
