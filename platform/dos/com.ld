/* A .COM image: one segment, the image at offset 0x100 behind the PSP, .bss and the stack after
 * it in the same 64 KiB.
 *
 * The variables live on a page of their own, apart from the code: under an emulator a store to a
 * page that holds translated code is checked against that code, and costs many times a store
 * elsewhere. .data is kept in the file right behind .rodata and copied to its page by the
 * start-up code, so the alignment costs the file nothing. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  __data_load = .;
  .data ALIGN(0x1000) : AT(__data_load) {
    __data_start = .;
    *(.data .data.*)
    __data_end = .;
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  _end = .;

  /DISCARD/ : { *(.note .note.*) *(.comment) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}

/* DOS loads at most 0xFF00 bytes; .bss and at least 4 KiB of stack below 0xFFFE must fit too. */
ASSERT(_end <= 0xF000, "the program, its data and 4 KiB of stack do not fit in one segment")
/* The start-up code copies .data forwards: its page must begin past the bytes it is copied from. */
ASSERT(__data_start - __data_load >= __data_end - __data_start,
       ".data overlaps its copy in the file; the start-up code would copy over its own source")
