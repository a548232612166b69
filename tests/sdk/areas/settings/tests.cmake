# Image, media, firmware, set-up and device-information exports: the built bundle over the
# app tree's PTP/IP library against the simulator (discovery ports).
if(TARGET camsim AND TARGET KPLPTPIP)
  kv_add_test(settings_ip_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_ip_test.cpp
    LIBS camsim kvsdkapi_headers LOCK ptpip_ports TIMEOUT 300)
  add_dependencies(settings_ip_test KV0013API KPLPTP KPLPTPIP)
endif()

# The paths a simulator cannot take on demand, over the scripted transport.
kv_add_test(settings_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_unit_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../../fake_transport.cpp
          ${KV_SDK_MODEL_KV0013} ${KV_SDK_EXPORTS}
  LIBS kvsdkcommands)
target_include_directories(settings_unit_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
