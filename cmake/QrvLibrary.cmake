# qrv_library(<folder> DEPS <targets...>)
# Builds every .cpp of src/<folder> into the library qrv_<folder>: static, or shared with
# QRV_SHARED_LIBS (the test trees: each test executable then stays small on disk).
function(qrv_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(QRV_SHARED_LIBS)
    add_library(qrv_${folder} SHARED ${sources})
  else()
    add_library(qrv_${folder} STATIC ${sources})
  endif()
  target_include_directories(qrv_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qrv_${folder} PUBLIC ${ARG_DEPS})
endfunction()

# The test executables whose tests register own files only in a child process: there a test that
# leaves the process's register of own files changed fails (tests/support/OwnRegisterGuard.cpp).
set(QRV_OWN_REGISTER_GUARDED
    evaluator_UParseFiles_test evaluator_UParseProcs_test iview_UConvSGridToHtml_test mail_uMailMessage_test
    platform_uDataFilesFolders_test platform_uDataFiles_test platform_uOwnFileReads_test platform_uOwnFiles_test
    platform_uOwnTreeRemoves_test
    print_uDosObject_test
    session_uGeneralFunctions_files_test session_xcallservice_test)

# qrv_tests(<folder> DEPS <targets...>)
# Each tests/<folder>/*_test.cpp becomes one GoogleTest executable, discovered by CTest.
function(qrv_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT TARGET qrv_${folder})
    return()
  endif()
  foreach(test_src IN LISTS tests)
    get_filename_component(name ${test_src} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${test_src})
    set_property(GLOBAL APPEND PROPERTY QRV_TEST_TARGETS "${folder}:${target}")
    target_link_libraries(${target} PRIVATE qrv_${folder} qrv_testsupport ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    if(target IN_LIST QRV_OWN_REGISTER_GUARDED)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/OwnRegisterGuard.cpp)
    endif()
    target_compile_definitions(${target} PRIVATE QRV_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    if(name MATCHES "_threads_test$")
      set_property(GLOBAL APPEND PROPERTY QRV_THREADS_TEST_TARGETS ${target})
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
    endif()
  endforeach()
endfunction()
