// The program's version, as a string literal ("1.21"). The build passes it
// in from the version of CMake's project(), the one place it is written; the
// banner and the MAG file's default comment are put together with it.
#pragma once

#ifndef TULVE_VERSION
#error "TULVE_VERSION is set by the build, from the version of CMake's project()"
#endif
