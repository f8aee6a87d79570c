# Processor benchmarks: included by benchmarks/CMakeLists.txt when the plug-in is built.
add_executable(warblo_processor_benchmark ${CMAKE_CURRENT_LIST_DIR}/ProcessorBenchmark.cpp)
warblo_use_shared_code(warblo_processor_benchmark)
target_link_libraries(warblo_processor_benchmark PRIVATE benchmark::benchmark)
