# The USB camera service: core, the virtual backend and the libusb-1.0 backend.
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
target_sources(kvplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtual.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libusb.cpp)
target_link_libraries(kvplatform PRIVATE PkgConfig::LIBUSB)
