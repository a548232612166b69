# From the session's Shoot to the image's bytes in hand, over the app tree's bundles and the
# PTP/IP library against the simulator.
if(TARGET camsim AND TARGET KPLPTPIP)
  add_executable(dispatcher_shoot_bench ${CMAKE_CURRENT_LIST_DIR}/dispatcher_shoot_bench.cpp)
  target_link_libraries(dispatcher_shoot_bench PRIVATE camsim korvlrheaders kvsessioncore kvplatform benchmark::benchmark)
  # The session bundle's test build, which lets the benchmark move its lock.
  target_compile_definitions(dispatcher_shoot_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}"
                                                            KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(dispatcher_shoot_bench KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP)
endif()
