# project_add_version_record(<target> VERSION a.b.c.d COMPANY "..." DESCRIPTION "..." PRODUCT "..."
#                            COPYRIGHT "..." [LANGUAGE 0x0407] [CODEPAGE 0x04B0] [NO_TRANSLATION])
# Generates the program's version record (fixed information, translation, string values) into an
# ELF section and compiles it directly into <target>; platform/versioninfo.h reads it back by path.
# A value left out is missing from the record. FileVersion and ProductVersion come from VERSION.

# The section name, read from the one constant that the generator and the reader share.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../platform/versionrecord_format.h section_line
  REGEX "kVersionRecordSection\\[\\] = \"[^\"]+\"")
string(REGEX REPLACE ".*= \"([^\"]+)\".*" "\\1" PROJECT_VERSION_RECORD_SECTION "${section_line}")
if(NOT PROJECT_VERSION_RECORD_SECTION)
  message(FATAL_ERROR "version record section name not found in platform/versionrecord_format.h")
endif()

add_executable(version_record_gen
  ${CMAKE_CURRENT_LIST_DIR}/../platform/versionrecord/gen_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/versionblock.cpp)
target_link_libraries(version_record_gen PRIVATE project_options)
set_target_properties(version_record_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

function(project_add_version_record target)
  cmake_parse_arguments(ARG "NO_TRANSLATION" "VERSION;COMPANY;DESCRIPTION;PRODUCT;COPYRIGHT;LANGUAGE;CODEPAGE" "" ${ARGN})
  if(NOT ARG_VERSION)
    message(FATAL_ERROR "project_add_version_record(${target}): VERSION is required")
  endif()
  string(MAKE_C_IDENTIFIER "${target}" ident)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_versionrecord.cpp)
  set(args --out ${out} --symbol ${ident}_version_record --version ${ARG_VERSION})
  if(ARG_LANGUAGE)
    list(APPEND args --language ${ARG_LANGUAGE})
  endif()
  if(ARG_CODEPAGE)
    list(APPEND args --codepage ${ARG_CODEPAGE})
  endif()
  if(ARG_NO_TRANSLATION)
    list(APPEND args --no-translation)
  endif()
  foreach(pair COMPANY:CompanyName DESCRIPTION:FileDescription COPYRIGHT:LegalCopyright PRODUCT:ProductName)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 key)
    list(GET pair 1 name)
    if(DEFINED ARG_${key})
      list(APPEND args --string "${name}=${ARG_${key}}")
    endif()
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND version_record_gen ${args}
    DEPENDS version_record_gen
    COMMENT "Version record of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
