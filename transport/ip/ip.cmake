# The PTP-over-IP device layer: a static library the tests link with the frame, and the
# same objects inside KPLPTPIP.
add_library(kplip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ipdevicelayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipsocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wifilayer.cpp)
# The frame's headers only: the library itself links the frame whole, the tests link it apart.
target_include_directories(kplip PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../frame)
target_link_libraries(kplip PUBLIC kplheaders kvcommon kvplatform)
set_target_properties(kplip PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_sources(KPLPTPIP PRIVATE ${CMAKE_CURRENT_LIST_DIR}/iplayer.cpp)
target_link_libraries(KPLPTPIP PRIVATE kplip kvcommon)

# The response and data reader against arbitrary bytes.
kv_add_fuzzer(kpl_ip_fuzz_reader
  SOURCES ${CMAKE_SOURCE_DIR}/tests/transport/ip/fuzz_reader.cpp
  LIBS kplip CORPUS ${CMAKE_SOURCE_DIR}/tests/transport/ip/corpus SECONDS 15)
