# The whole road as a host drives it: shot to announcement, and tethrix's memory over 200 shots.
if(TARGET kvhosttether AND TARGET camsim AND TARGET tethrix AND TARGET KPLPTPIP)
  add_executable(host_run_bench ${CMAKE_CURRENT_LIST_DIR}/host_run_bench.cpp)
  target_link_libraries(host_run_bench PRIVATE kvhosttether camsim benchmark::benchmark)
  target_compile_definitions(host_run_bench PRIVATE KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                    KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(host_run_bench tethrix KorvLR_Pro KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP)
endif()
# A host that does not read: tethrix's memory under three million requests and one huge table.
if(TARGET kvhosttether AND TARGET tethrix)
  add_executable(host_backpressure_bench ${CMAKE_CURRENT_LIST_DIR}/host_backpressure_bench.cpp)
  target_link_libraries(host_backpressure_bench PRIVATE kvhosttether)
  target_compile_definitions(host_backpressure_bench PRIVATE KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                             KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(host_backpressure_bench tethrix KorvLR_Pro KorvLR_Pro_seams QAPI)
endif()
