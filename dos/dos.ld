/* The real-mode image, from the load segment up:
 *
 *   far data   the program's data blocks, addressed by segment:offset (offset 0 of each block)
 *   code       one segment, CS, offsets from 0
 *   near data  one segment, DS = ES = SS: constants, initialised data, zeroed data, the
 *              interrupt stack and the program's stack at the top
 *
 * Code and near data are each one 64 KB segment: the compiler's near pointers are offsets in
 * DS (or SS, which is the same segment), and its calls are near calls in CS. Each section is
 * linked at address 0 of its own segment, so their virtual addresses overlap by design; the load
 * addresses are the image offsets. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

__stack_bytes = 0x2000;

SECTIONS
{
    .far 0 : AT(0) {
        KEEP(*(.far .far.*))
        . = ALIGN(16);
    }
    __code_image = ALIGN(LOADADDR(.far) + SIZEOF(.far), 16);

    .text 0 : AT(__code_image) {
        KEEP(*(.text.startup.entry))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __data_image = ALIGN(__code_image + SIZEOF(.text), 16);

    .data 0 : AT(__data_image) {
        /* No object at offset 0, where its address would be the null pointer. */
        LONG(0) LONG(0) LONG(0) LONG(0)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        . = ALIGN(16);
    }
    __image_bytes = __data_image + SIZEOF(.data);

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
        . += __stack_bytes;
        __stack_top = .;
    }

    /* For the start-up code: DS is this many paragraphs above CS. */
    __data_paragraphs_above_code = (__data_image - __code_image) / 16;

    /* For the executable writer, not part of the image. */
    .mzlayout 0 : AT(0x200000) {
        LONG(0x5A4D5156)
        LONG(__code_image)
        LONG(_start)
        LONG(__data_image)
        LONG(__stack_top)
        LONG(__data_image + __stack_top)
        LONG(__image_bytes)
        LONG(0)
    }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }

    ASSERT(SIZEOF(.text) <= 0x10000, "code is larger than one 64 KB segment")
    ASSERT(__stack_top <= 0x10000, "near data and stack are larger than one 64 KB segment")
}
