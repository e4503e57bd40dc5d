# SCRDUMP.COM: writes the 40x25 colour text page (characters and attributes, 2000 bytes from
# B800:0000) to SCREEN.BIN in the current directory.
        .code16
        .text
        .globl _start
_start:
        mov     $0x3C, %ah              # create file
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      fail
        mov     %ax, %bx
        push    %ds
        mov     $0xB800, %ax
        mov     %ax, %ds
        xor     %dx, %dx
        mov     $2000, %cx
        mov     $0x40, %ah              # write
        int     $0x21
        pop     %ds
        jc      fail
        mov     $0x3E, %ah              # close
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
fail:
        mov     $0x4C01, %ax
        int     $0x21
name:
        .asciz  "SCREEN.BIN"
