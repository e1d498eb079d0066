#pragma once
#include "low/linux/os.h"
