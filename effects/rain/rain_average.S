// The rain's averaging pass for the DOS build, as RainDrops::averagePass does it in C++ (the two
// are compared byte for byte by tests/dos/rain_average.cpp in DOSBox). The field lies past 64 KB
// in the near data, so every operand takes a 32-bit address; the four neighbours of word i are
// at -320, -2, +2 and +320 bytes, and the average goes to i + 160, i - 320, i - 1 and i + 1, in
// that order, each word reading what the ones before it wrote. Four words a turn of the loop.
//
// void rainAverage(std::uint8_t* firstWord, std::uint16_t turns, std::uint32_t decay)
//   cdecl, 32-bit slots: firstWord at 4(%esp), turns (words / 4) at 8, decay at 12.
    .code16
    .section .text.rainAverage, "ax", @progbits

    .macro average at, decay
    movw \at-320(%esi), %ax
    addw \at-2(%esi), %ax
    addw \at+2(%esi), %ax
    addw \at+320(%esi), %ax
    sarw $2, %ax
    .if \decay
    // Even, then two nearer zero: 2 less when positive or zero, 2 more when negative.
    andb $0xFE, %al
    cwtd
    andw $4, %dx
    addw %dx, %ax
    subw $2, %ax
    .endif
    movw %ax, \at+320(%esi)
    movw %ax, \at-640(%esi)
    movw %ax, \at-2(%esi)
    movw %ax, \at+2(%esi)
    .endm

    .globl rainAverage
rainAverage:
    pushl %esi
    movl 8(%esp), %esi
    movw 12(%esp), %cx
    cmpl $0, 16(%esp)
    jne 2f
1:  average 0, 0
    average 2, 0
    average 4, 0
    average 6, 0
    addl $8, %esi
    decw %cx
    jnz 1b
    popl %esi
    retl
2:  average 0, 1
    average 2, 1
    average 4, 1
    average 6, 1
    addl $8, %esi
    decw %cx
    jnz 2b
    popl %esi
    retl
