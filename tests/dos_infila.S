# INFILA.COM, for the DOS test: puts Escape in the BIOS keyboard buffer,
# as a key pressed would.  A redirected standard input feeds DOS's console
# input, which getch reads, but not that buffer, where kbhit looks.
        .code16
        .section .avvio, "ax"
        .globl  _start
_start:
        movb    $0x05, %ah
        movw    $0x011B, %cx            # scan code 01h, character 1Bh
        int     $0x16
        movw    $0x4C00, %ax
        int     $0x21
