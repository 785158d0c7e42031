# soak: the links and the setup controller over and over, the process's descriptors, threads and memory
# told before and after (a program to run by hand, not a test).
add_executable(soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
target_link_libraries(soak PRIVATE vq_cli Threads::Threads)
target_include_directories(soak PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(soak PRIVATE VQSIM_PATH="$<TARGET_FILE:vqsim>")
add_dependencies(soak vqsim)
