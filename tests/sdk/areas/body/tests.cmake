# The area's exports in the built bundle over the app tree's PTP/IP library, against the simulator.
if(TARGET camsim AND TARGET KPLPTPIP)
  kv_add_test(sdk_area_body_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/body_test.cpp
              LIBS camsim kvsdkapi_headers LOCK ptpip_ports TIMEOUT 180)
  add_dependencies(sdk_area_body_test KV0013API KPLPTP KPLPTPIP)
endif()
