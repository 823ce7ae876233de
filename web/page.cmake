# Writes the page's index.html: the source page with the picture's shaders put in their places.
#   cmake -DPAGE=index.html -DVERTEX=picture.vert -DFRAGMENT=picture.frag -DOUT=page/index.html -P page.cmake
file(READ "${PAGE}" page)
foreach(part VERTEX FRAGMENT)
  file(READ "${${part}}" shader)
  string(FIND "${page}" "@PICTURE_${part}@" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PAGE} has no @PICTURE_${part}@ for ${${part}}")
  endif()
  string(REPLACE "@PICTURE_${part}@" "${shader}" page "${page}")
endforeach()
file(WRITE "${OUT}" "${page}")
