/// @file
/// Lower-case spelling of the common device header STM32.h, for code that
/// includes it so.
#include "STM32.h"
