# Instrumentation for the fuzz build (TARN_BUILD_FUZZ) and the sanitizer
# builds (TARN_SANITIZE), applied to every target so our libraries are
# checked, not only the executables that link them.
if(TARN_BUILD_FUZZ OR TARN_SANITIZE)
  add_compile_options(-fno-omit-frame-pointer -g)
endif()

if(TARN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARN_BUILD_FUZZ needs clang (scripts/fuzz sets it up)")
  endif()
  # Coverage for libFuzzer everywhere; the fuzzer's main is linked into the targets only.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(TARN_SANITIZE)
  message(FATAL_ERROR "TARN_SANITIZE must be address or thread, not ${TARN_SANITIZE}")
endif()
