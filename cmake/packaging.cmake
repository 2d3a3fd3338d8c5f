# What a release ships: the programs whose version the version test checks,
# and the Debian packages (make deb).

# The companions are defined after the test suite, so the version test learns
# where they are here.
if(TARGET version_test)
  foreach(program ${companions})
    if(TARGET ${program})
      string(TOUPPER ${program} name)
      target_compile_definitions(version_test PRIVATE ${name}_BINARY="$<TARGET_FILE:${program}>")
      add_dependencies(version_test ${program})
    endif()
  endforeach()
endif()

# The Debian packages, split as the libraries they need split them: tulve
# alone needs none (it carries the C++ run-time inside); magtopng needs
# libspng; anytomag needs libvips and libspng and runs the tulve of the tulve
# package. Each package holds its program, its manual page (compressed, as
# Debian wants them), /usr/share/doc/PACKAGE/copyright and the changelog. The
# files go to components of their own, left out of a plain install (make
# install keeps installing only the programs and their pages).
if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING OR EMSCRIPTEN)
  return()
endif()

set(TULVE_HOMEPAGE "https://tulve.example.org/" CACHE STRING "The project's home page, for the packages")
set(TULVE_MAINTAINER "The TULVE developers <tulve@example.org>" CACHE STRING
  "The packages' maintainer, NAME <ADDRESS>")

set(packaged tulve)
foreach(program ${companions})
  if(TARGET ${program})
    list(APPEND packaged ${program})
  endif()
endforeach()

set(TULVE_DEB_DESCRIPTION_TULVE "convert BMP and ICO pictures to 16- or 8-colour MAG files
tulve converts a Windows or OS/2 bitmap (1, 4, 8 or 24 bits, RLE4 and RLE8)
or a Windows icon into one MAG file, the picture format of the PC-98 era,
reduced to 16 or 8 fixed colours with error diffusion. It works the way an
MS-DOS program of that time did: one source per run, DOS-style switches and
Japanese console messages in code page 932 (shown in UTF-8 on a UTF-8
terminal).")
set(TULVE_DEB_DESCRIPTION_MAGTOPNG "convert MAG pictures to PNG
magtopng writes MAG files, the picture format of the PC-98 era, as PNG files
that today's viewers show. It reads every MAG file: 16 and 256 colours, the
8-colour and 200-line modes, pictures that start at any column. The PNG keeps
the MAG file's exact colours and carries its comment, machine code and user
name as text.")
set(TULVE_DEB_DESCRIPTION_ANYTOMAG "convert any picture to MAG files with tulve, many at once
anytomag takes the pictures people have (PNG, JPEG, GIF, WebP, TIFF, and the
bitmaps and icons tulve refuses), decodes them with libvips, fits them to
the PC-98 screen if asked, and has tulve convert them into MAG files, the
picture format of the PC-98 era, many in parallel. It can also write a PNG
preview of each MAG file.")

# The Debian changelog, from CHANGELOG.md; the manual pages, compressed.
set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/deb)
add_custom_command(OUTPUT ${deb_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${TULVE_MAINTAINER} > ${deb_dir}/changelog
  COMMAND gzip -9nf ${deb_dir}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.sh
  VERBATIM)
set(deb_files ${deb_dir}/changelog.gz)

# A text as a field of the copyright file: every line indented by one space,
# an empty line as " .".
function(deb_field file out)
  file(READ ${file} text)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
deb_field(${PROJECT_SOURCE_DIR}/LICENSE TULVE_LICENSE_TEXT)

foreach(package ${packaged})
  string(TOUPPER ${package} upper)
  if(package STREQUAL tulve)
    set(page ${PROJECT_SOURCE_DIR}/tulve.1)
  else()
    set(page ${PROJECT_SOURCE_DIR}/${package}/${package}.1)
  endif()
  add_custom_command(OUTPUT ${deb_dir}/${package}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}
    COMMAND gzip -9n < ${page} > ${deb_dir}/${package}.1.gz
    DEPENDS ${page}
    VERBATIM)
  list(APPEND deb_files ${deb_dir}/${package}.1.gz)

  deb_field(${PROJECT_SOURCE_DIR}/packaging/${package}.note TULVE_COPYRIGHT_NOTE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${deb_dir}/${package}/copyright @ONLY)

  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(TARGETS ${package} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${package} EXCLUDE_FROM_ALL)
  # Stripped as Debian strips: no symbols, no compiler notes.
  install(CODE "
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${package}\"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"strip ${package}: \${failed}\")
    endif()" COMPONENT ${package} EXCLUDE_FROM_ALL)
  install(FILES ${deb_dir}/${package}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT ${package} EXCLUDE_FROM_ALL)
  install(FILES ${deb_dir}/${package}/copyright ${deb_dir}/changelog.gz DESTINATION ${doc}
    COMPONENT ${package} EXCLUDE_FROM_ALL)

  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${TULVE_DEB_DESCRIPTION_${upper}}")
endforeach()
add_custom_target(deb_files ALL DEPENDS ${deb_files})

# anytomag runs the tulve installed beside it, of the same version.
set(CPACK_DEBIAN_ANYTOMAG_PACKAGE_DEPENDS "tulve (= ${PROJECT_VERSION})")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packaged})
set(CPACK_PACKAGE_NAME tulve)
set(CPACK_PACKAGE_VENDOR "The TULVE developers")
set(CPACK_PACKAGE_HOMEPAGE_URL ${TULVE_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TULVE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE tulve)
# The dependencies are the libraries the programs link, as dpkg-shlibdeps
# finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
