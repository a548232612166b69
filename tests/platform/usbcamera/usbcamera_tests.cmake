# The camera service's libusb backend against cameras emulated with umockdev (Debian packages
# umockdev and libumockdev-dev). The test binary re-executes itself under the umockdev preload.
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
kv_add_test(kvp_usbcamera_libusb_test THREAD
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libusb_backend_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/emulated_camera.cpp
          ${CMAKE_CURRENT_LIST_DIR}/preload.cpp
  LIBS kvplatform PkgConfig::UMOCKDEV
  ENV "KVP_USB_LIBUSB=1")
