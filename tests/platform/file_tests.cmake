kv_add_test(plist_test SOURCES plist_test.cpp LIBS kvplatform)
target_compile_definitions(plist_test PRIVATE
  KV_PLIST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/plist_roundtrip.py")
