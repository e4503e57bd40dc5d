# MODE1.COM: the 40-column colour text mode, so that a program started next leaves its screen.
        .code16
        .text
        .globl _start
_start:
        mov     $0x0001, %ax
        int     $0x10
        mov     $0x4C00, %ax
        int     $0x21
