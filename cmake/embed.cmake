# velquist_embed(<target> <symbol> <file>)
# Compiles <file> into <target> as `const std::span<const std::uint8_t> velquist::data::<symbol>`.
# The C++ file is made when CMake configures; a change of <file> makes it configure again.
function(velquist_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_BINARY_DIR}/embed/${symbol}.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${abs}")
  set(INPUT "${abs}")
  set(OUTPUT "${out}.new")
  set(SYMBOL "${symbol}")
  include("${VELQUIST_EMBED_SCRIPT}")
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE "${out}")
endfunction()
