# Toolchain: 32-bit (i686) Linux programs from the multilib host compilers, for the 32-bit test runs
# (scripts/test32). The caller names the emulator that runs them (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Large-file interfaces: under the emulator the 64-bit kernel hands out 64-bit directory offsets,
# which a 32-bit readdir() without them refuses (EOVERFLOW).
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
# Only 32-bit libraries: the 64-bit ones sit in the host's multiarch folders.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
