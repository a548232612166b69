# GetObject throughput of the PTP-over-IP device layer against a plain socket copy.
if(TARGET kplip AND TARGET camsim)
  add_executable(transport_ip_getobject_bench ${CMAKE_CURRENT_LIST_DIR}/transport_ip_getobject_bench.cpp)
  target_link_libraries(transport_ip_getobject_bench PRIVATE kplip camsim benchmark::benchmark)
endif()
