# Live-view frames per second through the bundle's exports against the simulator.
if(TARGET camsim AND TARGET KV0013API AND TARGET KPLPTPIP)
  add_executable(view_liveview_bench ${CMAKE_CURRENT_LIST_DIR}/view_liveview_bench.cpp)
  target_link_libraries(view_liveview_bench PRIVATE camsim kvsdkapi_headers benchmark::benchmark ${CMAKE_DL_LIBS})
  target_compile_definitions(view_liveview_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}")
  add_dependencies(view_liveview_bench KV0013API KPLPTP KPLPTPIP)
endif()
# Live frames into the window's live-view panel, offscreen, over the whole road: the chain from
# the simulator and the display path alone. It borrows the tests' road fixtures by their
# headers only.
if(TARGET kvpanels AND TARGET kvliveviewui AND TARGET kvtether AND TARGET kvhostpeer AND TARGET camsim AND TARGET KPLPTPIP)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(view_liveview_panel_bench ${CMAKE_CURRENT_LIST_DIR}/view_liveview_panel_bench.cpp)
  target_link_libraries(view_liveview_panel_bench PRIVATE kvpanels kvliveviewui kvliveview kvtether kvhostpeer camsim
                                                          kvplatform kvui Qt6::Widgets ${CMAKE_DL_LIBS} benchmark::benchmark)
  target_include_directories(view_liveview_panel_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
                                                               ${CMAKE_SOURCE_DIR}/tests/session
                                                               ${CMAKE_SOURCE_DIR}/tests/app/support
                                                               ${CMAKE_SOURCE_DIR}/tests/app/host
                                                               ${CMAKE_SOURCE_DIR}/tools/camsim/src)
  target_compile_definitions(view_liveview_panel_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}" KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                              KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(view_liveview_panel_bench KorvLR_Pro KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP)
endif()
# A full-size shot into the window's live-view panel, offscreen, over the whole road: from the
# host's "objectWasAdded" to the picture on the panel.
if(TARGET kvpanels AND TARGET kvliveviewui AND TARGET kvtether AND TARGET kvhostpeer AND TARGET camsim AND TARGET KPLPTPIP)
  add_executable(view_captured_panel_bench ${CMAKE_CURRENT_LIST_DIR}/view_captured_panel_bench.cpp)
  target_link_libraries(view_captured_panel_bench PRIVATE kvpanels kvliveviewui kvliveview kvtether kvhostpeer camsim
                                                          kvplatform kvui Qt6::Widgets ${CMAKE_DL_LIBS} benchmark::benchmark)
  target_include_directories(view_captured_panel_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
                                                               ${CMAKE_SOURCE_DIR}/tests/session
                                                               ${CMAKE_SOURCE_DIR}/tests/app/support
                                                               ${CMAKE_SOURCE_DIR}/tests/app/host
                                                               ${CMAKE_SOURCE_DIR}/tools/camsim/src)
  target_compile_definitions(view_captured_panel_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}" KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                              KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(view_captured_panel_bench KorvLR_Pro KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP)
endif()
