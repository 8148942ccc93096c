#include "zekto.h"
