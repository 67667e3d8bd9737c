# SPDX-License-Identifier: MIT
# whisper.cpp, the on-device recogniser, built from source as shared libraries
# with its compute backends as modules. Machines that cannot reach the source host build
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
# A build folder configured before the archive was there keeps an empty (or
# vanished) path, and its every build would go on failing to fetch on a
# machine that cannot: the archive found now is the same pinned source.
if(_veskaro_default_archive AND NOT EXISTS "${VESKARO_WHISPER_ARCHIVE}")
  set(VESKARO_WHISPER_ARCHIVE "${_veskaro_default_archive}" CACHE FILEPATH
      "whisper.cpp 1.9.3 source archive; empty: fetch the pinned commit" FORCE)
endif()

# Debian 12's Vulkan headers are older than ggml's Vulkan backend expects,
# and the decoder takes its own thread count, chosen once the encoder has run
# (the patch files say why). The patch files' names and the count of the
# source fixes are part of the command, so that a build tree unpacked before
# a fix was added has its source fixed again.
set(_veskaro_whisper_patch PATCH_COMMAND ${CMAKE_COMMAND} -DVESKARO_WHISPER_FIXES=3
    -DVESKARO_WHISPER_BINARY_DIR=${FETCHCONTENT_BASE_DIR}/whisper-build
    -DVESKARO_WHISPER_PATCHES=${CMAKE_CURRENT_LIST_DIR}/whisper_decoder_threads.patch+${CMAKE_CURRENT_LIST_DIR}/whisper_decoder_threads_callback.patch
    -P ${CMAKE_CURRENT_LIST_DIR}/whisper_source_fixes.cmake)
if(VESKARO_WHISPER_ARCHIVE AND EXISTS "${VESKARO_WHISPER_ARCHIVE}")
  FetchContent_Declare(whisper URL "file://${VESKARO_WHISPER_ARCHIVE}"
                       URL_HASH SHA256=${VESKARO_WHISPER_ARCHIVE_SHA256}
                       DOWNLOAD_EXTRACT_TIMESTAMP TRUE ${_veskaro_whisper_patch})
else()
  FetchContent_Declare(whisper GIT_REPOSITORY https://github.com/ggml-org/whisper.cpp.git
                       GIT_TAG ${VESKARO_WHISPER_COMMIT} GIT_SHALLOW FALSE ${_veskaro_whisper_patch})
endif()

# whisper.cpp's options, as NAME=VALUE: our build and the bench-only build of
# its own command-line tool (the speed floor our recogniser is held to) share
# them, so that both run the same code.
set(VESKARO_WHISPER_OPTIONS
    WHISPER_BUILD_TESTS=OFF WHISPER_BUILD_SERVER=OFF WHISPER_ALL_WARNINGS=OFF
    WHISPER_CURL=OFF WHISPER_SDL2=OFF GGML_ALL_WARNINGS=OFF
    # Its threads come from OpenMP, whose threads can wait for each other
    # asleep (the program asks for that: WhisperModel::
    # waitPassivelyBetweenSteps); ggml's own pool spins, and on a busy
    # machine one descheduled thread then stalls the whole pass. (libgomp
    # costs the start nothing: Debian's Qt maps it anyway, through libb2.)
    GGML_OPENMP=ON GGML_CUDA=OFF GGML_METAL=OFF GGML_BLAS=OFF
    # The compute backends are modules loaded when the recogniser first needs
    # them: the CPU backend in each of its x86-64 variants (SSE4.2 up to
    # AVX-512 with VNNI and AMX; ggml's loader scores them against the CPU it
    # runs on and keeps the best), so that one build serves every x86-64 PC.
    # Nothing is tuned to the build machine.
    GGML_BACKEND_DL=ON GGML_CPU_ALL_VARIANTS=ON GGML_NATIVE=OFF)
# The CPU variants built. The package ships every one (scripts/package and
# the Debian 13 root build with "all"); a build for this machine and its
# tests ("tests", the default) takes only what they load: the first x86-64
# level and SSE4.2, which the tests run under qemu as older CPUs, and the one
# ggml's loader picks on this CPU. The others are the same sources compiled
# for other CPUs, a tenth of a build from nothing each.
set(VESKARO_CPU_VARIANTS tests CACHE STRING "whisper's CPU backend variants: all, or tests")
set_property(CACHE VESKARO_CPU_VARIANTS PROPERTY STRINGS all tests)
if(VESKARO_CPU_VARIANTS STREQUAL "tests" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # ggml's x86 variants with the features each needs, and the weight its
  # loader gives each feature (ggml-cpu/arch/x86/cpu-feats.cpp, whisper.cpp
  # 1.9.3): the loader keeps the highest score among those the CPU runs.
  set(_veskaro_variants
      "sandybridge:SSE42,AVX" "ivybridge:SSE42,AVX,F16C" "piledriver:SSE42,AVX,F16C,FMA"
      "haswell:SSE42,AVX,F16C,FMA,AVX2,BMI2" "skylakex:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512"
      "cannonlake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI"
      "cascadelake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VNNI"
      "icelake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI,AVX512_VNNI"
      "cooperlake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VNNI,AVX512_BF16"
      "zen4:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI,AVX512_VNNI,AVX512_BF16"
      "alderlake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX_VNNI"
      "sapphirerapids:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI,AVX512_VNNI,AVX512_BF16,AMX_TILE,AMX_INT8")
  set(_veskaro_flags_SSE42 sse4_2)
  set(_veskaro_flags_AVX avx)
  set(_veskaro_flags_F16C f16c)
  set(_veskaro_flags_FMA fma)
  set(_veskaro_flags_AVX2 avx2)
  set(_veskaro_flags_BMI2 bmi2)
  set(_veskaro_flags_AVX_VNNI avx_vnni)
  set(_veskaro_flags_AVX512 avx512f avx512cd avx512vl avx512dq avx512bw)
  set(_veskaro_flags_AVX512_VBMI avx512vbmi)
  set(_veskaro_flags_AVX512_VNNI avx512_vnni)
  set(_veskaro_flags_AVX512_BF16 avx512_bf16)
  set(_veskaro_flags_AMX_TILE amx_tile)
  set(_veskaro_flags_AMX_INT8 amx_int8)
  set(_veskaro_weight_FMA 1)
  set(_veskaro_weight_F16C 2)
  set(_veskaro_weight_SSE42 4)
  set(_veskaro_weight_BMI2 8)
  set(_veskaro_weight_AVX 16)
  set(_veskaro_weight_AVX2 32)
  set(_veskaro_weight_AVX_VNNI 64)
  set(_veskaro_weight_AVX512 128)
  set(_veskaro_weight_AVX512_VBMI 256)
  set(_veskaro_weight_AVX512_BF16 512)
  set(_veskaro_weight_AVX512_VNNI 1024)
  set(_veskaro_weight_AMX_TILE 0)
  set(_veskaro_weight_AMX_INT8 2048)
  file(STRINGS /proc/cpuinfo _veskaro_cpu_flags REGEX "^flags" LIMIT_COUNT 1)
  string(REGEX REPLACE "^flags[ \t]*:[ \t]*" "" _veskaro_cpu_flags "${_veskaro_cpu_flags}")
  string(REPLACE " " ";" _veskaro_cpu_flags "${_veskaro_cpu_flags}")
  set(_veskaro_best "")
  set(_veskaro_best_score 0)
  foreach(row IN LISTS _veskaro_variants)
    string(REPLACE ":" ";" row "${row}")
    list(GET row 0 tag)
    list(GET row 1 features)
    string(REPLACE "," ";" features "${features}")
    set(score 1)
    foreach(feature IN LISTS features)
      foreach(flag IN LISTS _veskaro_flags_${feature})
        if(NOT flag IN_LIST _veskaro_cpu_flags)
          set(score 0)
        endif()
      endforeach()
      if(score GREATER 0)
        math(EXPR score "${score} + ${_veskaro_weight_${feature}}")
      endif()
    endforeach()
    if(score GREATER _veskaro_best_score)
      set(_veskaro_best ${tag})
      set(_veskaro_best_score ${score})
    endif()
  endforeach()
  # Read by the variant list in ggml's sources (whisper_source_fixes.cmake).
  set(VESKARO_GGML_CPU_VARIANTS x64 sse42 ${_veskaro_best})
  message(STATUS "whisper's CPU variants for this machine and its tests: ${VESKARO_GGML_CPU_VARIANTS}")
endif()

# The GPU's shaders: "all" takes a variant for each optional extension the
# shader compiler has (cooperative matrices, integer dot products, bfloat16),
# as the package ships them; "base" only those every Vulkan device runs, which
# is all that Debian 12's compiler builds anyway. A test run in the Debian 13
# root, whose compiler has them all, builds "base": they would double its
# build, and its software device runs the base shaders there just as well.
set(VESKARO_GPU_SHADER_VARIANTS all CACHE STRING "the GPU shaders' variants: all, or base")
set_property(CACHE VESKARO_GPU_SHADER_VARIANTS PROPERTY STRINGS all base)

# The GPU through Vulkan, one more module; the command-line floor of the
# benchmarks is a CPU figure and leaves it out (its shaders take minutes).
set(VESKARO_WHISPER_GPU_OPTIONS GGML_VULKAN=ON)

# Inside a function the compiler flags set here reach whisper's targets only:
# its own warnings are not ours to fix, and -w keeps our build log clean.
function(veskaro_add_whisper)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(CMAKE_AUTOMOC OFF)
  # Backend modules need ggml itself as a shared library.
  set(BUILD_SHARED_LIBS ON)
  # ggml asks git for "its" commit and would find ours, changing its compile
  # definitions (and so every object) with each of our commits.
  set(GIT_EXE /bin/true)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  foreach(option ${VESKARO_WHISPER_OPTIONS} ${VESKARO_WHISPER_GPU_OPTIONS})
    string(REPLACE "=" ";" pair "${option}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(${name} ${value} CACHE BOOL "" FORCE)
  endforeach()
  string(APPEND CMAKE_C_FLAGS " -w")
  string(APPEND CMAKE_CXX_FLAGS " -w")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # whisper's libraries and ggml's modules all go to one folder of the build
  # tree, ../bin beside the program, its tests and benchmarks; the package
  # puts them in ../lib/veskaro (platform/linux/whisper/whisper_backends.cpp looks in both).
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # Its cmake_minimum_required predates 3.10, which newer CMake (3.31 in
  # Debian 13) warns about; the warning is whisper's, not ours.
  set(_veskaro_warn_deprecated "${CMAKE_WARN_DEPRECATED}")
  set(CMAKE_WARN_DEPRECATED OFF CACHE BOOL "" FORCE)
  FetchContent_MakeAvailable(whisper)
  if(_veskaro_warn_deprecated STREQUAL "")
    unset(CMAKE_WARN_DEPRECATED CACHE)
  else()
    set(CMAKE_WARN_DEPRECATED "${_veskaro_warn_deprecated}" CACHE BOOL "" FORCE)
  endif()
  # A second recogniser whisper.cpp ships; we never link it.
  if(TARGET parakeet)
    set_target_properties(parakeet PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  # The backend modules, for the install rules (src/CMakeLists.txt).
  set(modules)
  foreach(backend IN LISTS GGML_AVAILABLE_BACKENDS)
    if(TARGET ${backend})
      get_target_property(type ${backend} TYPE)
      if(type STREQUAL "MODULE_LIBRARY")
        list(APPEND modules ${backend})
      endif()
    endif()
  endforeach()
  set(VESKARO_GGML_MODULES ${modules} PARENT_SCOPE)
endfunction()
veskaro_add_whisper()
