# Cross-build for arm64 Linux: Debian's aarch64 cross compiler against the sysroot that
# scripts/make-arm64-sysroot.sh makes. Programs built here (tests, the packing step, the tests' own
# starts of the host) run through qemu's user-mode emulator with that sysroot: no binfmt registration.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=scripts/aarch64-linux-gnu.cmake [-DTIDEWELL_SYSROOT=DIR]
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# The sysroot lies outside the source and build trees: CMake rewrites paths inside them as relative
# ones, which the compiler's --sysroot does not take.
if(NOT TIDEWELL_SYSROOT)
  if(DEFINED ENV{SYSROOT})
    set(TIDEWELL_SYSROOT $ENV{SYSROOT})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(TIDEWELL_SYSROOT $ENV{XDG_CACHE_HOME}/tidewell/sysroot-arm64)
  else()
    set(TIDEWELL_SYSROOT $ENV{HOME}/.cache/tidewell/sysroot-arm64)
  endif()
endif()
get_filename_component(TIDEWELL_SYSROOT ${TIDEWELL_SYSROOT} REALPATH)
set(TIDEWELL_SYSROOT ${TIDEWELL_SYSROOT} CACHE PATH "The arm64 sysroot (scripts/make-arm64-sysroot.sh)")
# The compile checks' projects read this file again: they get the same sysroot.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TIDEWELL_SYSROOT)
if(NOT EXISTS ${TIDEWELL_SYSROOT}/usr/include)
  message(FATAL_ERROR "No arm64 sysroot at ${TIDEWELL_SYSROOT}: run scripts/make-arm64-sysroot.sh")
endif()

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT ${TIDEWELL_SYSROOT})

# Libraries, headers and packages come only from the sysroot; programs (javac, the code generators)
# only from the machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${TIDEWELL_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${TIDEWELL_SYSROOT}/usr/lib/pkgconfig:${TIDEWELL_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TIDEWELL_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# The arm64 JDK of the sysroot: its jni.h and libjvm for the JNI bridge, its java for the Java tests.
set(TIDEWELL_TARGET_JDK ${TIDEWELL_SYSROOT}/usr/lib/jvm/java-17-openjdk-arm64)

find_program(TIDEWELL_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TIDEWELL_QEMU} -L ${TIDEWELL_SYSROOT})
