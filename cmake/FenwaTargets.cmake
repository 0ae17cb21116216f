# Shared compile settings of every target of the tree.

set(FENWA_WARNINGS
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
  -Werror=return-type $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<CXX_COMPILER_ID:GNU>:-Wdouble-promotion>)  # clang flags every intended widening to Extended

if(FENWA_SANITIZE)
  set(FENWA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${FENWA_SANITIZER_FLAGS})
  add_link_options(${FENWA_SANITIZER_FLAGS})
endif()
if(FENWA_TSAN)
  if(FENWA_SANITIZE)
    message(FATAL_ERROR "FENWA_TSAN and FENWA_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# fenwa_settings(target): warnings for our own code.
function(fenwa_settings target)
  target_compile_options(${target} PRIVATE ${FENWA_WARNINGS})
endfunction()

# fenwa_library(target folder [LINKS libs...]): one shared library from every unit in a source folder.
function(fenwa_library target folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  # The unit table (<Name>Package.cpp) links last, so that its start-up runs after every static
  # initialiser of the library's other files.
  set(package ${sources})
  list(FILTER package INCLUDE REGEX "Package\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "Package\\.cpp$")
  add_library(${target} SHARED ${sources} ${package})
  target_include_directories(${target} PUBLIC ${folder})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  # Calls inside a library bind to its own functions, so that they go straight and can inline.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>)
  fenwa_settings(${target})
endfunction()

# fenwa_qt_settings(target): the meta-object compiler for a target that uses Qt, and Qt without
# its lower-case keywords (signals, slots, emit), which the platform layer's names may meet.
function(fenwa_qt_settings target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()
