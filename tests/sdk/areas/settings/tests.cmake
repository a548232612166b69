# Image, media, firmware, set-up and device-information exports: the built bundle over the
# app tree's PTP/IP library against the simulator (discovery ports).
if(TARGET camsim AND TARGET KPLPTPIP)
  kv_add_test(settings_ip_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_ip_test.cpp
    LIBS camsim kvsdkapi_headers LOCK ptpip_ports TIMEOUT 300)
  add_dependencies(settings_ip_test KV0013API KPLPTP KPLPTPIP)
endif()
