target_link_libraries(kzplatform PRIVATE ${CMAKE_DL_LIBS})
