/* QUORVEX.COM: one flat image that DOS loads at offset 100h of a segment.
 * The linker is asked for --oformat=binary (lld takes no OUTPUT_FORMAT
 * here): the file is the bytes from 100h to the end of the data; the bss
 * follows in memory only and the start-up clears it.  Code, data, bss and
 * stack share the segment's 64 KiB. */
ENTRY(_start)

PILA = 4096;

SECTIONS
{
    . = 0x100;
    .text : { *(.avvio) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_inizio = .;
        *(.bss .bss.*) *(COMMON)
        __bss_fine = .;
    }
    /* Nothing here runs constructors: none may be needed. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "a static object needs a constructor: the start-up runs none")
ASSERT(__bss_fine <= 0x10000 - PILA, "code, data and bss leave no room for the stack in 64 KiB")
