// Placing the main window's controls and its minimum size.
#pragma once

#include "platform/types.h"

inline constexpr int MIN_WINDOW_WIDTH = 250;
inline constexpr int MIN_WINDOW_HEIGHT = 200;

void LayoutMainWindow(unsigned width, unsigned height);
void EnforceMinimumSize(plat::WPARAM edge, plat::RECT* rect);
