# Debian package of the product binary: `cpack -G DEB` in the build folder writes
# quillory-desktop_<version>-<release>_<arch>.deb with the bundle layout of src/CMakeLists.txt,
# the desktop entry that registers the quillory:// handler, and the icons.
if(NOT QUILLORY_BUILD_GTK)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/resources/quillory.desktop DESTINATION share/applications)
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${file}
          DESTINATION share/icons/hicolor/${size}/apps RENAME quillory.png)
endforeach()

# One description for the package and the program: the text carried in the configuration.
file(STRINGS ${PROJECT_SOURCE_DIR}/context/configuration.cpp description_line
     REGEX "std::string_view description = \"")
string(REGEX REPLACE ".*description = \"([^\"]*)\".*" "\\1" description "${description_line}")
if(NOT description MATCHES "^Quillory ")
  message(FATAL_ERROR "packaging: no description found in context/configuration.cpp")
endif()

# The same script refreshes the desktop caches after an install and after a removal.
foreach(script IN ITEMS postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/update-desktop-caches.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/debian/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${description}")
set(CPACK_PACKAGE_CONTACT "Quillory <desktop@quillory.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The browser is opened through xdg-open, which no shared library pulls in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
