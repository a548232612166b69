# Benchmarks that run tethrix as a host drives it, over the whole road to the simulator.
if(TARGET kvhosttether AND TARGET camsim AND TARGET tethrix AND TARGET KPLPTPIP)
  function(kv_host_bench name)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE kvhosttether camsim benchmark::benchmark)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_definitions(${name} PRIVATE KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                               KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
    add_dependencies(${name} tethrix KorvLR_Pro KorvLR_Pro_seams QAPI KV0013API KPLPTP KPLPTPIP ${ARGN})
  endfunction()
  # Shot to announcement, and tethrix's memory over 200 shots.
  kv_host_bench(host_run_bench)
  # One small shot counted on the wire, on loopback and over a delayed link of its own.
  kv_host_bench(host_shot_bench)
  # Start to "deviceAdded" with one, two and three model bundles in the app tree.
  kv_host_bench(host_start_bench KV0000API KV0008API)
  # Shots in a save folder of 50,000 files or of taken names, and the first shot after
  # connecting with 400 large RAWs in it.
  kv_host_bench(host_folder_bench)
endif()
# A host that does not read: tethrix's memory under three million requests and one huge table.
if(TARGET kvhosttether AND TARGET tethrix)
  add_executable(host_backpressure_bench ${CMAKE_CURRENT_LIST_DIR}/host_backpressure_bench.cpp)
  target_link_libraries(host_backpressure_bench PRIVATE kvhosttether)
  target_compile_definitions(host_backpressure_bench PRIVATE KV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                             KV_SESSION_SEAMS_BUNDLE="${KV_SESSION_SEAMS_BUNDLE}")
  add_dependencies(host_backpressure_bench tethrix KorvLR_Pro KorvLR_Pro_seams QAPI)
endif()
