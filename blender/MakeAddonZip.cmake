# Forms the add-on's zip as Blender's "Install add-on from file" takes it:
# io_scene_msh/ at the top, holding the add-on and, as io_scene_msh/qmmsh/,
# the qmmsh package as its wheel installs it (its shared libraries in _lib/).
#
#   cmake -DADDON=blender/io_scene_msh -DWHEEL_DIR=build/python/dist \
#         -DSTAGE=build/blender/stage -DZIP=build/blender/io_scene_msh.zip -P MakeAddonZip.cmake
cmake_minimum_required(VERSION 3.24)

file(GLOB wheels "${WHEEL_DIR}/qmmsh-*.whl")
list(LENGTH wheels wheel_count)
if(NOT wheel_count EQUAL 1)
  message(FATAL_ERROR "expected one qmmsh wheel in ${WHEEL_DIR}, found ${wheel_count}: ${wheels}")
endif()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/wheel" "${STAGE}/io_scene_msh")
file(ARCHIVE_EXTRACT INPUT "${wheels}" DESTINATION "${STAGE}/wheel" PATTERNS "qmmsh/*")
file(GLOB addon_files "${ADDON}/*.py" "${ADDON}/*.toml")
file(COPY ${addon_files} DESTINATION "${STAGE}/io_scene_msh")
file(COPY "${STAGE}/wheel/qmmsh" DESTINATION "${STAGE}/io_scene_msh"
     PATTERN "__pycache__" EXCLUDE)

# The libraries must find each other where they lie, wherever Blender unpacks
# them: a run path into the build folder would work here and nowhere else.
file(GLOB libraries "${STAGE}/io_scene_msh/qmmsh/_lib/*.so*")
if(NOT libraries)
  message(FATAL_ERROR "the qmmsh wheel holds no libraries in qmmsh/_lib/")
endif()
foreach(library IN LISTS libraries)
  file(READ_ELF "${library}" RUNPATH runpath RPATH rpath)
  foreach(path IN LISTS runpath rpath)
    if(NOT path STREQUAL "$ORIGIN")
      message(FATAL_ERROR "${library} looks for libraries in ${path}: only $ORIGIN travels with it")
    endif()
  endforeach()
endforeach()

file(REMOVE "${ZIP}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip --mtime=2000-01-01 io_scene_msh
  WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
