# The DOS program: real-mode 386 code from clang's 16-bit target (32-bit code with operand and
# address size prefixes), linked by ld.lld into a flat image that tools/mzexe wraps as an MZ
# executable. Freestanding: no C or C++ library, no exceptions, no run-time type information.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_LINKER ld.lld)
find_program(CMAKE_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VELQUIST_DOS ON CACHE BOOL "Build the DOS executable" FORCE)
set(dos_target "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_INIT "${dos_target} -DVELQUIST_DOS -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-pic -fno-stack-protector -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${dos_target}")
# Size first: the code is one 64 KB segment. (The _INIT value would come before CMake's -O3.)
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of the DOS build's release configuration")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 --gc-sections --no-check-sections <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> -o <TARGET>")
