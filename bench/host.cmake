# The reader of the host's input: small frames many to a read, one frame at the size limit in
# pipe-sized chunks, and a scan through out-of-step input.
add_executable(host_reader_bench ${CMAKE_CURRENT_LIST_DIR}/host_reader_bench.cpp)
target_link_libraries(host_reader_bench PRIVATE kvhostlink kvhostpeer benchmark::benchmark)
# The name of one saved shot in a folder of 50,000 files or of taken names: by the service's
# listing, and by a whole listing per name as before.
if(TARGET kvtether AND TARGET kvhosttether)
  add_executable(host_naming_bench ${CMAKE_CURRENT_LIST_DIR}/host_naming_bench.cpp)
  target_link_libraries(host_naming_bench PRIVATE kvtether kvhosttether benchmark::benchmark)
endif()
