# Live-view frames per second through the bundle's exports against the simulator.
if(TARGET camsim AND TARGET KV0013API AND TARGET KPLPTPIP)
  add_executable(view_liveview_bench ${CMAKE_CURRENT_LIST_DIR}/view_liveview_bench.cpp)
  target_link_libraries(view_liveview_bench PRIVATE camsim kvsdkapi_headers benchmark::benchmark ${CMAKE_DL_LIBS})
  target_compile_definitions(view_liveview_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}")
  add_dependencies(view_liveview_bench KV0013API KPLPTP KPLPTPIP)
endif()
