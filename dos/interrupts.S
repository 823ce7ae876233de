// Interrupt entries, the software-interrupt thunk and the chain to a previous handler.
//
// An entry may be reached from anywhere: the show's own code, the BIOS or DOS in the middle of a
// call, on their stacks and with their segments. It saves every register the processor has in
// real mode (the 32-bit ones included, since the foreground uses them), loads the program's data
// segment, switches to the program's interrupt stack and calls the C++ dispatcher with its slot.
// Interrupts stay disabled throughout, as the processor entered; only a previous handler that
// the dispatcher chains to may enable them, and an interrupt that then nests finds the stack the
// chain left free.
    .code16

    // Below 64 KB: SP is 16 bits, and the code below reaches these with 16-bit addresses.
    .section .bss.low, "aw", @nobits
    .p2align 4
interruptStack:
    .space 0x1000
interruptStackTop:
    .p2align 2
// The interrupt stack below the chain in progress: where a nested entry from a foreign stack goes.
chainStack:
    .long 0
interruptDepth:
    .word 0

    .section .text, "ax", @progbits

    .macro entry slot
    .globl dosInterruptEntry\slot
dosInterruptEntry\slot:
    pushw $\slot
    jmp commonEntry
    .endm

    entry 0
    entry 1
    entry 2
    entry 3

commonEntry:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %sp, %bp
    movw %ss:40(%bp), %si           // the slot, above the 32 bytes of pushal and 8 of segments
    movw %cs:dosDataSegment, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, %dx
    movl %esp, %ebx
    cmpw $0, interruptDepth
    jne 1f
    movw %ax, %ss                   // the first entry: the top of the interrupt stack
    movl $interruptStackTop, %esp
    jmp 3f
1:  cmpw %ax, %dx                   // nested in a chain: on our stack already, or below the chain
    je 3f
    movw %ax, %ss
    movl chainStack, %esp
3:  incw interruptDepth
    pushw %dx
    pushl %ebx
    cld
    movzwl %si, %eax
    pushl %eax
    calll dosDispatchInterrupt
    addl $4, %esp
    decw interruptDepth
    popl %ebx
    popw %dx
    movw %dx, %ss
    movl %ebx, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    addw $2, %sp
    iret

// void dosChainInterrupt(uint32_t handler): calls the interrupt handler at `handler` (offset in
// the low word, segment in the high word) as the interrupt itself would: flags pushed, far call.
// The handler ends the interrupt and returns with IRET.
    .globl dosChainInterrupt
dosChainInterrupt:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    pushl chainStack
    leal -0x100(%esp), %eax         // room for what the handler pushes before it changes stacks
    movl %eax, chainStack
    pushfw
    lcallw *8(%ebp)
    popl %eax
    popw %gs
    popw %fs
    popw %es
    popw %ds
    movl %eax, chainStack
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    cld
    retl

// void dosInt(uint32_t vector, IntRegs* r): INT vector with the registers of r, and r given the
// registers and flags the service returns. The handler is called through the vector table as the
// INT instruction calls it (flags pushed, interrupts disabled, far call), so one thunk serves
// every vector without code written at run time.
// IntRegs: ax, bx, cx, dx, si, di, bp, ds, es, flags; 16 bits each.
    .globl dosInt
dosInt:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    xorw %ax, %ax
    movw %ax, %fs
    movzbl 8(%ebp), %eax
    pushl %fs:(,%eax,4)             // the vector: offset, then segment
    pushl 12(%ebp)
    movl 12(%ebp), %edi
    movw 16(%edi), %es
    movw 0(%edi), %ax
    movw 2(%edi), %bx
    movw 4(%edi), %cx
    movw 6(%edi), %dx
    movw 8(%edi), %si
    movw 12(%edi), %bp
    pushw 14(%edi)
    movw 10(%edi), %di
    popw %ds
    pushfw
    cli
    lcallw *6(%esp)                 // above the flags and r
    pushfw
    pushw %ds
    pushw %di
    movw 20(%esp), %ds              // ours: di, ds, flags, r, vector, gs, fs, es, then ds
    movl 6(%esp), %edi
    movw %ax, 0(%edi)
    movw %bx, 2(%edi)
    movw %cx, 4(%edi)
    movw %dx, 6(%edi)
    movw %si, 8(%edi)
    movw %bp, 12(%edi)
    movw %es, 16(%edi)
    popw 10(%edi)
    popw 14(%edi)
    popw 18(%edi)
    addl $8, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    cld
    retl
