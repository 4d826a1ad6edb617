# Writes OUTPUT, a C++ source that defines shell::scripts::<name> as a std::string_view over the
# bytes of each script. SCRIPTS is a list of name=path pairs (passed with ';' as '|').
# Usage: cmake -DOUTPUT=... -DSCRIPTS=core=/path/core.js|... -P embed_scripts.cmake
string(REPLACE "|" ";" scripts "${SCRIPTS}")
set(body "")
set(views "")
foreach(entry IN LISTS scripts)
  string(FIND "${entry}" "=" split)
  string(SUBSTRING "${entry}" 0 ${split} name)
  math(EXPR path_start "${split} + 1")
  string(SUBSTRING "${entry}" ${path_start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "empty script: ${path}")
  endif()
  # Sixteen bytes a line, each written as a character literal.
  string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char ${name}_bytes[] = {\n${bytes}};\n")
  string(APPEND views "extern const std::string_view ${name}{${name}_bytes, sizeof ${name}_bytes};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from shell/scripts/*.js by embed_scripts.cmake.\n"
  "#include \"shell/scripts.h\"\n\n"
  "namespace shell::scripts {\nnamespace {\n${body}}  // namespace\n\n${views}\n}  // namespace shell::scripts\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
