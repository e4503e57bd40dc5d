# SETLPT.COM: one printer port in the BIOS table, LPT1 at 0x378 and no LPT2, as on a PC with
# the adapter's card alone (DOSBox lists ports it does not emulate).
        .code16
        .text
        .globl _start
_start:
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        movw    $0x378, 0x08
        movw    $0, 0x0A
        pop     %ds
        mov     $0x4C00, %ax
        int     $0x21
