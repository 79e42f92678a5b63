#pragma once
#include "platform/base/Resource.h"

// The program's own resource module, the last in the module list.
const CResourceModule& ProgramResources();
