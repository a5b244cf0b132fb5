/* The public header compiles as C, with its layout checks; these report the sizes C sees. */
#include <stddef.h>

#include "rotator.h"

size_t rotator_c_record_sizes[3] = {sizeof(RotatorControl), sizeof(RotatorData),
                                    sizeof(AzElCommand)};
size_t rotator_c_port_access_size = sizeof(RotatorPortAccess);
