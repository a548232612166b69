# The USB device layer over the platform camera service (in kvplatform). The tests compile
# the same sources with the frame (KPL_USB_LAYER_SOURCES).
set(KPL_USB_LAYER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/usblayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cameralayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usbdevicelayer.cpp
  CACHE INTERNAL "")
target_sources(KPLPTP PRIVATE ${KPL_USB_LAYER_SOURCES})
target_include_directories(KPLPTP PRIVATE ${CMAKE_CURRENT_LIST_DIR})
