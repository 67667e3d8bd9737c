# SPDX-License-Identifier: MIT
# Run in whisper.cpp's unpacked source (cmake -P), also again over a source
# it changed before (when only the patch command changed, the source is not
# unpacked again), so each change below is made once: applies the patch files
# VESKARO_WHISPER_PATCHES names, and makes ggml's Vulkan
# backend build against Debian 12's Vulkan headers (1.3.239). Its instance
# set-up passes settings to the validation layer through VK_EXT_layer_settings,
# which those headers predate; without them the instance is made without the
# settings, as it is anyway unless a validation layer is installed.
# Replaces FROM with TO in FILE once: a file that already holds TO is left
# as it is, and one that holds neither stops the build.
# Sets `replaced` in the caller to whether it changed the file.
function(replace_once file from to)
  set(replaced FALSE PARENT_SCOPE)
  file(READ ${file} text)
  string(FIND "${text}" "${to}" done)
  if(NOT done EQUAL -1)
    return()
  endif()
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "whisper_source_fixes: ${file} is not as expected")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${file} "${text}")
  set(replaced TRUE PARENT_SCOPE)
endfunction()

set(file ggml/src/ggml-vulkan/ggml-vulkan.cpp)
file(READ ${file} text)
set(from "    VkBool32 enable_best_practice = layer_settings;")
set(to "#ifdef VK_EXT_layer_settings\n    VkBool32 enable_best_practice = layer_settings;")
set(from2 "    vk::InstanceCreateInfo instance_create_info(vk::InstanceCreateFlags{}, &app_info, layers, extensions, &layer_setting_info);\n")
set(to2 "${from2}#else\n    vk::InstanceCreateInfo instance_create_info(vk::InstanceCreateFlags{}, &app_info, layers, extensions);\n#endif\n")
string(FIND "${text}" "#ifdef VK_EXT_layer_settings" done)
if(done EQUAL -1)
  string(FIND "${text}" "${from}" at)
  string(FIND "${text}" "${from2}" at2)
  if(at EQUAL -1 OR at2 EQUAL -1)
    message(FATAL_ERROR "whisper_source_fixes: ${file} is not as expected")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  string(REPLACE "${from2}" "${to2}" text "${text}")
  file(WRITE ${file} "${text}")
endif()

# The patch files VESKARO_WHISPER_PATCHES names ("+" between them), in order.
string(REPLACE "+" ";" patches "${VESKARO_WHISPER_PATCHES}")
foreach(patch IN LISTS patches)
  # A source already patched (a checkout updated in place, or a tree that had
  # the earlier patches) is left as it is.
  execute_process(COMMAND patch -p1 --reverse --dry-run --silent --input ${patch}
                  RESULT_VARIABLE applied OUTPUT_QUIET ERROR_QUIET)
  if(NOT applied EQUAL 0)
    execute_process(COMMAND patch -p1 --forward --input ${patch} RESULT_VARIABLE patched)
    if(NOT patched EQUAL 0)
      message(FATAL_ERROR "whisper_source_fixes: ${patch} does not apply")
    endif()
  endif()
endforeach()

# ggml rebuilds its shader generator on every build (BUILD_ALWAYS), which
# touches the generator's stamp and so regenerates shaders and relinks the
# Vulkan module each time, even in a build where nothing changed: seconds
# before every start of scripts/run and minutes across a test run. The
# generator's sources come from this pinned archive and never change.
replace_once(ggml/src/ggml-vulkan/CMakeLists.txt "        BUILD_ALWAYS  TRUE\n" "        BUILD_ALWAYS  FALSE\n")

# A build for this machine and its tests compiles only the CPU variants they
# load (VESKARO_GGML_CPU_VARIANTS, from whisper.cmake); without that list,
# every variant, as the package ships them.
set(from "function(ggml_add_cpu_backend_variant tag_name)\n")
replace_once(ggml/src/CMakeLists.txt "${from}"
             "${from}    if (GGML_SYSTEM_ARCH STREQUAL \"x86\" AND DEFINED VESKARO_GGML_CPU_VARIANTS AND NOT tag_name IN_LIST VESKARO_GGML_CPU_VARIANTS)\n        return()\n    endif()\n")

# A build may leave out the GPU shaders for the shader compiler's optional
# extensions (VESKARO_GPU_SHADER_VARIANTS=base, whisper.cmake): ggml then
# builds its Vulkan backend as it does with a compiler that has none of them.
set(from "function(test_shader_extension_support EXTENSION_NAME TEST_SHADER_FILE RESULT_VARIABLE)\n")
replace_once(ggml/src/ggml-vulkan/CMakeLists.txt "${from}"
             "${from}    if (VESKARO_GPU_SHADER_VARIANTS STREQUAL \"base\")\n        message(STATUS \"${EXTENSION_NAME} left out of this build's shaders\")\n        set(${RESULT_VARIABLE} OFF PARENT_SCOPE)\n        return()\n    endif()\n")
# A shader with no variant left in such a build compiles nothing and so
# writes no dependency file, which CMake 3.31 (Debian 13) then warns of at
# every build: it gets one naming its source alone.
set(from "    if (target_cpp != \"\") {\n        write_binary_file(target_cpp, src.str());\n")
replace_once(ggml/src/ggml-vulkan/vulkan-shaders/vulkan-shaders-gen.cpp "${from}"
             "${from}        if (read_binary_file(target_cpp + \".d\", true).empty()) {\n            write_binary_file(target_cpp + \".d\", target_cpp + \": \" + input_filepath + \"\\n\");\n        }\n")
# The generator is built once per build tree (BUILD_ALWAYS above): a tree
# that built it before this change builds it again.
if(replaced AND VESKARO_WHISPER_BINARY_DIR)
  file(REMOVE_RECURSE ${VESKARO_WHISPER_BINARY_DIR}/ggml/src/ggml-vulkan/vulkan-shaders-gen-prefix/src/vulkan-shaders-gen-stamp)
endif()
