# The pairing exchange and the transport profile store, part of the frame of both libraries.
target_sources(kplframe PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pairingtext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profilestore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socketwrapper.cpp
)
target_include_directories(kplframe PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kplframe PUBLIC kvcommon)
