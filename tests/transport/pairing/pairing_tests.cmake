# Tests of the pairing exchange, its run-loop sockets and the transport profile store.
kv_add_test(kpl_pairing_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pairingtext_test.cpp LIBS kpltest_support)
kv_add_test(kpl_rlsocket_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rlsocket_test.cpp LIBS kvplatform)
kv_add_test(kpl_profilestore_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/profilestore_test.cpp LIBS kpltest_support)
if(TARGET camsim)
  # The computer's pairing ports are fixed.
  kv_add_test(kpl_pairing_test THREAD SOURCES ${CMAKE_CURRENT_LIST_DIR}/pairing_test.cpp LIBS kpltest_support camsim
              LOCK ptpip_ports)
endif()
