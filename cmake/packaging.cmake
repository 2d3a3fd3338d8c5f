# What a release ships: the programs whose version the version test checks,
# and the Debian packages (make deb).

# The companions are defined after the test suite, so the version test learns
# where they are here.
if(TARGET version_test)
  foreach(program magtopng anytomag)
    if(TARGET ${program})
      string(TOUPPER ${program} name)
      target_compile_definitions(version_test PRIVATE ${name}_BINARY="$<TARGET_FILE:${program}>")
      add_dependencies(version_test ${program})
    endif()
  endforeach()
endif()
