# TYPEKEY.COM: puts Escape into the keyboard BIOS's type-ahead buffer (int 16h AH=05h), so that
# the next program finds a key waiting.
        .code16
        .text
        .globl _start
_start:
        mov     $0x05, %ah
        mov     $0x011B, %cx
        int     $0x16
        mov     $0x4C00, %ax
        int     $0x21
