// The key-frame video's receiver lives with the capture manager.
#pragma once

#include "capture/keyframecapturereceiver.h"
