# GetObject through the PTP-over-IP library's export against a plain socket copy.
if(TARGET camsim AND TARGET KPLPTPIP)
  add_executable(transport_ip_getobject_bench ${CMAKE_CURRENT_LIST_DIR}/transport_ip_getobject_bench.cpp)
  target_link_libraries(transport_ip_getobject_bench PRIVATE camsim kplheaders benchmark::benchmark ${CMAKE_DL_LIBS})
  target_compile_definitions(transport_ip_getobject_bench PRIVATE KV_APP_DIR="${KV_APP_DIR}")
  add_dependencies(transport_ip_getobject_bench KPLPTPIP)
endif()
