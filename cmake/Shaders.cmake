# Shaders are plain HLSL files. The build compiles each to SPIR-V with glslang and embeds it, so that the
# bytes reach CreateVertexShader, CreatePixelShader and CreateComputeShader as their bytecode.
#
#   spx_add_shaders(TARGET target FILES combo_lut_cs.hlsl frame_ps.hlsl quad_vs.hlsl [ENTRY main])
#
# The stage comes from the end of the file name: _cs compute, _vs vertex, _ps pixel. Each file NAME.hlsl
# becomes the header NAME.h on the target's include path, holding `const uint32_t g_NAME[]`:
#
#   #include "combo_lut_cs.h"
#   device->CreateComputeShader(g_combo_lut_cs, sizeof(g_combo_lut_cs), nullptr, &shader);
#
# Registers keep their Direct3D meaning: each class (b, s, t, u) is shifted into a binding range of its own,
# and the vertex stage 100 higher, which is what the platform layer expects.
find_program(SPX_GLSLANG glslangValidator REQUIRED)

function(spx_add_shaders)
  cmake_parse_arguments(ARG "" "TARGET;ENTRY" "FILES" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_FILES)
    message(FATAL_ERROR "spx_add_shaders: TARGET and FILES are required")
  endif()
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY main)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders/${ARG_TARGET})
  file(MAKE_DIRECTORY ${out_dir})
  set(generated)
  foreach(file ${ARG_FILES})
    get_filename_component(source ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(source_dir ${source} DIRECTORY)
    set(base 0)
    set(extra)
    if(name MATCHES "_cs$")
      set(stage comp)
    elseif(name MATCHES "_ps$")
      set(stage frag)
    elseif(name MATCHES "_vs$")
      set(stage vert)
      set(base 100)
      # Semantic names let the layer match an input layout to the shader's inputs.
      set(extra -fhlsl_functionality1)
    else()
      message(FATAL_ERROR "spx_add_shaders: ${file} does not end in _cs, _ps or _vs")
    endif()
    math(EXPR b_shift "${base} + 0")
    math(EXPR s_shift "${base} + 16")
    math(EXPR t_shift "${base} + 32")
    math(EXPR u_shift "${base} + 64")
    set(words ${out_dir}/${name}.spv.inc)
    add_custom_command(
      OUTPUT ${words}
      COMMAND ${SPX_GLSLANG} -V -D --hlsl-iomap --nsf ${extra} -S ${stage} -e ${ARG_ENTRY}
              --shift-UBO-binding ${b_shift} --shift-sampler-binding ${s_shift}
              --shift-texture-binding ${t_shift} --shift-uav-binding ${u_shift}
              -I${source_dir} --depfile ${words}.d --vn g_${name} -o ${words} ${source}
      DEPENDS ${source}
      DEPFILE ${words}.d
      COMMENT "Compiling shader ${name}"
      VERBATIM)
    file(CONFIGURE OUTPUT ${out_dir}/${name}.h
         CONTENT "#pragma once\n\n#include <cstdint>\n\n#include \"${name}.spv.inc\"\n")
    list(APPEND generated ${words})
  endforeach()
  target_sources(${ARG_TARGET} PRIVATE ${generated})
  target_include_directories(${ARG_TARGET} PRIVATE ${out_dir})
endfunction()
