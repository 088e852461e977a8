# The radio sources' simulations and the loader of their trace sections: one library that the tests,
# the fuzz targets and the trace player link.
add_library(bexo_radio_trace STATIC ${CMAKE_SOURCE_DIR}/replay/radio_sim.cpp ${CMAKE_SOURCE_DIR}/replay/radio_trace.cpp)
target_link_libraries(bexo_radio_trace PUBLIC bexo_core)
target_include_directories(bexo_radio_trace PUBLIC ${CMAKE_SOURCE_DIR})
