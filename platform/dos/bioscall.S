/*
 * The BIOS and DOS call gate (see bios.h), after arch/x86/boot/bioscall.S. The caller is -m16
 * code with the i386 calling convention: arguments on the stack in doublewords, a 32-bit return
 * address. Rather than patching the number into its int instruction as the boot code does, the
 * gate jumps to one int instruction per service, so that no code cache (an emulator's) ever has
 * to notice a changed instruction.
 */
	.code16
	.section .text.intcall,"ax",@progbits
	.globl	intcall
	.type	intcall, @function
intcall:
	/* The state the caller keeps: 40 bytes above the return address. */
	pushfl
	pushw	%fs
	pushw	%gs
	pushal

	/* int_no is at 44(%esp), in at 48, out at 52. */
	movb	44(%esp), %al
	movl	$.Lint10, %ebx
	cmpb	$0x10, %al
	je	1f
	movl	$.Lint16, %ebx
	cmpb	$0x16, %al
	je	1f
	movl	$.Lint21, %ebx
	cmpb	$0x21, %al
	je	1f
	movl	$.Lnone, %ebx
	/* The entry as a doubleword keeps the frames below it aligned to four bytes. */
1:	pushl	%ebx

	/* The input registers become a frame on the stack (in is now at 96(%esp)) ... */
	subw	$44, %sp
	movw	96(%esp), %si
	movw	%sp, %di
	movw	$11, %cx
	rep;	movsl

	/* ... that is popped into the registers, which leaves the service's entry on top. */
	popal
	popw	%gs
	popw	%fs
	popw	%es
	popw	%ds
	popfl
	retl

.Lint10:
	int	$0x10
	jmp	2f
.Lint16:
	int	$0x16
	jmp	2f
.Lint21:
	int	$0x21
	jmp	2f
.Lnone:
	stc

	/* The registers as the call left them, as a frame on the stack. */
2:	pushfl
	pushw	%ds
	pushw	%es
	pushw	%fs
	pushw	%gs
	pushal

	/* Compiled code relies on these; a BIOS may leave the upper half of ESP changed. */
	cld
	movzwl	%sp, %esp
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es

	/* out is at 96(%esp) */
	movw	96(%esp), %di
	andw	%di, %di
	jz	3f
	movw	%sp, %si
	movw	$11, %cx
	rep;	movsl
3:	addw	$44, %sp

	popal
	popw	%gs
	popw	%fs
	popfl
	retl
	.size	intcall, .-intcall

	/* No executable stack wanted from the linker. */
	.section .note.GNU-stack,"",@progbits
