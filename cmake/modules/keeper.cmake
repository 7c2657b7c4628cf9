# The keeper of engine runs (src/platform/keeper.c): a small C program, the C library only, built
# into the core and started from memory, so every program that links the core has it without
# looking for a file, and a run never holds a copy of the application's pages. Built without the
# directory's options: no sanitizer runtime, no C++ library. The same program also lies beside the
# programs (pelvaro, pelvaro-invoke), for systems where a file in memory may not be executed.
set(PELVARO_KEEPER_DIR ${CMAKE_BINARY_DIR})
add_executable(pelvaro-keeper ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/keeper.c)
set_property(TARGET pelvaro-keeper PROPERTY COMPILE_OPTIONS -Os -Wall -Wextra)
set_property(TARGET pelvaro-keeper PROPERTY LINK_OPTIONS -s)
set_target_properties(pelvaro-keeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PELVARO_KEEPER_DIR})
set(PELVARO_KEEPER_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/generated/keeper_image.c)
file(CONFIGURE OUTPUT ${PELVARO_KEEPER_IMAGE} CONTENT [=[
/* Generated: the keeper program's bytes. */
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl pelvaro_keeper_image\n.hidden pelvaro_keeper_image\n"
        "pelvaro_keeper_image:\n"
        ".incbin \"@PELVARO_KEEPER_DIR@/pelvaro-keeper\"\n"
        ".globl pelvaro_keeper_image_end\n.hidden pelvaro_keeper_image_end\n"
        "pelvaro_keeper_image_end:\n"
        ".previous\n");
]=] @ONLY)
set_source_files_properties(${PELVARO_KEEPER_IMAGE} PROPERTIES OBJECT_DEPENDS ${PELVARO_KEEPER_DIR}/pelvaro-keeper)
target_sources(pelvaro_core PRIVATE ${PELVARO_KEEPER_IMAGE})
add_dependencies(pelvaro_core pelvaro-keeper)
