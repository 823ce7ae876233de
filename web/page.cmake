# Writes the page's index.html: the source page with the CRT look's shader put in its place.
#   cmake -DPAGE=index.html -DSHADER=crt.glsl -DOUT=page/index.html -P page.cmake
file(READ "${PAGE}" page)
file(READ "${SHADER}" shader)
string(FIND "${page}" "@CRT_SHADER@" at)
if(at LESS 0)
  message(FATAL_ERROR "${PAGE} has no @CRT_SHADER@ for the shader")
endif()
string(REPLACE "@CRT_SHADER@" "${shader}" page "${page}")
file(WRITE "${OUT}" "${page}")
