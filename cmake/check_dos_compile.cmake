# Script mode: compiles every file of SOURCES with COMPILER as the DOS build will (16-bit code for a
# 386, no exceptions, no RTTI), syntax only, with INCLUDES as include folders. Fails naming each
# file that does not compile; a header of the C++ runtime's hosted part fails too, since the
# 16-bit target has no headers of the operating system under it.
separate_arguments(sources UNIX_COMMAND "${SOURCES}")
separate_arguments(includes UNIX_COMMAND "${INCLUDES}")
set(flags -std=c++20 -m16 -march=i386 -fno-exceptions -fno-rtti -fsyntax-only -Wall -Wextra -Werror -Wno-pragma-once-outside-header)
foreach(dir ${includes})
  list(APPEND flags -I${dir})
endforeach()
set(failed "")
foreach(source ${sources})
  execute_process(COMMAND ${COMPILER} ${flags} -x c++ ${source}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message("${source}:\n${out}")
    list(APPEND failed ${source})
  endif()
endforeach()
list(LENGTH sources count)
if(failed)
  list(LENGTH failed bad)
  message(FATAL_ERROR "${bad} of ${count} program files do not compile for DOS")
endif()
message("all ${count} program files compile for DOS")
