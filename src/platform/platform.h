#pragma once

// The one place where operating systems differ. Everything above it asks
// these functions and never tests the platform itself.
//
// One header per concern; each has a shared NAME.cpp (where both systems do
// the same), a NAME_posix.cpp for Linux and macOS, and a NAME_win.cpp.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/mapped_file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/wsl.h"
