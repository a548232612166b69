# An unscheduled poll of the 77 condition names through the camera object and the whole chain
# to the simulator; it borrows the tests' simulator fixture.
if(TARGET kvcamera AND TARGET appsupport AND TARGET camsim AND TARGET KPLPTPIP)
  add_executable(app_camera_poll_bench ${CMAKE_CURRENT_LIST_DIR}/app_camera_poll_bench.cpp)
  target_link_libraries(app_camera_poll_bench PRIVATE kvcamera appsupport camsim kvplatform ${CMAKE_DL_LIBS}
                                                      benchmark::benchmark)
  target_include_directories(app_camera_poll_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/session
                                                           ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(app_camera_poll_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}" KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                           KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(app_camera_poll_bench KorvLR_Pro KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP)
endif()
