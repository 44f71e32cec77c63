# find_package(ovra): imported targets ovra::reader (shared) and ovra::reader_static.
include("${CMAKE_CURRENT_LIST_DIR}/ovraTargets.cmake")
