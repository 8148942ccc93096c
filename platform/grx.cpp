#include "grx.h"
