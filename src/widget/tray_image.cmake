# The tray image, compiled into quillory_program from resources/tray.png.
# Included from src/CMakeLists.txt after quillory_program exists; run with -P, it writes the
# source: cmake -DPNG=<tray.png> -DOUTPUT=<tray_image.cpp> -P tray_image.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${PNG}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "empty tray image: ${PNG}")
  endif()
  # Sixteen bytes a line.
  string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from resources/tray.png by src/widget/tray_image.cmake.\n"
    "#include \"widget/tray_image.h\"\n\n"
    "namespace quillory {\nnamespace {\nconstexpr std::uint8_t png[] = {\n${bytes}};\n}  // namespace\n\n"
    "std::span<const std::uint8_t> tray_image_png() { return png; }\n\n}  // namespace quillory\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(tray_png "${PROJECT_SOURCE_DIR}/resources/tray.png")
set(tray_image_cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/tray_image.cpp")
add_custom_command(
  OUTPUT "${tray_image_cpp}"
  COMMAND "${CMAKE_COMMAND}" "-DPNG=${tray_png}" "-DOUTPUT=${tray_image_cpp}"
          -P "${CMAKE_CURRENT_LIST_DIR}/tray_image.cmake"
  DEPENDS "${tray_png}" "${CMAKE_CURRENT_LIST_DIR}/tray_image.cmake"
  COMMENT "Embedding the tray image"
  VERBATIM)
target_sources(quillory_program PRIVATE "${tray_image_cpp}")
