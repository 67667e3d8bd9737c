# SPDX-License-Identifier: MIT
# Run in whisper.cpp's unpacked source (cmake -P): applies the patch file
# VESKARO_WHISPER_PATCH names, and makes ggml's Vulkan
# backend build against Debian 12's Vulkan headers (1.3.239). Its instance
# set-up passes settings to the validation layer through VK_EXT_layer_settings,
# which those headers predate; without them the instance is made without the
# settings, as it is anyway unless a validation layer is installed.
set(file ggml/src/ggml-vulkan/ggml-vulkan.cpp)
file(READ ${file} text)
set(from "    VkBool32 enable_best_practice = layer_settings;")
set(to "#ifdef VK_EXT_layer_settings\n    VkBool32 enable_best_practice = layer_settings;")
set(from2 "    vk::InstanceCreateInfo instance_create_info(vk::InstanceCreateFlags{}, &app_info, layers, extensions, &layer_setting_info);\n")
set(to2 "${from2}#else\n    vk::InstanceCreateInfo instance_create_info(vk::InstanceCreateFlags{}, &app_info, layers, extensions);\n#endif\n")
string(FIND "${text}" "${from}" at)
string(FIND "${text}" "${from2}" at2)
if(at EQUAL -1 OR at2 EQUAL -1)
  message(FATAL_ERROR "whisper_source_fixes: ${file} is not as expected")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
string(REPLACE "${from2}" "${to2}" text "${text}")
file(WRITE ${file} "${text}")

if(VESKARO_WHISPER_PATCH)
  # A source already patched (a checkout updated in place) is left as it is.
  execute_process(COMMAND patch -p1 --reverse --dry-run --silent --input ${VESKARO_WHISPER_PATCH}
                  RESULT_VARIABLE applied OUTPUT_QUIET ERROR_QUIET)
  if(NOT applied EQUAL 0)
    execute_process(COMMAND patch -p1 --forward --input ${VESKARO_WHISPER_PATCH} RESULT_VARIABLE patched)
    if(NOT patched EQUAL 0)
      message(FATAL_ERROR "whisper_source_fixes: ${VESKARO_WHISPER_PATCH} does not apply")
    endif()
  endif()
endif()
