/* The real-mode image, from the load segment up:
 *
 *   far data   the program's data blocks, addressed by segment:offset (offset 0 of each block)
 *   code       one segment, CS, offsets from 0 to at most FFFFh
 *   near data  one segment, DS = ES = SS: the stacks at its bottom, then constants, initialised
 *              data and zeroed data, which may go past 64 KB (the start-up code gives DS and ES
 *              a 4 GB limit, "unreal" mode, for the compiler's 32-bit offsets)
 *   start-up stack   the 256 bytes DOS enters with, at the very end
 *
 * The compiler's near pointers are offsets in DS (or SS, the same segment), and its calls are
 * near calls in CS. Code and near data are each linked at address 0 of their own segment, so
 * their virtual addresses overlap by design; the load addresses are the image offsets. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

__stack_bytes = 0x2000;
__startup_stack_bytes = 0x100;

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
        /* The stack, whose pointer SP is 16 bits even in unreal mode, and what the assembly
         * code reaches with 16-bit addresses: below 64 KB. */
        . += __stack_bytes;
        __stack_top = .;
        *(.bss.low)
        . = ALIGN(16);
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

    /* The compiler reaches a variable at a fixed address with a 16-bit address: those go first,
     * below 64 KB (the linker checks each such address), and the program's large objects,
     * reached only through pointers, last (.bulk). */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        *(.bulk)
        . = ALIGN(16);
        __bss_end = .;
    }
    __memory_bytes = __data_image + __bss_end + __startup_stack_bytes;

    /* For the start-up code: DS is this many paragraphs above CS. */
    __data_paragraphs_above_code = (__data_image - __code_image) / 16;

    /* For the executable writer, not part of the image. */
    .mzlayout 0 : AT(0x200000) {
        LONG(0x5A4D5156)
        LONG(__code_image)
        LONG(_start)
        LONG(__data_image + __bss_end)
        LONG(__startup_stack_bytes)
        LONG(__memory_bytes)
        LONG(__image_bytes)
        LONG(0)
    }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }

    ASSERT(SIZEOF(.text) <= 0x10000, "code is larger than one 64 KB segment")
    ASSERT(__stack_top < 0x10000, "the stack is not below 64 KB")
    ASSERT(__memory_bytes <= 0x80000, "the program does not leave DOS room for its blocks in 640 KB")
}
