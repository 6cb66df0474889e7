# GUARDA.COM, for the DOS test: GUARDA NOME writes to the file NOME the
# vectors of int 23h and int 24h (offset and segment, 4 bytes each) and
# then the text page, 4,000 bytes from B800:0000: who handles Ctrl-C and
# critical errors now, and what the screen shows, cursor's text included.
        .code16
        .section .avvio, "ax"
        .globl  _start
_start:
        cld
        movw    $0x81, %si
spazi:
        lodsb
        cmpb    $' ', %al
        je      spazi
        decw    %si
        movw    $nome, %di
lettera:
        lodsb
        cmpb    $' ', %al
        jbe     nome_fatto
        stosb
        jmp     lettera
nome_fatto:
        xorb    %al, %al
        stosb

        pushw   %es
        movw    $0x3523, %ax
        int     $0x21
        movw    %bx, vettori
        movw    %es, vettori + 2
        movw    $0x3524, %ax
        int     $0x21
        movw    %bx, vettori + 4
        movw    %es, vettori + 6
        popw    %es

        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $nome, %dx
        int     $0x21
        jc      fallito
        movw    %ax, %bx
        movw    $0x4000, %ax
        movw    $8, %cx
        movw    $vettori, %dx
        int     $0x21
        pushw   %ds
        movw    $0xB800, %ax
        movw    %ax, %ds
        movw    $0x4000, %ax
        movw    $4000, %cx
        xorw    %dx, %dx
        int     $0x21
        popw    %ds
        movw    $0x3E00, %ax
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
fallito:
        movw    $0x4C01, %ax
        int     $0x21

        .data
vettori:
        .word   0, 0, 0, 0
nome:
        .space  128
