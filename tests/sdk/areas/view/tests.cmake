# The white-balance, flash, focus, face-frame, crop, focus-distance and live-view exports of
# the built bundle against the simulator over the app tree's PTP/IP library (discovery ports).
if(TARGET camsim AND TARGET KPLPTPIP)
  kv_add_test(sdk_view_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_export_test.cpp ${CMAKE_CURRENT_LIST_DIR}/view_wb_test.cpp ${CMAKE_CURRENT_LIST_DIR}/view_focus_test.cpp ${CMAKE_CURRENT_LIST_DIR}/view_face_test.cpp ${CMAKE_CURRENT_LIST_DIR}/view_liveview_test.cpp
    LIBS camsim kvsdkapi_headers LOCK ptpip_ports TIMEOUT 180)
  add_dependencies(sdk_view_test KV0013API KPLPTP KPLPTPIP)
endif()
