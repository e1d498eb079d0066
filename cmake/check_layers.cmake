# Include check of the layers (run by the build and by CTest):
#   cmake -DQN_SOURCE=<tree> "-DQN_LAYERS=foundation;files;..." [-DQN_STAMP=<file>] -P check_layers.cmake
# QN_LAYERS lists the layer folders of <tree>, lowest first. It fails when
# - a file of a layer includes a header of a layer above it;
# - a public header (outside detail/ and linux/ folders) includes a private header of any layer,
#   which is not installed;
# - a file outside a linux/ folder includes an operating-system header.

if(NOT QN_SOURCE OR NOT QN_LAYERS)
  message(FATAL_ERROR "check_layers.cmake needs QN_SOURCE and QN_LAYERS")
endif()

# Headers of the operating system and its libraries: only code in linux/ folders includes them.
set(os_header_pattern
  "^(unistd|pthread|dlfcn|dirent|fcntl|spawn|signal|ucontext|libunwind|sched|termios|poll)\\.h$|^(sys|linux|X11|EGL)/")

set(violations)
set(index 0)
foreach(layer ${QN_LAYERS})
  file(GLOB_RECURSE files ${QN_SOURCE}/${layer}/*.h ${QN_SOURCE}/${layer}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH relative ${QN_SOURCE} ${file})
    set(public_header FALSE)
    if(relative MATCHES "\\.h$" AND NOT relative MATCHES "/(detail|linux)/")
      set(public_header TRUE)
    endif()
    set(os_code FALSE)
    if(relative MATCHES "/linux/")
      set(os_code TRUE)
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(line MATCHES "include[ \t]*\"([^\"]+)\"")
        set(included ${CMAKE_MATCH_1})
        string(REGEX REPLACE "/.*" "" top ${included})
        list(FIND QN_LAYERS ${top} included_index)
        if(included_index GREATER index)
          list(APPEND violations "${relative}: includes ${included}, a layer above ${layer}")
        endif()
        if(public_header AND included MATCHES "/(detail|linux)/")
          list(APPEND violations "${relative}: a public header includes the private header ${included}")
        endif()
      elseif(NOT os_code AND line MATCHES "include[ \t]*<([^>]+)>")
        set(included ${CMAKE_MATCH_1})
        if(included MATCHES "${os_header_pattern}")
          list(APPEND violations "${relative}: includes the system header <${included}> outside a linux/ folder")
        endif()
      endif()
    endforeach()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that break the layering:\n  ${text}")
endif()
if(QN_STAMP)
  file(TOUCH ${QN_STAMP})
endif()
