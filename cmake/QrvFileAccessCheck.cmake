# The file access check: every file API called by path in src/ outside the platform's file unit
# stands in scripts/file-access-allow.txt with the own file it serves and why. CTest runs
# scripts/check-file-access.py over the tree, and over a planted tree on which it must fail.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(qrv_fileaccess ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-file-access.py)
add_test(NAME fileaccess_tree COMMAND ${qrv_fileaccess} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(fileaccess_tree PROPERTIES PASS_REGULAR_EXPRESSION "file access check passed")

set(qrv_fileaccess_planted ${PROJECT_SOURCE_DIR}/tests/layers/fileaccess-planted)
foreach(finding
    "stream:src/low/uReport.cpp:8: std::fstream in SaveReport is a file access outside the file unit"
    "stale:file-access-allow.txt:2: src/low/uGone.cpp [|] Removed matches no file access any more")
  string(FIND "${finding}" ":" colon)
  string(SUBSTRING "${finding}" 0 ${colon} name)
  math(EXPR from "${colon} + 1")
  string(SUBSTRING "${finding}" ${from} -1 text)
  add_test(NAME fileaccess_planted_${name} COMMAND ${qrv_fileaccess} --root ${qrv_fileaccess_planted})
  set_tests_properties(fileaccess_planted_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${text}"
                                                             FAIL_REGULAR_EXPRESSION "file access check passed")
endforeach()
# The listed site of the planted tree is no finding.
add_test(NAME fileaccess_planted_listed COMMAND ${qrv_fileaccess} --root ${qrv_fileaccess_planted})
set_tests_properties(fileaccess_planted_listed PROPERTIES PASS_REGULAR_EXPRESSION "file access check failed: 2 finding"
                                                          FAIL_REGULAR_EXPRESSION "uTrace.cpp:[0-9]+:")
