# Start-up of QUORVEX.COM.
#
# DOS loads a .COM file at offset 100h of a segment that CS, DS, ES and SS
# all name, with the PSP (command line at 80h) below it, and SP at the top
# of the segment when there is memory for all 64 KiB of it.  The code that
# clang builds for -m16 is 32-bit code in that 16-bit segment: it calls
# with 32-bit return addresses (calll/retl) and addresses the stack through
# ESP, so the high half of ESP must be 0.  Code, data, bss and the stack all
# live in the segment; the linker script checks that they fit.
#
# Before any of that, the processor is asked whether it is a 386: the first
# 32-bit instruction would hang a 286 and run wild on an 8086.  Then the
# handlers of DOS's critical errors and of Ctrl-C are ours for the run (see
# critico and interruzione below), and DOS's own come back before the
# program ends.

        .code16
#include "processore.inc"

        .section .avvio, "ax"
        .globl  _start
_start:
        cld
        controlla386 flagsveri, processore_vecchio
        jmp     processore_386
processore_vecchio:
        movw    $testo_processore, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
processore_386:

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

        # int 21h AH=35h answers in ES, which our code takes to be DS.
        pushw   %es
        movw    $0x3524, %ax
        int     $0x21
        movw    %bx, vecchio24
        movw    %es, vecchio24 + 2
        movw    $0x3523, %ax
        int     $0x21
        movw    %bx, vecchio23
        movw    %es, vecchio23 + 2
        popw    %es
        movw    $0x2524, %ax
        movw    $critico, %dx
        int     $0x21
        movw    $0x2523, %ax
        movw    $interruzione, %dx
        int     $0x21

        calll   dos_standard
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
fine:
        pushw   %ax
        pushw   %ds
        movw    $0x2524, %ax
        ldsw    %cs:vecchio24, %dx
        int     $0x21
        movw    $0x2523, %ax
        ldsw    %cs:vecchio23, %dx
        int     $0x21
        popw    %ds
        popw    %ax
        movb    $0x4C, %ah
        int     $0x21

# DOS calls this on Ctrl-C or Ctrl-Break, which it finds while it reads the
# console and, with BREAK ON, in its other calls too, before the call does
# anything; DOS's own handler would end the program there, with status 0
# and the DOS prompt over the page.  The run ends instead as it does on
# the other builds' interrupt signal: the page as it was, the prompt below
# it (dos_interrotto), DOS's handlers back, and status 130, which is how a
# Unix shell counts Ctrl-C.  The output is whatever blocks were written,
# each whole and corrected, and DOS closes it at the exit: a prefix of the
# corrected file.  DOS calls the handler as if the program had raised it
# where it called DOS, on the program's stack, with interrupts off; the
# segment registers may not be ours there, and the direction flag is the
# program's.  A Ctrl-C that DOS finds in the calls made here raises the
# handler again, which then only ends the program.
interruzione:
        sti
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cmpb    $0, interrotto
        jne     interrotto_ancora
        movb    $1, interrotto
        calll   dos_interrotto
interrotto_ancora:
        movw    $130, %ax
        jmp     fine

# DOS calls this on a critical error (a disk not ready, a write-protected
# floppy) instead of writing "Abort, Retry, Fail?" over the page: AL=3,
# Fail, makes the DOS call fail with an error, which the run reports as its
# own.  A DOS that ends the program instead (Abort) puts its own handler
# back from the PSP, as on Ctrl-C.
critico:
        movb    $3, %al
        iret

poca_memoria:
        movw    $testo_poca_memoria, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

testo_poca_memoria:
        .ascii  "Memoria insufficiente.\r\n$"
testo_processore:
        .ascii  "Serve un processore 386 o successivo.\r\n$"

        .data
vecchio24:
        .word   0, 0
vecchio23:
        .word   0, 0
interrotto:
        .byte   0
