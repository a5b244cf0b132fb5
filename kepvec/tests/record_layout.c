/* Compiles the public header as C: its static assertions check every field's offset
 * and the record's size from a C compiler as well. */
#include "kepvec.h"

int kepvec_record_layout_c(void);
int kepvec_record_layout_c(void) { return (int)sizeof(SatelliteRecord); }
