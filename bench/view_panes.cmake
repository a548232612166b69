# The image quality pane's refresh on the main thread, offscreen, over the whole road; it
# borrows the tests' road fixtures by their headers only.
if(TARGET kvpanes AND TARGET kvtether AND TARGET kvhostpeer AND TARGET camsim AND TARGET KPLPTPIP)
  add_executable(view_image_quality_pane_bench ${CMAKE_CURRENT_LIST_DIR}/view_image_quality_pane_bench.cpp)
  target_link_libraries(view_image_quality_pane_bench PRIVATE kvpanes kvtether kvhostpeer camsim kvplatform kvui
                                                              ${CMAKE_DL_LIBS} benchmark::benchmark)
  target_include_directories(view_image_quality_pane_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
                                                                   ${CMAKE_SOURCE_DIR}/tests/session
                                                                   ${CMAKE_SOURCE_DIR}/tests/app/support
                                                                   ${CMAKE_SOURCE_DIR}/tests/app/host)
  target_compile_definitions(view_image_quality_pane_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}" KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                                  KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(view_image_quality_pane_bench KorvLR_Pro KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP)
endif()
