# One version for everything, the one of project() in CMakeLists.txt. The
# programs are compiled with it as TULVE_VERSION (a string literal); CPack
# takes it for the packages, the web page's build for its texts, the
# Makefile reads it for the names of the zip and the source tarball.
add_compile_definitions(TULVE_VERSION="${PROJECT_VERSION}")

# The manual pages are read as they are in the source tree (man -l, the
# Windows zip), so they carry the version written out in their .TH line;
# a version that a page does not show stops the configuration here.
foreach(page tulve.1 magtopng/magtopng.1 anytomag/anytomag.1)
  get_filename_component(name ${page} NAME_WE)
  string(TOUPPER ${name} title)
  set(expected ".TH ${title} 1 \"\" \"${name} ${PROJECT_VERSION}\" \"User Commands\"")
  file(STRINGS ${PROJECT_SOURCE_DIR}/${page} th REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT th STREQUAL expected)
    message(FATAL_ERROR "${page}: its .TH line is\n  ${th}\n"
      "but for version ${PROJECT_VERSION} it must be\n  ${expected}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
endforeach()
