// Resource ids shared by the resource script and the code (convertor_controls.hpp).
#define IDB_BANNER 101
