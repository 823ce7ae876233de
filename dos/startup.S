// Start-up of the DOS program. DOS enters at CS:IP from the executable's header with DS = ES =
// the program segment prefix and SS:SP on a small stack at the end of the program. The compiled
// code is 32-bit code with operand and address size prefixes for a flat model: it needs
// DS = ES = SS, a zero high word in ESP and the direction flag clear. Its near data may be
// larger than 64 KB, so DS and ES get a 4 GB limit: a moment in protected mode loads them from
// a descriptor, and back in real mode the processor keeps that limit while the segment values
// change ("unreal" mode, any 386 or later). That needs the processor in real mode, not in the
// virtual-8086 mode of a memory manager, which the program refuses with a message.
    .code16
    .section .text.startup.entry, "ax", @progbits
    .globl _start
_start:
    // A 386 or later, by the flags register alone, in 8086 instructions: an 8086 keeps the top
    // four bits of FLAGS set, a 286 in real mode keeps them clear.
    movw %cs, %ax
    movw %ax, %ds
    pushfw                          // kept, for the test sets NT and IOPL on a 386
    pushfw
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je refuse386
    movw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0xF000, %ax
    jnz is386
refuse386:                          // short jumps only: a 386's near Jcc is not an 8086's
    movw $refusal386, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
is386:
    popfw
    movw %es, %ax
    movw %ax, %ds

    cli
    cld
    movw %es, %bx                   // the program segment prefix
    movw %ss, %cx
    movw %sp, %dx
    smsww %ax                       // PE set in real-mode code: virtual-8086 mode
    testb $1, %al
    jnz refuse

    // The descriptor table's linear address, CS × 16 + its offset, into the GDTR image.
    movw %cs, %ax
    movzwl %ax, %eax
    shll $4, %eax
    addl $gdt, %eax
    movl %eax, %cs:gdtr + 2
    lgdtl %cs:gdtr
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f                          // the 386 wants its prefetch queue flushed
1:  movw $8, %si                    // descriptor 1: data, base 0, limit 4 GB
    movw %si, %ds
    movw %si, %es
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 2f
2:  movw %cs, %ax
    addw $__data_paragraphs_above_code, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    movw %ax, %cs:dosDataSegment
    movw %bx, dosPspSegment
    movw %cx, dosEntrySs
    movw %dx, dosEntrySp
    sti

    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorb %al, %al
    rep stosb %al, %es:(%edi)

    movl $__init_array_start, %esi
3:  cmpl $__init_array_end, %esi
    jae 4f
    calll *(%esi)
    addl $4, %esi
    jmp 3b

4:  calll dosMain
    // dosMain ends the program itself; should it return, end with its code.
    movb $0x4C, %ah
    int $0x21

refuse:
    movw %cs, %ax
    movw %ax, %ds
    movw $refusal, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

refusal386:
    .ascii "This program needs a 386 or later.\r\n$"

refusal:
    .ascii "This program needs plain DOS: the processor is in virtual-8086 mode (a memory manager?).\r\n$"

    .p2align 3
gdt:
    .quad 0
    // Data, writable, present, ring 0; base 0; limit FFFFFh in 4 KB pages; 16-bit.
    .byte 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0x8F, 0x00
gdtr:
    .word gdtr - gdt - 1
    .long 0

    // The near data segment, where interrupt entries find it with nothing but CS.
    .section .text, "ax", @progbits
    .globl dosDataSegment
dosDataSegment:
    .word 0

    // Set before any C++ code runs; below 64 KB for the 16-bit addresses above.
    .section .bss.low, "aw", @nobits
    .p2align 1
    .globl dosPspSegment, dosEntrySs, dosEntrySp
dosPspSegment:
    .word 0
dosEntrySs:
    .word 0
dosEntrySp:
    .word 0
