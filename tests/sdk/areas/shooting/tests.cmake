# Tests of the exposure, shooting and image-transfer exports.
kv_add_test(shooting_unit_test THREAD
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit_test.cpp ${KV_SDK_MODEL_KV0013} ${KV_SDK_EXPORTS}
  LIBS kvsdkcommands)

# The built bundle and the app tree's KPLPTPIP.dylib against the simulator (discovery ports).
if(TARGET camsim AND TARGET KPLPTPIP)
  kv_add_test(shooting_ip_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ip_test.cpp
    LIBS camsim kvsdkapi_headers LOCK ptpip_ports TIMEOUT 300)
  add_dependencies(shooting_ip_test KV0013API KPLPTP KPLPTPIP)
endif()
