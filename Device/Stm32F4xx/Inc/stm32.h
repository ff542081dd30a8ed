// Lower-case spelling of the common device header, for code that includes it so.
#include "STM32.h"
