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
