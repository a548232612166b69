# Tests of the PTP-over-IP device layer: the frame and the layer linked directly.
set(_kpl_ip_tests ${CMAKE_CURRENT_LIST_DIR})
if(TARGET camsim)
  kv_add_test(kpl_ip_containers_test THREAD
    SOURCES ${_kpl_ip_tests}/containers_test.cpp ${_kpl_ip_tests}/instep_test.cpp
            ${CMAKE_SOURCE_DIR}/transport/ip/iplayer.cpp ${CMAKE_SOURCE_DIR}/transport/ip/kind.cpp
    LIBS kplip kplframe camsim LOCK ptpip_ports)
  # Binds the computer-side discovery port.
  kv_add_test(kpl_ip_exports_test THREAD
    SOURCES ${_kpl_ip_tests}/ip_exports_test.cpp ${CMAKE_SOURCE_DIR}/transport/ip/iplayer.cpp ${CMAKE_SOURCE_DIR}/transport/ip/kind.cpp
    LIBS kplip kplframe camsim LOCK ptpip_ports TIMEOUT 180)
  # Broadcast discovery between two network namespaces of its own (root only, else skipped);
  # it makes them from the machine's own.
  kv_add_test(kpl_ip_netns_test SHARED_NET
    SOURCES ${_kpl_ip_tests}/netns_discovery_test.cpp ${CMAKE_SOURCE_DIR}/transport/ip/iplayer.cpp ${CMAKE_SOURCE_DIR}/transport/ip/kind.cpp
    LIBS kplip kplframe camsim LOCK ptpip_ports TIMEOUT 180)
endif()
