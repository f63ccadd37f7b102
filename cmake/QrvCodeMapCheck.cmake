# The code-map check: every file a header's comments or docs/ARCHITECTURE.md name exists, the
# tables of sliced classes match the sources and every code name of the page occurs in them.
# CTest runs scripts/check-code-map.py over the tree, and over a planted tree on which it must
# report each kind of finding.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(qrv_codemap ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-code-map.py)
add_test(NAME codemap_files COMMAND ${qrv_codemap} --root ${PROJECT_SOURCE_DIR})
set_tests_properties(codemap_files PROPERTIES PASS_REGULAR_EXPRESSION "code map check passed")

set(qrv_codemap_planted ${PROJECT_SOURCE_DIR}/tests/layers/codemap-planted)
add_test(NAME codemap_planted_header COMMAND ${qrv_codemap} --root ${qrv_codemap_planted})
set_tests_properties(codemap_planted_header PROPERTIES
  PASS_REGULAR_EXPRESSION "src/low/uThing.h names uThingWrite.cpp, which src/low does not hold"
  FAIL_REGULAR_EXPRESSION "code map check passed")
add_test(NAME codemap_planted_doc COMMAND ${qrv_codemap} --root ${qrv_codemap_planted})
set_tests_properties(codemap_planted_doc PROPERTIES
  PASS_REGULAR_EXPRESSION "docs/ARCHITECTURE.md names src/low/uThingStore.cpp, which does not exist"
  FAIL_REGULAR_EXPRESSION "code map check passed")
add_test(NAME codemap_planted_class_table COMMAND ${qrv_codemap} --root ${qrv_codemap_planted})
set_tests_properties(codemap_planted_class_table PROPERTIES
  PASS_REGULAR_EXPRESSION "docs/ARCHITECTURE.md, TThing: uOther.cpp defines no member of TThing"
  FAIL_REGULAR_EXPRESSION "code map check passed")
add_test(NAME codemap_planted_code_name COMMAND ${qrv_codemap} --root ${qrv_codemap_planted})
set_tests_properties(codemap_planted_code_name PROPERTIES
  PASS_REGULAR_EXPRESSION "docs/ARCHITECTURE.md names `TThing::Erase`, and no source holds Erase"
  FAIL_REGULAR_EXPRESSION "code map check passed")
add_test(NAME codemap_planted_rule COMMAND ${qrv_codemap} --root ${qrv_codemap_planted})
set_tests_properties(codemap_planted_rule PROPERTIES
  PASS_REGULAR_EXPRESSION "docs/ARCHITECTURE.md, rules: src/low/uThing.h does not declare Other"
  FAIL_REGULAR_EXPRESSION "code map check passed")
