# The program test (tests/game/online/ProgramTest.cpp) starts the built
# program. The tests folder is configured after this one, so the test is
# told where the program is once the whole tree has been read.
function(zv_tell_program_test)
  set(test test_game_online_ProgramTest)
  if(TARGET ${test} AND TARGET zorvane)
    target_compile_definitions(${test} PRIVATE ZV_PROGRAM_PATH="$<TARGET_FILE:zorvane>")
    add_dependencies(${test} zorvane)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zv_tell_program_test)
