# glm for a cross build: the host's headers (libglm-dev), through a folder
# that holds them alone, so that no other host header reaches the target's build.
if(NOT TARGET glm::glm)
  set(fg_host_glm ${CMAKE_BINARY_DIR}/host-glm)
  file(MAKE_DIRECTORY ${fg_host_glm})
  if(NOT EXISTS ${fg_host_glm}/glm)
    file(CREATE_LINK /usr/include/glm ${fg_host_glm}/glm SYMBOLIC)
  endif()
  add_library(glm::glm INTERFACE IMPORTED)
  set_target_properties(glm::glm PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${fg_host_glm})
endif()
set(glm_FOUND TRUE)
