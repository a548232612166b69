/* The public header must also compile as C, with its layout checks. */
#include "kpl/kpl.h"

int kplRecordsCompileAsC(void) { return (int)sizeof(_KPL_PTP_DEVICE_INFO); }
