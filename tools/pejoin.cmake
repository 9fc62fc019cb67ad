# pejoin, which joins a product's resources to the installer program the build made once.
add_executable(pejoin ${CMAKE_CURRENT_LIST_DIR}/pejoin.cpp)
