# The object check: only the platform's file unit reaches the file system. Once each library of
# src/ and each of the two programs is linked, the build writes the undefined symbols of its
# objects into objsyms/<target>.syms of the build tree (the target qrv_objsyms, part of "all"),
# so the CTest test below reads them also after the objects were deleted. It fails on every
# file-system entry point an object outside the unit calls unless scripts/object-access-allow.txt
# names that object with the family (and, for pugixml's parses, src/session/uXmlDoc.cpp or
# scripts/object-xml-allow.txt). Planted objects, compiled from tests/layers/objects-planted/
# when the tests run, must fail it. Included by the top-level CMakeLists after every target.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(qrv_objcheck ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-objects.py)
set(qrv_objsyms ${PROJECT_BINARY_DIR}/objsyms)
set(qrv_nm ${CMAKE_NM})
if(NOT qrv_nm)
  set(qrv_nm nm)
endif()

set(qrv_objsyms_targets "")
foreach(layer IN LISTS QRV_LAYERS)
  if(TARGET qrv_${layer})
    list(APPEND qrv_objsyms_targets "qrv_${layer}=src/${layer}")
  endif()
endforeach()
foreach(program QrvRapidImport=src/import QrvSchemaUpdate=src/update)
  string(REPLACE "=" ";" parts "${program}")
  list(GET parts 0 target)
  if(TARGET ${target})
    list(APPEND qrv_objsyms_targets "${program}")
  endif()
endforeach()

set(qrv_objsyms_files "")
set(qrv_objsyms_names "")
foreach(entry IN LISTS qrv_objsyms_targets)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 target)
  list(GET parts 1 dir)
  add_custom_command(OUTPUT ${qrv_objsyms}/${target}.syms
                     COMMAND ${qrv_objcheck} dump --nm ${qrv_nm} --out ${qrv_objsyms}/${target}.syms
                             --source-dir ${dir} $<TARGET_OBJECTS:${target}>
                     DEPENDS ${target} ${PROJECT_SOURCE_DIR}/scripts/check-objects.py
                     COMMENT "Listing the undefined symbols of ${target}"
                     COMMAND_EXPAND_LISTS VERBATIM)
  list(APPEND qrv_objsyms_files ${qrv_objsyms}/${target}.syms)
  list(APPEND qrv_objsyms_names ${target})
endforeach()
add_custom_target(qrv_objsyms ALL DEPENDS ${qrv_objsyms_files})

add_test(NAME objects_tree
         COMMAND ${qrv_objcheck} check --symbols ${qrv_objsyms} --expect "${qrv_objsyms_names}" --nm ${qrv_nm}
                 --allow ${PROJECT_SOURCE_DIR}/scripts/object-access-allow.txt
                 --xml-allow ${PROJECT_SOURCE_DIR}/scripts/object-xml-allow.txt)
set_tests_properties(objects_tree PROPERTIES PASS_REGULAR_EXPRESSION "object check passed")

# Each planted form must fail the check, at -O0 and at -O2, with the family it calls.
set(qrv_planted_objects ${PROJECT_SOURCE_DIR}/tests/layers/objects-planted)
foreach(form
    "macro=open" "stream_alias=file stream" "namespace_alias=std::filesystem"
    "using_namespace_fs=std::filesystem" "using_namespace_std=std::filesystem" "lambda_open=open"
    "creat=open" "truncate=truncate" "mkfifo=make" "mknod=make" "chown=mode and owner"
    "utimensat=mode and owner" "tmpfile=temporary file" "resize_file=std::filesystem"
    "popen=process" "system=process" "exec=process" "posix_spawn=process" "fortified_open=open"
    "pdf_library=PDF library file" "freetype=FreeType file" "fmt_output_file=fmt file"
    "zip_open=libzip file" "cairo_png=cairo file" "pugixml_load_file=pugixml file"
    "jpeg_stdio=libjpeg FILE[*]" "xml_parse=pugixml parse" "syscall=raw system call"
    "pdf_save=PDF library file" "wmf_file_open=libwmf file")
  string(FIND "${form}" "=" eq)
  string(SUBSTRING "${form}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${form}" ${from} -1 family)
  add_test(NAME objects_planted_${name}
           COMMAND ${qrv_objcheck} planted --cxx ${CMAKE_CXX_COMPILER} --nm ${qrv_nm}
                   --expect "src/planted/${name}.cpp calls ${family} [(]" ${qrv_planted_objects}/${name}.cpp)
endforeach()
# An entry admits its family in its object only, and an entry that matches no call fails.
add_test(NAME objects_planted_listed_and_stale
         COMMAND ${qrv_objcheck} planted --cxx ${CMAKE_CXX_COMPILER} --nm ${qrv_nm}
                 --allow ${qrv_planted_objects}/allow.txt
                 --expect "src/planted/listed.cpp calls file stream [(]"
                 --expect "allow.txt:[0-9]+: src/planted/stale.cpp [|] rename matches no call any more"
                 --forbid "calls open [(]"
                 ${qrv_planted_objects}/listed.cpp ${qrv_planted_objects}/stale.cpp)
