// Start-up of the DOS program. DOS enters at CS:IP from the executable's header with DS = ES =
// the program segment prefix and SS:SP at the top of the stack in the near data segment. The
// compiled code is 32-bit code with operand and address size prefixes, for a flat model: it
// needs DS = ES = SS, a zero high word in ESP and the direction flag clear.
    .code16
    .section .text.startup.entry, "ax", @progbits
    .globl _start
_start:
    cli
    movw %es, %bx
    movw %cs, %ax
    addw $__data_paragraphs_above_code, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    movw %ax, %cs:dosDataSegment
    sti
    cld

    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    movw %bx, dosPspSegment
    movl $__init_array_start, %esi
1:  cmpl $__init_array_end, %esi
    jae 2f
    calll *(%esi)
    addl $4, %esi
    jmp 1b

2:  calll dosMain
    // dosMain ends the program itself; should it return, end with its code.
    movb $0x4C, %ah
    int $0x21

    // The near data segment, where interrupt entries find it with nothing but CS.
    .section .text, "ax", @progbits
    .globl dosDataSegment
dosDataSegment:
    .word 0

    .section .bss
    .globl dosPspSegment
    .p2align 1
dosPspSegment:
    .word 0
