# The simulator's peripheral models and the board's devices, one file each
# (src/models/), and the exception state the SCS model shows. The memory map
# table names the models' factories, so whatever reads the table (the
# simulator, and the fuzz build's ELF reader through the image regions) links
# them: both take this one list. A new model's file is found by the glob: a
# model costs its file, its factory's declaration and its line of the map.
file(GLOB BOARDSIM_MODEL_SOURCES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
     ${CMAKE_CURRENT_LIST_DIR}/src/models/*.cpp)
# The display controller draws its picture with libpng: the simulator links it
# apart (no factory of the map names it).
list(REMOVE_ITEM BOARDSIM_MODEL_SOURCES src/models/ili9341.cpp)
list(SORT BOARDSIM_MODEL_SOURCES)
list(APPEND BOARDSIM_MODEL_SOURCES src/chip/nvic.cpp)
