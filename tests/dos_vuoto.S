# VUOTO.COM, for the DOS test: exit status 1 when a key waits in the BIOS
# keyboard buffer, 0 when it is empty.  A key found is taken out, so that
# it cannot reach whatever runs next.
        .code16
        .section .avvio, "ax"
        .globl  _start
_start:
        movb    $0x01, %ah
        int     $0x16
        jz      vuoto
        movb    $0x00, %ah
        int     $0x16
        movw    $0x4C01, %ax
        int     $0x21
vuoto:
        movw    $0x4C00, %ax
        int     $0x21
