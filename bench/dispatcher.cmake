# From the session's Shoot to the image's bytes in hand, over the app tree's bundles and the
# PTP/IP library against the simulator.
if(TARGET camsim AND TARGET KPLPTPIP)
  add_executable(dispatcher_shoot_bench ${CMAKE_CURRENT_LIST_DIR}/dispatcher_shoot_bench.cpp)
  target_link_libraries(dispatcher_shoot_bench PRIVATE camsim korvlrheaders kvsessioncore kvplatform benchmark::benchmark)
  target_compile_definitions(dispatcher_shoot_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}")
  add_dependencies(dispatcher_shoot_bench KorvLR_Pro QAPI KV0013API KPLPTP KPLPTPIP)
endif()
