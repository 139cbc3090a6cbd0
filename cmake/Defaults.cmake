# Compiler settings shared by every target of the project.

# The project's warnings, as a target of their own that every target of the project links (privately, so that
# nothing built against the project's libraries gets them); spx_check_warnings() at the end of the tree refuses a
# target that does not.
add_library(spx_warnings INTERFACE)
target_compile_options(spx_warnings INTERFACE -Wall -Wextra -Wshadow -Werror -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 warns on std::array and memcpy patterns in optimised builds that are not faults.
  target_compile_options(spx_warnings INTERFACE -Wno-stringop-overflow -Wno-array-bounds)
endif()

# spx_check_warnings(DIR): every library and program defined in DIR and below links spx_warnings.
function(spx_check_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(NOT "spx_warnings" IN_LIST libs)
        message(FATAL_ERROR "${target} is built without the project's warnings: link spx_warnings")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    spx_check_warnings(${subdir})
  endforeach()
endfunction()

# Source paths that reach the binaries (log lines name their source file) start at the project's root, so that
# they say nothing of the machine that built them.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(SPECTRANE_SANITIZE)
  add_compile_options(-fsanitize=${SPECTRANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SPECTRANE_SANITIZE})
endif()

if(SPECTRANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Project includes are written from the root (#include "dmlib/tone/tone_curve.h"), but a target sees only the
# folders below it: spx_include_folders(TARGET SCOPE FOLDER...) gives it a root of its own that holds just those
# folders, so that an include of a folder above it fails to compile.
function(spx_include_folders target scope)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
  # Source paths that reach the binaries name the folder from the root, as the sources themselves do.
  target_compile_options(${target} ${scope} -fmacro-prefix-map=${root}/=)
endfunction()

# spx_glob_sources(VAR DIR): the .cpp files below DIR, re-read when files come or go.
function(spx_glob_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
