/* The header compiles as C, with its layout checks. */
#include "rig.h"

_Static_assert(sizeof(RigControl) == 270, "RigControl is 270 bytes from C too");
