# The layer check: CTest runs scripts/check-layers.py over the tree with a manifest of what each
# folder's library and each test target links, and over a planted tree on which it must fail.
# Included by the top-level CMakeLists after every target exists.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The layer folders among a target's link libraries.
function(qrv_linked_layers out target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  set(folders "")
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^qrv_(.+)$" AND CMAKE_MATCH_1 IN_LIST QRV_LAYERS)
      list(APPEND folders ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(JOIN folders " " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

set(qrv_manifest "")
foreach(layer IN LISTS QRV_LAYERS)
  if(TARGET qrv_${layer})
    qrv_linked_layers(linked qrv_${layer})
    string(APPEND qrv_manifest "lib ${layer} ${linked}\n")
  endif()
endforeach()
get_property(qrv_test_targets GLOBAL PROPERTY QRV_TEST_TARGETS)
foreach(entry IN LISTS qrv_test_targets)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 target)
  qrv_linked_layers(linked ${target})
  string(APPEND qrv_manifest "test ${folder} ${target} ${linked}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/layers.manifest "${qrv_manifest}")

set(qrv_check ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py)
add_test(NAME layers_tree
         COMMAND ${qrv_check} --root ${PROJECT_SOURCE_DIR} --layers "${QRV_LAYERS}"
                 --manifest ${PROJECT_BINARY_DIR}/layers.manifest)

set(qrv_planted ${PROJECT_SOURCE_DIR}/tests/layers/planted)
foreach(finding
    "upward:src/low/upward.cpp includes high/, a later layer than low"
    "testlink:tests/low/probe_test.cpp includes high/, which low_probe_test does not link")
  string(FIND "${finding}" ":" colon)
  string(SUBSTRING "${finding}" 0 ${colon} name)
  math(EXPR from "${colon} + 1")
  string(SUBSTRING "${finding}" ${from} -1 text)
  add_test(NAME layers_planted_${name}
           COMMAND ${qrv_check} --root ${qrv_planted} --layers "low;high" --manifest ${qrv_planted}/layers.manifest)
  set_tests_properties(layers_planted_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${text}"
                                                         FAIL_REGULAR_EXPRESSION "layer check passed")
endforeach()
