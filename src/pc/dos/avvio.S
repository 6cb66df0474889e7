# Start-up of QUORVEX.COM.
#
# DOS loads a .COM file at offset 100h of a segment that CS, DS, ES and SS
# all name, with the PSP (command line at 80h) below it, and SP at the top
# of the segment when there is memory for all 64 KiB of it.  The code that
# clang builds for -m16 is 32-bit code in that 16-bit segment: it calls
# with 32-bit return addresses (calll/retl) and addresses the stack through
# ESP, so the high half of ESP must be 0.  Code, data, bss and the stack all
# live in the segment; the linker script checks that they fit.

        .code16
        .section .avvio, "ax"
        .globl  _start
_start:
        cld
        # PSP:0002h is the first segment past the memory DOS gave us; with
        # less than 64 KiB the stack would fall on the bss.
        movw    0x0002, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $0x1000, %ax
        jb      poca_memoria
        movl    $0xFFFC, %esp

        # The bss is not in the file: whatever the memory held is there.
        movw    $__bss_inizio, %di
        movw    $__bss_fine, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        calll   dos_argomenti
        pushl   $dos_argv
        pushl   %eax
        # With -ffreestanding main is an ordinary C++ function, so its name
        # is mangled: int main(int, char **).
        calll   _Z4mainiPPc
        addl    $8, %esp
        pushl   %eax
        calll   dos_congedo
        popl    %eax
        # The exit status is main's value, in AL.
        movb    $0x4C, %ah
        int     $0x21

poca_memoria:
        movw    $testo_poca_memoria, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

testo_poca_memoria:
        .ascii  "Memoria insufficiente.\r\n$"
