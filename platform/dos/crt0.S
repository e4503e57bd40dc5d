/*
 * Entry of LM75.COM. DOS loads a .COM at offset 0x100 of a segment it gives entirely to the
 * program, with CS = DS = ES = SS = that segment (the PSP's), SP at the segment's top (0xFFFE,
 * over a zero word) and IP = 0x100. It leaves the memory after the image as it found it.
 */
	.code16
	.section .text.entry,"ax",@progbits
	.globl	_start
	.type	_start, @function
_start:
	/* The compiled code needs a 386; no coprocessor, its floating point is done in integers
	 * (soft_float.cpp). Up to start_386 every instruction is one an 8086 has, so that any PC
	 * gets as far as the refusal. */

	/* FLAGS bits 12 to 15 always read as set on an 8086 and 8088, bits 12 to 14 (IOPL and NT)
	 * always as clear on a 286 in real mode; a 386 keeps what is written there. */
	pushf
	pop	%bx
	mov	%bx, %ax
	and	$0x0fff, %ax
	push	%ax
	popf
	pushf
	pop	%ax
	and	$0xf000, %ax
	cmp	$0xf000, %ax
	je	.Lrefuse
	mov	%bx, %ax
	or	$0x7000, %ax
	push	%ax
	popf
	pushf
	pop	%ax
	push	%bx
	popf
	test	$0x7000, %ax
	jnz	start_386

.Lrefuse:
	/* One line through DOS, which writes it at the cursor; no port, no display mode. */
	mov	$refusal, %dx
	mov	$0x09, %ah
	int	$0x21
	mov	$0x4c01, %ax
	int	$0x21
	.size	_start, .-_start

	.type	start_386, @function
start_386:
	/* Compiled code addresses with 32-bit registers and expects the direction flag clear and
	 * a stack aligned to 16 bytes. */
	cld
	movzwl	%sp, %esp
	andl	$0xfffffff0, %esp

	/* .data to its page (see com.ld); .bss starts out zero in C++. */
	movw	$__data_load, %si
	movw	$__data_start, %di
	movw	$__data_end, %cx
	subw	%di, %cx
	rep;	movsb
	movw	$__bss_start, %di
	movw	$__bss_end, %cx
	subw	%di, %cx
	xorb	%al, %al
	rep;	stosb

	/* Static constructors, in the order of .init_array. */
	movw	$__init_array_start, %si
1:	cmpw	$__init_array_end, %si
	jae	2f
	calll	*(%si)
	addw	$4, %si
	jmp	1b

2:	calll	_Z10RunProgramv

	/* RunProgram normally terminates the program itself; returning is exit code 0. */
	movw	$0x4c00, %ax
	int	$0x21
	.size	start_386, .-start_386

	.section .rodata.refusal,"a",@progbits
refusal:
	.ascii	"Dieses Programm braucht einen 386.\r\n$"

	/* No executable stack wanted from the linker. */
	.section .note.GNU-stack,"",@progbits
