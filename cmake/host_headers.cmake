# The header-only libraries (CLI11, nlohmann/json) for a cross build: Debian installs them for the
# build host under /usr/include, which the cross compiler must never search (glibc's headers there
# would shadow the target's). A folder in the build tree holds links to just these two.
set(VQ_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry "CLI:CLI/CLI.hpp:libcli11-dev" "nlohmann:nlohmann/json.hpp:nlohmann-json3-dev")
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 folder)
  list(GET parts 1 header)
  list(GET parts 2 debian)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "${header} is missing: apt-get install ${debian}")
  endif()
  file(MAKE_DIRECTORY ${VQ_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${folder} ${VQ_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${VQ_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${VQ_HOST_HEADERS})
