# LANCIA.COM, for the DOS test: starts a program as an unusual launcher
# would.  LANCIA [/C] PROGRAMMA runs PROGRAMMA with the whole of the file
# CODA.TXT of the current folder as its command tail: up to 127 bytes,
# which a shell never passes (COMMAND.COM and DOSBox stop at 126).  With /C
# standard output and standard error are closed first, so that the program
# starts without them.  The exit status is the program's, or 255 when it
# could not be started.
        .code16
        .section .avvio, "ax"
        .globl  _start
_start:
        cld
        # A .COM program holds all free memory; 64 KiB are enough here.
        movw    $0x4A00, %ax
        movw    $0x1000, %bx
        int     $0x21

        movw    $0x81, %si
spazi:
        lodsb
        cmpb    $' ', %al
        je      spazi
        cmpb    $'/', %al
        jne     nome
        lodsb
        movb    $1, chiudi
        jmp     spazi
nome:
        decw    %si
        movw    $programma, %di
lettera:
        lodsb
        cmpb    $' ', %al
        jbe     nome_fatto
        stosb
        jmp     lettera
nome_fatto:
        xorb    %al, %al
        stosb

        # The tail: its length, its bytes, and a carriage return after
        # them when there is room for one in the PSP.
        movw    $0x3D00, %ax
        movw    $nome_coda, %dx
        int     $0x21
        jc      coda_fatta
        movw    %ax, %bx
        movw    $0x3F00, %ax
        movw    $127, %cx
        movw    $coda + 1, %dx
        int     $0x21
        jc      coda_chiusa
        movb    %al, coda
        movw    $coda + 1, %di
        addw    %ax, %di
        movb    $0x0D, (%di)
coda_chiusa:
        movw    $0x3E00, %ax
        int     $0x21
coda_fatta:

        cmpb    $0, chiudi
        je      lancia
        movw    $0x3E00, %ax
        movw    $1, %bx
        int     $0x21
        movw    $0x3E00, %ax
        movw    $2, %bx
        int     $0x21

lancia:
        movw    %cs, blocco + 4
        movw    %cs, blocco + 8
        movw    %cs, blocco + 12
        movw    $0x4B00, %ax
        movw    $programma, %dx
        movw    $blocco, %bx
        int     $0x21
        # Some DOS versions keep no register across EXEC but CS and IP.
        movw    %cs, %cx
        movw    %cx, %ds
        movw    %cx, %es
        cli
        movw    %cx, %ss
        movw    $0xFFF0, %sp
        sti
        jc      fallito
        movb    $0x4D, %ah
        int     $0x21
        movb    $0x4C, %ah
        int     $0x21
fallito:
        movw    $0x4CFF, %ax
        int     $0x21

nome_coda:
        .asciz  "CODA.TXT"

        .data
# EXEC's block: the environment (0, the launcher's own), then the command
# tail and the two FCBs of the PSP, each as offset and segment.
blocco:
        .word   0, coda, 0, 0x5C, 0, 0x6C, 0
chiudi:
        .byte   0
programma:
        .fill   80, 1, 0
coda:
        .fill   130, 1, 0
