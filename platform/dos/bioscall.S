/*
 * The BIOS and DOS call gate (see bios.h), after arch/x86/boot/bioscall.S. The caller is -m16
 * code with the i386 calling convention and regparm(3): int_no in AL, in in DX, out in CX, a
 * 32-bit return address on the stack. Rather than patching the number into its int instruction
 * as the boot code does, the gate jumps to one int instruction per service, so that no code
 * cache (an emulator's) ever has to notice a changed instruction.
 *
 * The gate moves only the registers the program's services take and give: AX, BX, CX and DX in;
 * those, ES and the flags out. Every store costs time under an emulator, so it keeps to the
 * registers the caller must get back and the frame it was asked for.
 */
	.code16
	.section .text.intcall,"ax",@progbits
	.globl	intcall
	.type	intcall, @function
intcall:
	/* Of the registers the compiled code keeps across a call, EBX carries an input, EDI and
	 * EBP are the gate's own (and some BIOSes lose BP in a scroll); ESI the services keep. */
	pushl	%ebx
	pushl	%edi
	pushl	%ebp
	pushl	%ecx

	movw	$.Lint10, %bp
	cmpb	$0x10, %al
	je	1f
	movw	$.Lint16, %bp
	cmpb	$0x16, %al
	je	1f
	movw	$.Lint21, %bp
	cmpb	$0x21, %al
	je	1f
	movw	$.Lnone, %bp
1:	movw	0(%edx), %ax
	movw	2(%edx), %bx
	movw	4(%edx), %cx
	movw	6(%edx), %dx
	jmp	*%bp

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

2:	pushfw
	popw	%bp
	/* A BIOS may leave the upper half of ESP changed, and DS may be another segment: the
	 * frame is reached through CS, the program's one segment. */
	movzwl	%sp, %esp
	movl	(%esp), %edi
	testw	%di, %di
	jz	3f
	movw	%ax, %cs:0(%di)
	movw	%bx, %cs:2(%di)
	movw	%cx, %cs:4(%di)
	movw	%dx, %cs:6(%di)
	movw	%es, %cs:8(%di)
	movw	%bp, %cs:10(%di)

	/* Compiled code relies on these. */
3:	cld
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	addl	$4, %esp
	popl	%ebp
	popl	%edi
	popl	%ebx
	retl
	.size	intcall, .-intcall

	/* No executable stack wanted from the linker. */
	.section .note.GNU-stack,"",@progbits
