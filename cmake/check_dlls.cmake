cmake_minimum_required(VERSION 3.25)
# Fails when a Windows program imports a DLL that is not part of Windows itself: tvc.exe is
# linked statically and must run from a bare copy.
#   cmake -DOBJDUMP=... -DPROGRAM=tvc.exe -P check_dlls.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
set(system_dlls kernel32 advapi32 msvcrt bcrypt mpr shell32 user32 ole32 oleaut32 wininet
    powrprof winmm shlwapi ntdll crypt32 ws2_32 version)
set(found "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL].*" "\\1" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND found ${name})
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${PROGRAM} needs ${name}.dll, which Windows does not provide")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
message(STATUS "${PROGRAM} imports only system DLLs: ${found}")
