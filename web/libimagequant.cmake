# libimagequant for the web page, the target `imagequant` that the adaptive
# palette (autopalette/) links; included before that folder in Emscripten
# builds. It is compiled from the distribution's own C source of the version
# anytomag links: `make web` fetches it into the build tree
# (tools/libimagequant_source.sh) and names the folder here.
set(TULVE_LIBIMAGEQUANT_SOURCE "" CACHE PATH "Folder of libimagequant's C source (libimagequant.h, *.c)")
if(NOT EXISTS "${TULVE_LIBIMAGEQUANT_SOURCE}/libimagequant.h")
  message(FATAL_ERROR "TULVE_LIBIMAGEQUANT_SOURCE names no libimagequant source; "
    "`make web` fetches it (sh tools/libimagequant_source.sh DIR, then DIR/src)")
endif()
enable_language(C)
set(liq_source ${TULVE_LIBIMAGEQUANT_SOURCE})
add_library(imagequant STATIC ${liq_source}/libimagequant.c ${liq_source}/blur.c ${liq_source}/kmeans.c
  ${liq_source}/mediancut.c ${liq_source}/mempool.c ${liq_source}/nearest.c ${liq_source}/pam.c)
target_include_directories(imagequant SYSTEM PUBLIC ${liq_source})
set_target_properties(imagequant PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
# Its vector path, as the amd64 build that anytomag links has it: that path
# sums a colour difference's components in another order than the plain one,
# and the page must choose the very palette anytomag chooses. Emscripten
# turns the SSE intrinsics into WebAssembly vector code, which rounds as SSE
# does; `__amd64` tells the library that SSE is there (it would ask cpuid).
# Its own warnings are not ours to fix.
target_compile_definitions(imagequant PRIVATE USE_SSE=1 __amd64 NDEBUG)
target_compile_options(imagequant PRIVATE -msse -w)
