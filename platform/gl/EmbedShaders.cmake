# Writes every shader named in SHADERS into OUT as a C++ table of
# {file name, source text}, so the renderer carries its shaders with it.
set(body "// Generated from the shader files beside the renderer; edit those instead.\n#pragma once\n#include <string_view>\n\nnamespace gl::shaders {\n\n")
foreach(file IN LISTS SHADERS)
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${file} text)
  string(APPEND body "inline constexpr std::string_view k_${id}{R\"glsl(${text})glsl\"};\n")
endforeach()
string(APPEND body "\n}  // namespace gl::shaders\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
