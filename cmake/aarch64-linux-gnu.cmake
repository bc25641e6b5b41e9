# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, for the
# fight's simulation alone (-DFG_SIMULATION_ONLY=ON): see README.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# glm is headers alone, the same on every CPU: the host's serve (cross-glm/).
set(glm_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-glm CACHE PATH "")
