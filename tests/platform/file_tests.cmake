# A tiny bundle that the bundle tests copy into temporary trees.
kv_add_bundle(KVTestBundle VERSION 1.2.3 DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures
  SOURCES fixtures/test_bundle.cpp)

kv_add_test(bundle_test SOURCES bundle_test.cpp LIBS kvplatform)
add_dependencies(bundle_test KVTestBundle)
target_compile_definitions(bundle_test PRIVATE
  KV_TEST_BUNDLE="${CMAKE_CURRENT_BINARY_DIR}/fixtures/KVTestBundle.bundle" KV_TEST_APP_DIR="${KV_APP_DIR}")

kv_add_test(plist_test SOURCES plist_test.cpp LIBS kvplatform)
target_compile_definitions(plist_test PRIVATE
  KV_PLIST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/plist_roundtrip.py")

kv_add_test(folders_test SOURCES folders_test.cpp LIBS kvplatform)
kv_add_test(strings_test SOURCES strings_test.cpp LIBS kvplatform)
target_compile_definitions(strings_test PRIVATE KV_TEST_EN_STRINGS="${CMAKE_SOURCE_DIR}/resources/en.strings")
kv_add_test(log_test THREAD SOURCES log_test.cpp LIBS kvplatform)

# Every deliverable's dynamic symbols against its export list.
kv_add_test(exports_test SOURCES exports_test.cpp)
target_compile_definitions(exports_test PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(exports_test kvplatform KPLPTP KPLPTPIP QAPI KV0013API KV0000API KV0008API KorvLR_Pro KorvLR_Pro_seams)
if(TARGET tethrix)
  add_dependencies(exports_test tethrix)
  target_compile_definitions(exports_test PRIVATE KV_WITH_APP)
endif()

# The program starts from its app tree, finds the tree from its own path, keeps standard
# output clean and exits 0, with and without a display variable (the script sets each case's
# environment itself).
if(TARGET tethrix AND NOT KV_TSAN)
  # The real tethrix takes the session's machine-wide single-instance lock under /tmp, as the
  # chain tests do: a /tmp of its own where one can be made, else that lock in turn.
  set(smoke_launcher)
  set(smoke_locks)
  kv_private_tmp(smoke_launcher smoke_locks)
  add_test(NAME app_smoke
    COMMAND ${smoke_launcher} sh ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/app_smoke.sh $<TARGET_FILE:tethrix>
            ${CMAKE_CURRENT_BINARY_DIR}/app_smoke.home)
  set_tests_properties(app_smoke PROPERTIES TIMEOUT 60)
  if(smoke_locks)
    set_tests_properties(app_smoke PROPERTIES RESOURCE_LOCK "${smoke_locks}")
  endif()
endif()

