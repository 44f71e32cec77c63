# find_package(ovra): imported targets ovra::reader (shared) and ovra::reader_static, and the
# add-ons ovra::physfs and ovra::sdl where they are installed.
include("${CMAKE_CURRENT_LIST_DIR}/ovraTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/ovraPhysfsTargets.cmake" OPTIONAL)
include("${CMAKE_CURRENT_LIST_DIR}/ovraSdlTargets.cmake" OPTIONAL)
