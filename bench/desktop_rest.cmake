# The desktop window at rest: CPU time of `qmhost window --interactive` on a private Xvfb display
# over 10 s, at scale 1 and 2, also after LOAD. Needs Xvfb (and xdotool for LOAD); not run in CI.
qm_benchmark(bench_desktop_rest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/desktop_rest.cpp)
if(TARGET bench_desktop_rest)
  target_compile_definitions(bench_desktop_rest PRIVATE QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_desktop_rest qmhost Quillomancer)
endif()
