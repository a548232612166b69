# The reader of the host's input: small frames many to a read, one frame at the size limit in
# pipe-sized chunks, and a scan through out-of-step input.
add_executable(host_reader_bench ${CMAKE_CURRENT_LIST_DIR}/host_reader_bench.cpp)
target_link_libraries(host_reader_bench PRIVATE kvhostlink kvhostpeer benchmark::benchmark)
