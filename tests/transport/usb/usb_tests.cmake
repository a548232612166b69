# The USB transport over the camera service's virtual backend, the simulator playing the camera.
kv_add_test(kpl_usb_layer_test THREAD
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/usb_layer_test.cpp ${KPL_USB_LAYER_SOURCES}
          ${CMAKE_SOURCE_DIR}/transport/usb/kind.cpp
  LIBS kplframe camsim kvplatform)
target_include_directories(kpl_usb_layer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/transport/usb)
