# The USB camera service: core, the virtual backend and the libusb-1.0 backend.
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
target_sources(kvplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stillimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtual.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libusb.cpp)
target_link_libraries(kvplatform PRIVATE PkgConfig::LIBUSB)

# The container reader of bulk in against arbitrary camera bytes. Its source is compiled in:
# the runtime exports none of its internals.
kv_add_fuzzer(kvp_usb_fuzz_container_reader
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/usbcamera/fuzz_container_reader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/stillimage.cpp
  LIBS kvplatform CORPUS ${CMAKE_SOURCE_DIR}/tests/platform/usbcamera/corpus SECONDS 15)
if(TARGET kvp_usb_fuzz_container_reader)
  target_include_directories(kvp_usb_fuzz_container_reader PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
