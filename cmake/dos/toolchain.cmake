# clang as a compiler for real-mode DOS: 32-bit code for a 16-bit segment
# (-m16) on a 386, with no library of any kind, linked by ld.lld into a flat
# .COM image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(QUORVEX_DOS_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(QUORVEX_DOS_CLANG NAMES clang clang-14 REQUIRED)
find_program(QUORVEX_DOS_LLD NAMES ld.lld ld.lld-14 REQUIRED)

set(CMAKE_CXX_COMPILER ${QUORVEX_DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${QUORVEX_DOS_CLANG})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none)
set(CMAKE_ASM_COMPILER_TARGET i386-unknown-none)
set(CMAKE_LINKER ${QUORVEX_DOS_LLD})
# Nothing can be linked into a host program to try the compiler out.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(quorvex_dos_flags "-m16 -march=i386 -ffreestanding -fno-pic -fno-pie -nostdlib -Os -fno-asynchronous-unwind-tables -fno-stack-protector")
set(CMAKE_CXX_FLAGS_INIT "${quorvex_dos_flags} -fno-exceptions -fno-rtti")
set(CMAKE_ASM_FLAGS_INIT "${quorvex_dos_flags}")

set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> --oformat=binary -T ${CMAKE_CURRENT_LIST_DIR}/com.ld <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
