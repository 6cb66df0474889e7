# The software interrupts of the DOS layer, one entry point for each that
# the program uses: void dos_int10(Registri *), dos_int16, dos_int21.
# The block (registri.h) holds AX, BX, CX, DX, SI, DI and then FLAGS, each
# 16 bits; they are loaded, the interrupt is raised, and they are stored
# back with the flags it left.  Called as clang calls, with a 32-bit return
# address and EBX, ESI, EDI and EBP kept; BP is one of them, and some BIOS
# services do not keep it.  The block is reached through EBP, whose
# segment is SS: the same one as DS in a .COM program.

        .code16
        .text

        .macro  interruzione numero, nome
        .globl  \nome
\nome:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        movw    0(%ebp), %ax
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        pushl   %ebp
        int     $\numero
        popl    %ebp
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        pushfw
        popw    12(%ebp)
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
        .endm

        interruzione 0x10, dos_int10
        interruzione 0x16, dos_int16
        interruzione 0x21, dos_int21
