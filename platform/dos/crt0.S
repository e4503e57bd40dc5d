/*
 * Entry of LM75.COM. DOS loads a .COM at offset 0x100 of a segment it gives entirely to the
 * program, with CS = DS = ES = SS = that segment (the PSP's), SP at the segment's top (0xFFFE,
 * over a zero word) and IP = 0x100. It leaves the memory after the image as it found it and the
 * coprocessor in whatever state the last program left.
 */
	.code16
	.section .text.entry,"ax",@progbits
	.globl	_start
	.type	_start, @function
_start:
	/* Compiled code addresses with 32-bit registers and expects the direction flag clear and
	 * a stack aligned to 16 bytes. */
	cld
	movzwl	%sp, %esp
	andl	$0xfffffff0, %esp

	/* .bss starts out zero in C++. */
	movw	$__bss_start, %di
	movw	$__bss_end, %cx
	subw	%di, %cx
	xorb	%al, %al
	rep;	stosb

	fninit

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
	.size	_start, .-_start

	/* No executable stack wanted from the linker. */
	.section .note.GNU-stack,"",@progbits
