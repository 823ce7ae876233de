# Script mode: fails when the code of ELF (the DOS program, disassembled by OBJDUMP as 16-bit
# code) uses an instruction that came after the 386. The compiler's i386 target still emits the
# 486's BSWAP for a byte swap (and would emit XADD or CMPXCHG for atomic operations), which a
# 386 does not have.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --triple=i386-pc-linux-code16 ${ELF}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot disassemble ${ELF}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(function "")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
  elseif(line MATCHES "\t(bswap|xadd|cmpxchg|cmov|invd|wbinvd|invlpg|rdtsc|cpuid|rdmsr|wrmsr|fcomi|fucomi|fcmov|movbe|popcnt)[a-z0-9]*")
    list(APPEND found "${function}: ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "instructions a 386 does not have, in ${ELF}:\n  ${text}")
endif()

# The processor test at the entry runs before anything knows the processor: from _start to is386
# every instruction must be an 8086's. Opcode bytes that came with the 186, 286 or 386: operand
# and address size prefixes, the two-byte opcodes (near conditional jumps, SMSW, MOVZX ...),
# PUSHA/POPA, BOUND, PUSH and IMUL with an immediate, INS/OUTS, shifts by an immediate, ENTER and
# LEAVE.
execute_process(COMMAND ${OBJDUMP} -d --triple=i386-pc-linux-code16 ${ELF} OUTPUT_VARIABLE raw RESULT_VARIABLE rc)
string(REPLACE "\n" ";" lines "${raw}")
set(inside FALSE)
set(later "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <_start>:$")
    set(inside TRUE)
  elseif(line MATCHES "^[0-9a-f]+ <is386>:$")
    break()
  elseif(inside AND line MATCHES "^ +[0-9a-f]+: ([0-9a-f][0-9a-f])")
    if(CMAKE_MATCH_1 MATCHES "^(66|67|0f|60|61|62|68|69|6a|6b|6c|6d|6e|6f|c0|c1|c8|c9)$")
      string(STRIP "${line}" line)
      list(APPEND later "${line}")
    endif()
  endif()
endforeach()
if(NOT inside)
  message(FATAL_ERROR "no _start in ${ELF}")
endif()
if(later)
  list(JOIN later "\n  " text)
  message(FATAL_ERROR "the processor test at the entry of ${ELF} uses instructions an 8086 does not have:\n  ${text}")
endif()
