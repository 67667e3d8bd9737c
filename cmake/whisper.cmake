# SPDX-License-Identifier: MIT
# whisper.cpp, the on-device recogniser, built from source as a static library
# with the CPU backend only. Machines that cannot reach the source host build
# from the release archive kept beside the repository (../shared/vendor);
# elsewhere FetchContent fetches the same pinned commit.
include(FetchContent)

set(VESKARO_WHISPER_COMMIT 371b5a7561823ab2bb32142d2751e35e7534727b) # v1.9.3
set(VESKARO_WHISPER_ARCHIVE_SHA256 e0f7cc089531c32738c57c51dbe5ae14337c6781a59daf2d6411e7c0838671fd)
# Beside a clone, or beside the folder of a git worktree.
set(_veskaro_default_archive "")
foreach(candidate "${PROJECT_SOURCE_DIR}/../shared/vendor/whisper.cpp-1.9.3.tar.gz"
                  "${PROJECT_SOURCE_DIR}/../../shared/vendor/whisper.cpp-1.9.3.tar.gz")
  if(NOT _veskaro_default_archive AND EXISTS "${candidate}")
    get_filename_component(_veskaro_default_archive "${candidate}" ABSOLUTE)
  endif()
endforeach()
set(VESKARO_WHISPER_ARCHIVE "${_veskaro_default_archive}" CACHE FILEPATH
    "whisper.cpp 1.9.3 source archive; empty: fetch the pinned commit")

if(VESKARO_WHISPER_ARCHIVE AND EXISTS "${VESKARO_WHISPER_ARCHIVE}")
  FetchContent_Declare(whisper URL "file://${VESKARO_WHISPER_ARCHIVE}"
                       URL_HASH SHA256=${VESKARO_WHISPER_ARCHIVE_SHA256}
                       DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
else()
  FetchContent_Declare(whisper GIT_REPOSITORY https://github.com/ggml-org/whisper.cpp.git
                       GIT_TAG ${VESKARO_WHISPER_COMMIT} GIT_SHALLOW FALSE)
endif()

# whisper.cpp's options, as NAME=VALUE: our build and the bench-only build of
# its own command-line tool (the speed floor our recogniser is held to) share
# them, so that both run the same code.
set(VESKARO_WHISPER_OPTIONS
    WHISPER_BUILD_TESTS=OFF WHISPER_BUILD_SERVER=OFF WHISPER_ALL_WARNINGS=OFF
    WHISPER_CURL=OFF WHISPER_SDL2=OFF GGML_ALL_WARNINGS=OFF
    # CPU only. Its threads come from OpenMP, whose threads can wait for each
    # other asleep (the program asks for that: WhisperModel::
    # waitPassivelyBetweenSteps); ggml's own pool spins, and on a busy
    # machine one descheduled thread then stalls the whole pass.
    GGML_OPENMP=ON GGML_CUDA=OFF GGML_VULKAN=OFF GGML_METAL=OFF GGML_BLAS=OFF GGML_BACKEND_DL=OFF
    # Not tuned to the build machine: the program runs on any x86-64 CPU of
    # the x86-64-v3 level (AVX2, FMA, F16C, BMI2: Intel Haswell, AMD Zen and
    # later). The recogniser checks the CPU before it first calls whisper and
    # reports an older one as unsupported instead of crashing.
    GGML_NATIVE=OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  foreach(flag SSE42 AVX AVX2 FMA F16C BMI2)
    list(APPEND VESKARO_WHISPER_OPTIONS GGML_${flag}=ON)
  endforeach()
  foreach(flag AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16 AVX_VNNI AMX_TILE AMX_INT8 AMX_BF16)
    list(APPEND VESKARO_WHISPER_OPTIONS GGML_${flag}=OFF)
  endforeach()
endif()

# Inside a function the compiler flags set here reach whisper's targets only:
# its own warnings are not ours to fix, and -w keeps our build log clean.
function(veskaro_add_whisper)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(CMAKE_AUTOMOC OFF)
  set(BUILD_SHARED_LIBS OFF)
  # ggml asks git for "its" commit and would find ours, changing its compile
  # definitions (and so every object) with each of our commits.
  set(GIT_EXE /bin/true)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  foreach(option ${VESKARO_WHISPER_OPTIONS})
    string(REPLACE "=" ";" pair "${option}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(${name} ${value} CACHE BOOL "" FORCE)
  endforeach()
  string(APPEND CMAKE_C_FLAGS " -w")
  string(APPEND CMAKE_CXX_FLAGS " -w")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  FetchContent_MakeAvailable(whisper)
endfunction()
veskaro_add_whisper()
